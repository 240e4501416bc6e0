// The "操作通达信" panel, the delayed activation after a font preset and the web view's
// stock-link messages: first with a stand-in host whose answers each test chooses, then
// with the real App behind the test host and a Tdx directory laid out on disk.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser } from './browser.mjs';
import { openPage as openPageWith, poll } from './open_page.mjs';
import { startTestHost } from './test_host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

// The page with the stand-in host; `failures` makes the named methods fail with the given
// texts, `clock` stops the page's timers until the test moves them.
const openPage = ({ failures = {}, clock = false } = {}) => openPageWith(browser, {
  answers: Object.fromEntries(Object.entries(failures).map(([name, text]) => [name, { error: text }])),
  clock,
});

const callsOf = (page, name) =>
  page.evaluate((n) => window.__host.calls.filter((c) => c.name === n).map((c) => c.args), name);

const modal = (page) => page.evaluate(() => ({
  shown: document.getElementById('common-modal').classList.contains('show'),
  title: document.getElementById('common-modal-title').textContent,
  content: document.getElementById('common-modal-content').innerHTML,
  cancel: !document.getElementById('common-modal-cancel').hidden,
}));

test('the panel shows its two buttons and its note', async () => {
  const { page, context, errors } = await openPage();
  assert.equal(await page.textContent('#tdx-panel .panel-title'), '操作通达信');
  assert.equal(await page.textContent('#tdx-open-btn'), '启动程序');
  assert.equal(await page.textContent('#tdx-close-btn'), '退出程序');
  assert.match(await page.textContent('#tdx-panel'), /仅限当前助手父目录的TdxW\.exe/);
  assert.equal(await page.locator('#box-data #tdx-panel').count(), 1, 'in the box of the data-download panel');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a tool outside a Tdx installation says so in the tools pane as the page loads, in a line and not a box', async () => {
  const wrongPlace = '路径有误，请将本程序放到通达信安装目录的“Borvant工具”文件夹下！';
  const cases = [
    { name: 'outside a Tdx installation', failures: { GetTdxPath: wrongPlace }, line: wrongPlace },
    { name: 'inside one', failures: {}, line: null },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openPage({ failures: c.failures });
    await page.waitForFunction(() => window.__host.calls.some((x) => x.name === 'GetTdxPath'));
    assert.deepEqual(await callsOf(page, 'GetTdxPath'), [[]], c.name);
    const line = page.locator('#tools #tdx-panel #tdx-path-problem');
    if (c.line) {
      await poll(async () => (await line.textContent()) === c.line, 'the line of the path problem');
      assert.equal(await line.isVisible(), true, c.name);
    } else {
      assert.equal(await line.isVisible(), false, c.name);
      assert.equal(await line.textContent(), '', c.name);
    }
    assert.equal((await modal(page)).shown, false, `${c.name}: no dialog`);
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('starting: the answer is not shown; any failure gives the one start-failure dialog', async () => {
  const cases = [
    { name: 'started', failures: {}, dialog: false },
    { name: 'executable missing', failures: { ActivateOrStartTdx: '未找到通达信主程序: stat x: No such file' }, dialog: true },
    { name: 'start failed', failures: { ActivateOrStartTdx: '启动通达信失败: Access is denied.' }, dialog: true },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openPage({ failures: c.failures });
    await page.click('#tdx-open-btn');
    // The stand-in host answers within the task of the call: once it is recorded, its outcome shows.
    await page.waitForFunction(() => window.__host.calls.some((x) => x.name === 'ActivateOrStartTdx'));
    assert.deepEqual(await callsOf(page, 'ActivateOrStartTdx'), [[]], c.name);
    const shown = await modal(page);
    assert.equal(shown.shown, c.dialog, c.name);
    if (c.dialog) {
      assert.deepEqual(shown, { shown: true, title: '启动失败', content: 'Borvant上级目录未找到通达信主程序！', cancel: false }, c.name);
      await page.click('#common-modal-confirm');
      assert.equal((await modal(page)).shown, false, c.name);
    }
    assert.deepEqual(errors, [], c.name);
    await context.close();
  }
});

test('closing asks first: cancel does nothing, confirm calls CloseTdx, a failure goes to the console only', async () => {
  const { page, context, consoleErrors } = await openPage();
  await page.click('#tdx-close-btn');
  const asked = await modal(page);
  assert.equal(asked.shown, true);
  assert.equal(asked.title, '退出通达信');
  assert.equal(asked.content, '点击 确定 退出本助手上级目录下的通达信，<br>请确保不会丢失未保存数据。');
  assert.equal(asked.cancel, true);
  await page.click('#common-modal-cancel');
  assert.equal((await modal(page)).shown, false);
  assert.deepEqual(await callsOf(page, 'CloseTdx'), []);

  await page.click('#tdx-close-btn');
  await page.click('#common-modal-confirm');
  await page.waitForFunction(() => window.__host.calls.some((x) => x.name === 'CloseTdx'));
  assert.deepEqual(await callsOf(page, 'CloseTdx'), [[]]);
  assert.equal((await modal(page)).shown, false, 'the answer is not shown');
  assert.deepEqual(consoleErrors, []);
  await context.close();

  const failing = await openPage({ failures: { CloseTdx: '无法获取本程序所在的目录' } });
  await failing.page.click('#tdx-close-btn');
  await failing.page.click('#common-modal-confirm');
  await failing.page.waitForFunction(() => window.__host.calls.some((x) => x.name === 'CloseTdx'));
  await poll(() => failing.consoleErrors.length > 0, 'the console line of the failure');
  assert.equal(failing.consoleErrors.length, 1);
  assert.match(failing.consoleErrors[0], /^退出失败: .*无法获取本程序所在的目录/);
  assert.equal((await modal(failing.page)).shown, false);
  assert.deepEqual(failing.errors, []);
  await failing.context.close();
});

test('after a font preset, Tdx is activated 2 s later without waiting and without reporting failures', async () => {
  for (const failures of [{}, { ActivateOrStartTdx: '启动通达信失败: x' }]) {
    const { page, context, errors } = await openPage({ failures, clock: true });
    await page.evaluate(() => triggerTdxAfterSuccess());
    await page.clock.runFor(1990);
    assert.deepEqual(await callsOf(page, 'ActivateOrStartTdx'), []);
    await page.clock.runFor(20);
    assert.deepEqual(await callsOf(page, 'ActivateOrStartTdx'), [[]]);
    assert.equal((await modal(page)).shown, false);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('host messages: only {cmd: "linkStock"} with a non-empty code text links a stock', async () => {
  const cases = [
    { data: { cmd: 'linkStock', code: '600519' }, links: [['600519']] },
    { data: { cmd: 'linkStock', code: ' sz000001 ' }, links: [[' sz000001 ']] },
    { data: { cmd: 'linkStock', code: '' }, links: [] },
    { data: { cmd: 'linkStock' }, links: [] },
    { data: { cmd: 'linkStock', code: 600519 }, links: [] },
    { data: { cmd: 'openTdx', code: '600519' }, links: [] },
    { data: 'linkStock 600519', links: [] },
    { data: null, links: [] },
  ];
  const { page, context, errors } = await openPage({ failures: { LinkStock: 'never shown' } });
  for (const c of cases) {
    await page.evaluate(() => { window.__host.calls.length = 0; });
    await page.evaluate((data) => window.__host.emit('host-message', data), c.data);
    assert.deepEqual(await callsOf(page, 'LinkStock'), c.links, JSON.stringify(c.data));
  }
  // A rejection left unhandled on purpose: once it is reported, any of the cases' would have been.
  await page.evaluate(() => { Promise.reject(new Error('the last unhandled rejection')); });
  await poll(() => errors.includes('the last unhandled rejection'), 'the report of the last unhandled rejection');
  assert.deepEqual(errors, ['the last unhandled rejection'], 'a failing LinkStock is not an unhandled rejection');
  await context.close();
});

// With the real App: a Tdx directory on disk, no TdxW.exe running needed.
test('with the real App: GetTdxPath, and starting without TdxW.exe shows the start-failure dialog', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'borvant-tdx-page-'));
  const tool = path.join(folder, 'Borvant工具');
  mkdirSync(tool);
  mkdirSync(path.join(folder, 'T0002'));
  const host = await startTestHost({ env: { BORVANT_TOOL_FOLDER: tool } });
  try {
    const page = await host.openPage(browser);
    const line = page.locator('#tdx-path-problem');
    await poll(async () => (await line.textContent()) === '路径有误，请将本程序放到通达信安装目录的“Borvant工具”文件夹下！',
      'the line of the path problem');
    assert.equal(await line.isVisible(), true);
    const getTdxPath = () => page.evaluate(() => host.call('GetTdxPath').then((v) => ({ v }), (e) => ({ e: e.message })));
    assert.deepEqual(await getTdxPath(), { e: '路径有误，请将本程序放到通达信安装目录的“Borvant工具”文件夹下！' });

    await page.click('#tdx-open-btn');
    await page.waitForFunction(() => document.getElementById('common-modal').classList.contains('show'));
    assert.equal(await page.textContent('#common-modal-title'), '启动失败');
    assert.equal(await page.textContent('#common-modal-content'), 'Borvant上级目录未找到通达信主程序！');

    writeFileSync(path.join(folder, 'tdxw.EXE'), 'MZ');
    assert.deepEqual(await getTdxPath(), { v: path.join(folder, 'T0002') });
  } finally {
    await host.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});
