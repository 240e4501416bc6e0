// Opens the page the build wrote, from its file, in a browser context of its own with the
// stand-in host as window.host; and poll, the wait for a state seen from outside the page.
//
//   const { page, context, requests, errors, consoleErrors } = await openPage(browser, {
//     windowState: { width: 1240, height: 710, isMaximized: false },  // what GetWindowState answers
//     answers: { PerformBackup: { held: true } },  // the stand-in host's answers (stand_in_host.mjs)
//     storedTheme: 'light',  // the scheme in local storage before the first load
//     web: (route) => ...,   // answers the web addresses; by default a small page that paints no background
//     viewport: { width: 1240, height: 680 },
//     clock: true,           // the page's timers run only when the test moves page.clock
//   });
//
// `requests` holds the address of each page load of a web address (not the bodiless probe of an
// address) that the default answer served; errors and consoleErrors the page's script errors
// and console.error lines.
import { pagePath } from './browser.mjs';
import { standInHost } from './stand_in_host.mjs';

export const DEFAULT_WINDOW = { width: 820, height: 525, isMaximized: false };

export async function openPage(browser, {
  windowState = DEFAULT_WINDOW, answers = {}, storedTheme, web, viewport, clock = false,
} = {}) {
  const context = await browser.newContext(viewport ? { viewport } : {});
  const requests = [];
  // Web tabs and cookie priming are answered here instead of reaching out.
  await context.route(/^https?:/, web || ((route) => {
    if (route.request().method() !== 'HEAD') requests.push(route.request().url());
    route.fulfill({ contentType: 'text/html', body: '<html><body>web tab</body></html>' });
  }));
  if (storedTheme !== undefined) {
    await context.addInitScript((value) => {
      if (window.top !== window) return;
      if (!sessionStorage.getItem('seeded')) {
        localStorage.setItem('borvant_theme', value);
        sessionStorage.setItem('seeded', '1');
      }
    }, storedTheme);
  }
  await context.addInitScript(standInHost, { window: windowState, answers });
  const page = await context.newPage();
  if (clock) {
    // Time stands still from before the load, however slow the machine.
    const start = new Date('2026-12-14T09:05:00');
    await page.clock.install({ time: start });
    await page.clock.pauseAt(new Date(start.getTime() + 1000));
  }
  const errors = [];
  const consoleErrors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  await page.goto('file://' + pagePath);
  await page.waitForFunction(() => document.readyState === 'complete');
  return { page, context, requests, errors, consoleErrors };
}

// Asks `probe` (an async function) again until it gives something other than false, null or
// undefined, and answers that. The deadline only bounds a failure.
export async function poll(probe, what = String(probe), timeout = 20000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value !== false && value != null) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
