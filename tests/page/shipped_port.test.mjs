// The accelerator panel with the real App and its bridge on the shipped address, 127.0.0.1:8796.
// That port belongs to the machine (a running Borvant may hold it), so the test runs only where
// it is its own: in a network namespace of its own (scripts/own-network sets BORVANT_OWN_NETWORK).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './browser.mjs';
import { product, startTestHost } from './test_host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

test('with the real App: start-up runs the bridge on 8796, and the panel stops and starts it', async (t) => {
  if (!process.env.BORVANT_OWN_NETWORK) {
    t.skip('port 8796 is the machine\'s: run this file through scripts/own-network');
    return;
  }
  const host = await startTestHost({ env: { BORVANT_TEST_HOST_BRIDGE_PORT: '8796' } });
  try {
    const page = await host.openPage(browser);
    await page.waitForFunction(() => document.getElementById('bridge-log').textContent.includes('加速中'), null, { timeout: 20000 });
    assert.equal(await page.textContent('#bridge-log'), 'Borvant插件加速中！ (127.0.0.1:8796)');
    assert.equal(await (await fetch('http://127.0.0.1:8796/status')).text(), JSON.stringify({ ok: true, version: product.version }));

    await page.click('#bridge-stop-btn');
    await page.waitForFunction(() => document.getElementById('bridge-log').textContent === '加速器已停止。');
    await assert.rejects(fetch('http://127.0.0.1:8796/status'));

    await page.click('#bridge-start-btn');
    await page.waitForFunction(() => document.getElementById('bridge-log').textContent.includes('加速中'));
    const status = await fetch('http://127.0.0.1:8796/status');
    assert.equal(status.headers.get('access-control-allow-origin'), '*');
    assert.equal(await page.evaluate(() => host.call('StartBridge')), '加速器已在运行中');
  } finally {
    await host.stop();
  }
});
