// The start-up benchmark's page. It reports twice, the same way in both
// programs (an address handed to the desktop's opener, which the benchmark
// replaces by a script naming the moment): when its first script runs, and
// at its first paint (the frame after the first one it drew).
document.getElementById('root').textContent = 'quillARK';
function report(moment) {
  const url = `https://${moment}.invalid/`;
  if (window.quillark) window.quillark.openExternal(url);
  else window.webkit.messageHandlers.bench.postMessage(url);
}
report('script');
requestAnimationFrame(() => requestAnimationFrame(() => report('paint')));
