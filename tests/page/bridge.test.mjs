// The accelerator panel: first with a stand-in host whose bridge answers each test chooses,
// then with the real App behind the test host and its real bridge on 127.0.0.1:8796.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { launchBrowser, pagePath } from './browser.mjs';
import { standInHost } from './stand_in_host.mjs';
import { product, startTestHost } from './test_host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// The bridge methods of the stand-in host: CheckBridgeStatus answers window.__bridge.running
// (true, false, "fail", or "never" for no answer at all); StartBridge and StopBridge fail with window.__bridge.startError
// or stopError when set, and wait while window.__bridge.hold is set.
function standInBridge(initial) {
  if (window.top !== window) return;
  window.__bridge = { running: true, startError: null, stopError: null, hold: null, ...initial };
  const call = window.host.call;
  window.host.call = (name, ...args) => {
    const recorded = call(name, ...args);
    const b = window.__bridge;
    if (name === 'CheckBridgeStatus') {
      if (b.running === 'never') return new Promise(() => {});
      return b.running === 'fail' ? Promise.reject(new Error('调用失败')) : Promise.resolve(b.running);
    }
    if (name === 'StartBridge' || name === 'StopBridge') {
      const error = name === 'StartBridge' ? b.startError : b.stopError;
      const answer = () => (error ? Promise.reject(new Error(error)) : Promise.resolve(name === 'StartBridge' ? '加速器启动成功' : '加速器已停止'));
      return b.hold ? b.hold.then(answer) : answer();
    }
    return recorded;
  };
}

async function openPage(initial = {}, { clock = false } = {}) {
  const context = await browser.newContext();
  await context.addInitScript(standInHost, { width: 820, height: 525, isMaximized: false });
  await context.addInitScript(standInBridge, initial);
  const page = await context.newPage();
  if (clock) await page.clock.install();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto('file://' + pagePath);
  await page.waitForFunction(() => document.readyState === 'complete');
  return { page, context, errors };
}

const panel = (page) => page.evaluate(() => ({
  log: document.getElementById('bridge-log').textContent,
  start: document.getElementById('bridge-start-btn').classList.contains('active'),
  stop: document.getElementById('bridge-stop-btn').classList.contains('active'),
}));
const callCount = (page, name) => page.evaluate((n) => window.__host.calls.filter((c) => c.name === n).length, name);
const settle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 50)));

test('the panel as it first appears, before any probe answers', async () => {
  const { page, context, errors } = await openPage({ running: 'never' });
  await page.waitForFunction(() => window.__host.calls.some((x) => x.name === 'CheckBridgeStatus'));
  assert.equal(await page.textContent('#bridge-panel .panel-title'), 'Borvant插件加速');
  assert.equal(await page.textContent('#bridge-start-btn'), '启动');
  assert.equal(await page.textContent('#bridge-stop-btn'), '停止');
  assert.equal(await page.locator('#box-bridge #bridge-panel').count(), 1, 'in the box shared with the scheme panel');
  assert.deepEqual(await panel(page), { log: '加速器正在启动...', start: true, stop: false });
  assert.deepEqual(errors, []);
  await context.close();
});

test('the probe at load and on its timer shows what the bridge answered', async () => {
  const cases = [
    { name: 'running', running: true, log: 'Borvant插件加速中！ (127.0.0.1:8796)', start: true, stop: false },
    { name: 'not running with start marked', running: false, log: '加速器启动失败！请检查端口是否被占用。', start: true, stop: false },
    { name: 'the probe call failed', running: 'fail', log: '加速器检测异常', start: true, stop: false },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openPage({ running: c.running });
    await page.waitForFunction(() => window.__host.calls.some((x) => x.name === 'CheckBridgeStatus'));
    await settle(page);
    assert.deepEqual(await panel(page), { log: c.log, start: c.start, stop: c.stop }, c.name);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('the probe runs every 3 seconds', async () => {
  const { page, context } = await openPage({ running: true }, { clock: true });
  await page.clock.runFor(100);
  const first = await callCount(page, 'CheckBridgeStatus');
  assert.ok(first >= 1, 'probed once the page loaded');
  await page.clock.runFor(9000);
  assert.equal(await callCount(page, 'CheckBridgeStatus'), first + 3);
  await context.close();
});

test('stopping and starting mark the buttons, call the method, then probe', async () => {
  const { page, context, errors } = await openPage({ running: true });
  await page.waitForFunction(() => document.getElementById('bridge-log').textContent.includes('加速中'));

  // Stop, held so the text shown while it runs can be seen.
  await page.evaluate(() => {
    window.__bridge.running = false;
    window.__bridge.hold = new Promise((r) => { window.__release = r; });
  });
  await page.click('#bridge-stop-btn');
  assert.deepEqual(await panel(page), { log: '正在停止加速器...', start: false, stop: true });
  const probesBefore = await callCount(page, 'CheckBridgeStatus');
  await page.evaluate(() => { window.__bridge.hold = null; window.__release(); });
  await page.waitForFunction(() => document.getElementById('bridge-log').textContent === '加速器已停止。');
  assert.deepEqual(await panel(page), { log: '加速器已停止。', start: false, stop: true });
  assert.equal(await callCount(page, 'StopBridge'), 1);
  assert.ok(await callCount(page, 'CheckBridgeStatus') > probesBefore, 'probed after stopping');

  // Start.
  await page.evaluate(() => { window.__bridge.running = true; });
  await page.click('#bridge-start-btn');
  await page.waitForFunction(() => document.getElementById('bridge-log').textContent.includes('加速中'));
  assert.deepEqual(await panel(page), { log: 'Borvant插件加速中！ (127.0.0.1:8796)', start: true, stop: false });
  assert.equal(await callCount(page, 'StartBridge'), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a failed start or stop shows its error text', async () => {
  const cases = [
    { button: '#bridge-stop-btn', setup: { stopError: 'shutdown ran out of time: 1 connection(s) still answering' },
      log: '停止失败: shutdown ran out of time: 1 connection(s) still answering', start: false, stop: true },
    { button: '#bridge-start-btn', setup: { startError: '参数个数不正确' }, log: '启动失败: 参数个数不正确', start: true, stop: false },
  ];
  for (const c of cases) {
    const { page, context } = await openPage({ running: true, ...c.setup });
    await page.waitForFunction(() => window.__host.calls.some((x) => x.name === 'CheckBridgeStatus'));
    await settle(page);
    await page.click(c.button);
    await page.waitForFunction((t) => document.getElementById('bridge-log').textContent === t, c.log);
    assert.deepEqual(await panel(page), { log: c.log, start: c.start, stop: c.stop });
    await context.close();
  }
});

function portIsFree(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

test('with the real App: start-up runs the bridge, and the panel stops and starts it', async (t) => {
  if (!(await portIsFree(8796))) {
    t.skip('port 8796 is in use on this machine');
    return;
  }
  const host = await startTestHost();
  try {
    const page = await host.openPage(browser);
    await page.waitForFunction(() => document.getElementById('bridge-log').textContent.includes('加速中'), null, { timeout: 10000 });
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
