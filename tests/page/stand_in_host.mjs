// A stand-in window.host for tests whose subject is the page itself: it records every call
// and window operation, answers GetWindowState from a window state the test sets, and lets
// the test send events. Injected with addInitScript before the page loads.
//
//   await page.addInitScript(standInHost, { width: 820, height: 525, isMaximized: false });
//   await page.evaluate(() => window.__host.calls)      // [{ name, args }, ...]
//   await page.evaluate(() => window.__host.emit('show-close-dialog'))
export function standInHost(windowState) {
  if (window.top !== window) return;
  const listeners = {};
  const record = {
    calls: [],
    window: { ...windowState },
    emit(event, ...data) { (listeners[event] || []).forEach((h) => h(...data)); },
  };
  window.__host = record;
  window.host = {
    call(name, ...args) {
      record.calls.push({ name, args });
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
