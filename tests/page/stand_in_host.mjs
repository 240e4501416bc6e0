// A stand-in window.host for tests whose subject is the page itself: it records every call
// and window operation, answers GetWindowState from a window state the test sets, gives the
// named methods the answers the test chooses, and lets the test send events. Injected with
// addInitScript before the page loads (open_page.mjs does that).
//
//   await context.addInitScript(standInHost, { window: { width: 820, height: 525, isMaximized: false },
//                                              answers: { SetFont: { held: true } } });
//   await page.evaluate(() => window.__host.calls)      // [{ name, args }, ...]
//   await page.evaluate(() => window.__host.emit('show-close-dialog'))
//
// An answer is a value to resolve with, { error: text } to fail with that text, or
// { held: true } to stay pending until the test calls window.__release(name, answer) (which
// answers the latest held call of that name). The test may change window.__answers at any time.
export function standInHost({ window: windowState, answers = {} }) {
  if (window.top !== window) return;
  const listeners = {};
  const record = {
    calls: [],
    window: { ...windowState },
    emit(event, ...data) { (listeners[event] || []).forEach((h) => h(...data)); },
  };
  window.__host = record;
  window.__answers = { ...answers };
  const held = {};
  window.__release = (name, answer) => held[name](answer);
  const settle = (a) => (a && a.error ? Promise.reject(new Error(a.error)) : Promise.resolve(a));
  window.host = {
    call(name, ...args) {
      record.calls.push({ name, args });
      if (name in window.__answers) {
        const answer = window.__answers[name];
        if (answer && answer.held) return new Promise((resolve) => { held[name] = resolve; }).then(settle);
        return settle(answer);
      }
      if (name === 'GetWindowState') return Promise.resolve({ ...record.window });
      if (name === 'SetWindowSize') {
        record.window.width = args[0];
        record.window.height = args[1];
      }
      return Promise.resolve(null);
    },
    on(event, handler) { (listeners[event] ||= []).push(handler); },
    setTheme(mode) { record.calls.push({ name: 'setTheme', args: [mode] }); return Promise.resolve(null); },
    setAlwaysOnTop(onTop) { record.calls.push({ name: 'setAlwaysOnTop', args: [onTop] }); return Promise.resolve(null); },
    openInBrowser(address) { record.calls.push({ name: 'openInBrowser', args: [address] }); return Promise.resolve(null); },
  };
}
