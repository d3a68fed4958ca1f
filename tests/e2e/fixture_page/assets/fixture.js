// The shell's test page: shows that its script ran and records what the
// shell sends, so end-to-end tests can read it back.
const root = document.getElementById('root');
window.__fixture = { events: [], focus: [], startedAt: performance.now() };
for (const name of ['open-settings', 'open-workflows', 'new-session']) {
  window.quillark.listen(name, (payload) => window.__fixture.events.push({ name, payload }));
}
window.quillark.window.onFocusChanged((focused) => window.__fixture.focus.push(focused));
window.quillark.app.name().then((name) => {
  root.textContent = `${name} test page ready`;
  document.title = 'quillARK';
  window.__fixture.ready = true;
});
