// Browsers that gate a public page's requests to this machine (Local Network Access, on in
// Chromium) let a framed page reach the accelerator only where the app page delegated the
// permission to the frame (its `allow`) and the user granted it to the app page. The web tabs
// and the cookie-priming frames are the maker's pages: with the grant given (as the user does
// at the prompt), they reach the real App's bridge.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { launchBrowser } from './browser.mjs';
import { poll } from './open_page.mjs';
import { product, startTestHost } from './test_host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const FEATURES = ['loopback-network', 'local-network-access', 'fullscreen', 'clipboard-write'];

// The maker's page as the frames get it: what the frame may use, and what /status answered it.
const makerPage = (bridgePort) => `<!DOCTYPE html><script>
  const policy = Object.fromEntries(${JSON.stringify(FEATURES)}.map((f) => [f, document.featurePolicy.allowsFeature(f)]));
  const report = (status) => parent.postMessage({ makerReport: { address: location.href, policy, status } }, '*');
  fetch('http://127.0.0.1:${bridgePort}/status').then((r) => r.text()).then(report, (e) => report('failed: ' + e.message));
</script>`;

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

test('with loopback access granted, a web tab and the cookie-priming frames reach the accelerator', async () => {
  const bridgePort = await freePort();
  const host = await startTestHost({ env: { BORVANT_TEST_HOST_BRIDGE_PORT: String(bridgePort) } });
  try {
    const page = await host.openPage(browser, {
      async prepare(context) {
        await context.grantPermissions(['local-network-access'], { origin: new URL(host.url).origin });
        // The maker's sites are answered here; to the browser they are public addresses.
        await context.route((url) => url.hostname !== '127.0.0.1', (route) =>
          route.fulfill({ contentType: 'text/html', body: makerPage(bridgePort) }));
        await context.addInitScript(() => {
          if (window.top !== window) return;
          window.__makerReports = [];
          addEventListener('message', (e) => { if (e.data && e.data.makerReport) window.__makerReports.push(e.data.makerReport); });
        });
      },
    });
    await page.evaluate(() => onTabClick(document.querySelector('#tab-bar .tab[data-target="svc-market"]')));
    const reports = await poll(async () => {
      const seen = await page.evaluate(() => window.__makerReports);
      const webTab = seen.some((r) => r.address.includes('/quote'));
      const priming = seen.filter((r) => r.address.endsWith('/prime')).length;
      return webTab && priming === 5 ? seen : null;
    }, 'a report from the web tab and from each cookie-priming frame');
    const status = JSON.stringify({ ok: true, version: product.version });
    for (const report of reports) {
      assert.deepEqual(report.policy, Object.fromEntries(FEATURES.map((f) => [f, true])), report.address);
      assert.equal(report.status, status, report.address);
    }
  } finally {
    await host.stop();
  }
});
