// Starts the test host (the real App behind the page's own host script, over loopback HTTP)
// and opens the page in a browser context with window.host injected at document start, as
// the real shells do.
//
//   const host = await startTestHost();
//   const page = await host.openPage(browser);
//   await page.evaluate(() => host.call('GetSystemInfo'));
//   await host.control('state');            // the headless window: size, visible, log...
//   await host.stop();
//
// BORVANT_BUILD names the Linux build folder (default build/linux); the page tests open the
// page that build serves, with its scripts and panels written inline.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { readFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const root = fileURLToPath(new URL('../..', import.meta.url));
export const buildFolder = process.env.BORVANT_BUILD || path.join(root, 'build/linux');
export const testHostPath = path.join(buildFolder, 'tests/fixtures/test_host/borvant_test_host');
// The product's name and version as the build wrote them from product.cmake.
export const product = JSON.parse(readFileSync(path.join(buildFolder, 'product.json'), 'utf8'));

export async function startTestHost({ env = {} } = {}) {
  const child = spawn(testHostPath, [], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const exited = once(child, 'exit');
  const lines = createInterface({ input: child.stdout });
  const [line] = await Promise.race([
    once(lines, 'line'),
    exited.then(([code]) => { throw new Error(`test host ended early with ${code}`); }),
  ]);
  const { url, secret } = JSON.parse(line);
  const headers = { 'X-Borvant-Secret': secret };
  const hostScript = await (await fetch(url + 'host.js', { headers })).text();

  return {
    url,
    process: child,
    exited,
    async control(action, extra = {}) {
      const response = await fetch(url + 'control', {
        method: 'POST', headers, body: JSON.stringify({ action, ...extra }),
      });
      if (!response.ok) throw new Error(`control ${action}: ${response.status}`);
      return response.json();
    },
    // `prepare(context)` runs before the page opens: routes, permissions, more init scripts.
    async openPage(browser, { prepare } = {}) {
      const context = await browser.newContext();
      await context.addInitScript(hostScript);
      if (prepare) await prepare(context);
      const page = await context.newPage();
      await page.goto(url);
      await page.waitForFunction(() => typeof window.host === 'object' && document.readyState === 'complete');
      return page;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) {
        child.kill('SIGKILL');
        await exited;
      }
    },
  };
}
