// The accelerator panel with a stand-in host whose bridge answers each test chooses. The
// panel with the real App and its bridge on the shipped port is in shipped_port.test.mjs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './browser.mjs';
import { openPage as openPageWith } from './open_page.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// The bridge methods of the stand-in host answer as a running bridge does unless `answers`
// says otherwise (stand_in_host.mjs: a value, { error }, or { held: true }).
const openPage = (answers = {}, { clock = false } = {}) => openPageWith(browser, {
  answers: { CheckBridgeStatus: true, StartBridge: '加速器启动成功', StopBridge: '加速器已停止', ...answers },
  clock,
});
const FIRST_TEXT = '加速器正在启动...';

const panel = (page) => page.evaluate(() => ({
  log: document.getElementById('bridge-log').textContent,
  start: document.getElementById('bridge-start-btn').classList.contains('active'),
  stop: document.getElementById('bridge-stop-btn').classList.contains('active'),
}));
const callCount = (page, name) => page.evaluate((n) => window.__host.calls.filter((c) => c.name === n).length, name);
// The load's probe has been answered and the panel shows its answer.
const probed = (page) => page.waitForFunction((t) => document.getElementById('bridge-log').textContent !== t, FIRST_TEXT);

test('the panel as it first appears, before any probe answers', async () => {
  const { page, context, errors } = await openPage({ CheckBridgeStatus: { held: true } });
  await page.waitForFunction(() => window.__host.calls.some((x) => x.name === 'CheckBridgeStatus'));
  assert.equal(await page.textContent('#bridge-panel .panel-title'), 'Borvant插件加速');
  assert.equal(await page.textContent('#bridge-start-btn'), '启动');
  assert.equal(await page.textContent('#bridge-stop-btn'), '停止');
  assert.equal(await page.locator('#box-bridge #bridge-panel').count(), 1, 'in the box shared with the scheme panel');
  assert.deepEqual(await panel(page), { log: FIRST_TEXT, start: true, stop: false });
  assert.deepEqual(errors, []);
  await context.close();
});

test('the probe at load and on its timer shows what the bridge answered', async () => {
  const cases = [
    { name: 'running', running: true, log: 'Borvant插件加速中！ (127.0.0.1:8796)', start: true, stop: false },
    { name: 'not running with start marked', running: false, log: '加速器启动失败！请检查端口是否被占用。', start: true, stop: false },
    { name: 'the probe call failed', running: { error: '调用失败' }, log: '加速器检测异常', start: true, stop: false },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openPage({ CheckBridgeStatus: c.running });
    await probed(page);
    assert.deepEqual(await panel(page), { log: c.log, start: c.start, stop: c.stop }, c.name);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('the probe runs every 3 seconds', async () => {
  const { page, context } = await openPage({}, { clock: true });
  await page.clock.runFor(100);
  const first = await callCount(page, 'CheckBridgeStatus');
  assert.ok(first >= 1, 'probed once the page loaded');
  await page.clock.runFor(9000);
  assert.equal(await callCount(page, 'CheckBridgeStatus'), first + 3);
  await context.close();
});

// The window hidden to the tray: the probe pauses, and runs again at once when it shows.
test('the probe pauses while the page is hidden and runs as soon as it shows', async () => {
  const { page, context } = await openPage({}, { clock: true });
  await page.clock.runFor(100);
  const setVisibility = (state) => page.evaluate((s) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => s });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => s === 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  }, state);
  await setVisibility('hidden');
  const hidden = await callCount(page, 'CheckBridgeStatus');
  await page.clock.runFor(9000);
  assert.equal(await callCount(page, 'CheckBridgeStatus'), hidden, 'probed while hidden');
  await setVisibility('visible');
  assert.equal(await callCount(page, 'CheckBridgeStatus'), hidden + 1, 'not probed when shown');
  await page.clock.runFor(3000);
  assert.equal(await callCount(page, 'CheckBridgeStatus'), hidden + 2);
  await context.close();
});

test('stopping and starting mark the buttons, call the method, then probe', async () => {
  const { page, context, errors } = await openPage();
  await page.waitForFunction(() => document.getElementById('bridge-log').textContent.includes('加速中'));

  // Stop, held so the text shown while it runs can be seen.
  await page.evaluate(() => {
    window.__answers.CheckBridgeStatus = false;
    window.__answers.StopBridge = { held: true };
  });
  await page.click('#bridge-stop-btn');
  assert.deepEqual(await panel(page), { log: '正在停止加速器...', start: false, stop: true });
  const probesBefore = await callCount(page, 'CheckBridgeStatus');
  await page.evaluate(() => window.__release('StopBridge', '加速器已停止'));
  await page.waitForFunction(() => document.getElementById('bridge-log').textContent === '加速器已停止。');
  assert.deepEqual(await panel(page), { log: '加速器已停止。', start: false, stop: true });
  assert.equal(await callCount(page, 'StopBridge'), 1);
  assert.ok(await callCount(page, 'CheckBridgeStatus') > probesBefore, 'probed after stopping');

  // Start.
  await page.evaluate(() => { window.__answers.CheckBridgeStatus = true; });
  await page.click('#bridge-start-btn');
  await page.waitForFunction(() => document.getElementById('bridge-log').textContent.includes('加速中'));
  assert.deepEqual(await panel(page), { log: 'Borvant插件加速中！ (127.0.0.1:8796)', start: true, stop: false });
  assert.equal(await callCount(page, 'StartBridge'), 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a failed start or stop shows its error text', async () => {
  const cases = [
    { button: '#bridge-stop-btn', answers: { StopBridge: { error: 'shutdown ran out of time: 1 connection(s) still answering' } },
      log: '停止失败: shutdown ran out of time: 1 connection(s) still answering', start: false, stop: true },
    { button: '#bridge-start-btn', answers: { StartBridge: { error: '参数个数不正确' } }, log: '启动失败: 参数个数不正确', start: true, stop: false },
  ];
  for (const c of cases) {
    // No timed probe comes between the click and the check.
    const { page, context } = await openPage(c.answers, { clock: true });
    await probed(page);
    await page.click(c.button);
    await page.waitForFunction((t) => document.getElementById('bridge-log').textContent === t, c.log);
    assert.deepEqual(await panel(page), { log: c.log, start: c.start, stop: c.stop });
    await context.close();
  }
});
