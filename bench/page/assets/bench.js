// The start-up benchmark's page: its first script tells the benchmark it
// runs, through the shell's opener in quillark and a message handler in the
// bare window program.
document.getElementById('root').textContent = 'quillARK';
if (window.quillark) {
  window.quillark.openExternal('https://ready.invalid/');
} else {
  window.webkit.messageHandlers.bench.postMessage('ready');
}
