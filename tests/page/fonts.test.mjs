// The font panel (presets, font downloads, the resolution line) and the data-download panel:
// first with a stand-in host whose answers each test chooses, then with the real App behind
// the test host and a Tdx directory laid out on disk.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser } from './browser.mjs';
import { openPage as openPageWith, poll } from './open_page.mjs';
import { startTestHost } from './test_host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const DOWNLOAD_TEXT = 'BorvantLite版暂未开放数据下载';

// The page with the stand-in host; `answers` as stand_in_host.mjs gives them, `clock` stops
// the page's timers until the test moves them.
const openPage = (options) => openPageWith(browser, options);

const callsOf = (page, name) =>
  page.evaluate((n) => window.__host.calls.filter((c) => c.name === n).map((c) => c.args), name);
const text = (page, selector) => page.evaluate((s) => document.querySelector(s).textContent, selector);

test('the font panel: four preset buttons, the log placeholder, two download buttons', async () => {
  const { page, context, errors } = await openPage();
  assert.equal(await text(page, '#box-fonts .tdx-font .panel-title'), '通达信字体设置');
  assert.equal(await page.getAttribute('#font-log', 'placeholder'), '注：选择 鸿蒙黑体 或 等距更纱黑体 需先安装对应字体。');
  assert.equal(await text(page, '#download-font-info'), '下载字体');
  const rendered = await page.evaluate(() => {
    const box = document.getElementById('resolution-info');
    const style = getComputedStyle(box);
    return { size: style.fontSize, colour: style.color, gap: style.marginTop };
  });
  // The muted grey of the dark scheme, the default (lighter than the light scheme's #6b7280).
  assert.deepEqual(rendered, { size: '12px', colour: 'rgb(142, 149, 161)', gap: '8px' });

  const buttons = [
    ['经典字体', '经典字体'],
    ['微软雅黑体', '微软雅黑'],
    ['鸿蒙黑体', '鸿蒙黑体'],
    ['等距更纱黑体-金牛版', '等距更纱黑体-金牛版'],
  ];
  const labels = await page.$$eval('.tdx-font .setfont .btn', (b) => b.map((x) => x.textContent));
  assert.deepEqual(labels, buttons.map(([label]) => label));
  for (const [label] of buttons) await page.click(`.tdx-font .setfont .btn:text-is("${label}")`);
  await page.waitForFunction((n) => window.__host.calls.filter((c) => c.name === 'SetFont').length >= n, buttons.length);
  assert.deepEqual(await callsOf(page, 'SetFont'), buttons.map(([, name]) => [name]));
  assert.deepEqual(errors, []);
  await context.close();
});

test('setFont: the waiting text, then the answer; success brings Tdx forward 2 s later', async () => {
  const cases = [
    { name: '微软雅黑', answer: '更新成功！为确保生效，请立即重启通达信！',
      shown: '更新成功！为确保生效，请立即重启通达信！', success: true, activates: true },
    { name: '鸿蒙黑体', answer: { error: '请先安装字体：鸿蒙黑体' },
      shown: '错误: 请先安装字体：鸿蒙黑体', success: false, activates: false },
    { name: '经典字体', answer: { error: '更新 user.ini 失败: open D:\\tdx\\T0002\\user.ini: Access is denied.' },
      shown: '错误: 更新 user.ini 失败: open D:\\tdx\\T0002\\user.ini: Access is denied.', success: false, activates: false },
  ];
  for (const c of cases) {
    const { page, context, errors } = await openPage({ answers: { SetFont: { held: true } }, clock: true });
    const button = c.name === '微软雅黑' ? '微软雅黑体' : c.name;
    await page.click(`.tdx-font .setfont .btn:text-is("${button}")`);
    assert.equal(await text(page, '#font-log'), `正在切换为 ${c.name}...`, c.name);
    await page.evaluate((a) => window.__release('SetFont', a), c.answer);
    await page.waitForFunction(() => !document.getElementById('font-log').textContent.startsWith('正在切换为'));
    assert.equal(await text(page, '#font-log'), c.shown, c.name);
    assert.equal(await page.evaluate(() => document.getElementById('font-log').classList.contains('success')), c.success, c.name);
    await page.clock.runFor(1990);
    assert.deepEqual(await callsOf(page, 'ActivateOrStartTdx'), [], c.name);
    await page.clock.runFor(20);
    assert.deepEqual(await callsOf(page, 'ActivateOrStartTdx'), c.activates ? [[]] : [], c.name);
    assert.deepEqual(errors, []);
    await context.close();
  }
});

test('setFont: a running Tdx is a question first; confirm calls again with true, cancel changes nothing', async () => {
  const question = { tdxRunning: true, question: '通达信正在运行：<br />D:\\tdx\\TdxW.exe<br />请先关闭通达信' };
  const { page, context, errors } = await openPage({ answers: { SetFont: question }, clock: true });
  await page.click('.tdx-font .setfont .btn:text-is("微软雅黑体")');
  await page.waitForFunction(() => document.getElementById('common-modal').classList.contains('show'));
  assert.equal(await text(page, '#common-modal-title'), '请先关闭通达信');
  assert.equal(await page.$$eval('#common-modal-content br', (e) => e.length), 2);
  assert.equal(await text(page, '#font-log'), '通达信正在运行，等待确认...');
  await page.click('#common-modal-cancel');
  assert.equal(await text(page, '#font-log'), '已取消：通达信正在运行，未更改字体设置。');
  assert.deepEqual(await callsOf(page, 'SetFont'), [['微软雅黑']]);

  await page.click('.tdx-font .setfont .btn:text-is("微软雅黑体")');
  await page.waitForFunction(() => document.getElementById('common-modal').classList.contains('show'));
  await page.evaluate(() => { window.__answers.SetFont = '更新成功！为确保生效，请立即重启通达信！'; });
  await page.click('#common-modal-confirm');
  await page.waitForFunction(() => document.getElementById('font-log').textContent.includes('成功'));
  assert.deepEqual(await callsOf(page, 'SetFont'), [['微软雅黑'], ['微软雅黑'], ['微软雅黑', true]]);
  await page.clock.runFor(2010);
  assert.deepEqual(await callsOf(page, 'ActivateOrStartTdx'), [[]]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('downloadFont opens the download page with name=hongmeng or name=gengsha', async () => {
  const { page, context } = await openPage();
  const base = await page.evaluate(() => BORVANT_SETTINGS.fontDownloadUrl);
  await page.click('.download-font .btn:text-is("鸿蒙黑体")');
  await page.click('.download-font .btn:text-is("等距更纱黑体-金牛版")');
  await page.waitForFunction(() => window.__host.calls.filter((c) => c.name === 'openInBrowser').length >= 2);
  const opened = (await callsOf(page, 'openInBrowser')).map(([address]) => new URL(address));
  assert.equal(opened.length, 2);
  assert.deepEqual(opened.map((u) => u.searchParams.get('name')), ['hongmeng', 'gengsha']);
  for (const u of opened) assert.equal(u.origin + u.pathname, new URL(base).origin + new URL(base).pathname);
  assert.deepEqual(await callsOf(page, 'SetFont'), [], 'no preset is applied');
  await context.close();
});

test('the resolution line: with and without the tip, no screen, a failing call', async () => {
  const cases = [
    { answer: { physical: '3840 * 2160', rendering: '1920 * 1080', tip: ' (高清屏，建议选 ***黑体)' },
      line: '物理分辨率: 3840 * 2160 | 渲染分辨率: 1920 * 1080 (高清屏，建议选 ***黑体)' },
    { answer: { physical: '2560 * 1440', rendering: '2560 * 1440' },
      line: '物理分辨率: 2560 * 1440 | 渲染分辨率: 2560 * 1440' },
    { answer: null, line: '无法检测分辨率' },
    { answer: { error: 'no screen service' }, line: '正在检测分辨率...', consoleError: true },
  ];
  for (const c of cases) {
    const { page, context, consoleErrors } = await openPage({ answers: { GetResolution: c.answer } });
    // The answer shown, or for a failing call its console line.
    if (c.consoleError) await poll(() => consoleErrors.some((m) => m.startsWith('Resolution detection failed:')), 'the console line');
    else await page.waitForFunction(() => document.getElementById('resolution-info').textContent !== '正在检测分辨率...');
    assert.equal(await text(page, '#resolution-info'), c.line);
    const logged = consoleErrors.filter((m) => m.startsWith('Resolution detection failed:'));
    assert.equal(logged.length, c.consoleError ? 1 : 0, JSON.stringify(consoleErrors));
    if (c.consoleError) assert.match(logged[0], /no screen service/);
    await context.close();
  }
});

test('the resolution line is refreshed every 5 seconds', async () => {
  const first = { physical: '1920 * 1080', rendering: '1536 * 864' };
  const { page, context } = await openPage({ answers: { GetResolution: first }, clock: true });
  await page.waitForFunction(() => document.getElementById('resolution-info').textContent.includes('1536'));
  const asked = (await callsOf(page, 'GetResolution')).length;
  await page.evaluate(() => { window.__answers.GetResolution = { physical: '3840 * 2160', rendering: '1920 * 1080', tip: ' (高清屏，建议选 ***黑体)' }; });
  await page.clock.runFor(4900);
  assert.equal((await callsOf(page, 'GetResolution')).length, asked);
  await page.clock.runFor(200);
  assert.equal((await callsOf(page, 'GetResolution')).length, asked + 1);
  await page.waitForFunction(() => document.getElementById('resolution-info').textContent.includes('高清屏'));
  await page.clock.runFor(5000);
  assert.equal((await callsOf(page, 'GetResolution')).length, asked + 2);
  await context.close();
});

test('every data-download button writes exactly the closed text, switch on or off', async () => {
  const { page, context, errors } = await openPage();
  assert.equal(await text(page, '.download-data .panel-title'), '数据下载更新');
  assert.equal(await page.getAttribute('#download-log', 'placeholder'),
    '异动表头：T0002/signals/extern_user.txt；文字标记：T0002/mark.dat');
  const size = await page.evaluate(() => {
    const slider = document.querySelector('#download-btn-group .switch');
    const box = slider.getBoundingClientRect();
    const label = getComputedStyle(document.getElementById('mark-zt-label'));
    return { width: box.width, height: box.height, label: label.fontSize, gap: label.marginLeft };
  });
  assert.deepEqual(size, { width: 44, height: 22, label: '13px', gap: '8px' });

  for (const on of [false, true]) {
    if ((await page.isChecked('#mark-zt-switch')) !== on) await page.click('#download-btn-group .switch');
    for (const selector of ['#download-btn-group .btn:nth-child(1)', '#download-btn-group .btn:nth-child(2)', '#mark-download-btn']) {
      await page.evaluate(() => { document.getElementById('download-log').textContent = ''; });
      await page.click(selector);
      assert.equal(await text(page, '#download-log'), DOWNLOAD_TEXT, `${selector}, switch ${on}`);
      assert.equal(await page.evaluate(() => document.getElementById('download-log').classList.contains('success')), false);
    }
  }
  assert.equal(await text(page, '#mark-zt-label'), '文字标记类型');
  assert.deepEqual(await callsOf(page, 'DownloadUpdate'), [], 'nothing is asked of the program');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the text-mark switch: caption and storage, kept across a reload', async () => {
  const { page, context } = await openPage();
  const state = () => page.evaluate(() => ({
    on: document.getElementById('mark-zt-switch').checked,
    caption: document.getElementById('mark-download-btn').textContent,
    stored: localStorage.getItem('borvant_mark_zt'),
  }));
  assert.deepEqual(await state(), { on: false, caption: '字母标记', stored: 'false' }, 'a missing key is stored as false at load');
  await page.click('#download-btn-group .switch');
  assert.deepEqual(await state(), { on: true, caption: '涨因标记', stored: 'true' });
  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  assert.deepEqual(await state(), { on: true, caption: '涨因标记', stored: 'true' });
  await page.click('#download-btn-group .switch');
  assert.deepEqual(await state(), { on: false, caption: '字母标记', stored: 'false' });
  await page.reload();
  await page.waitForFunction(() => document.readyState === 'complete');
  assert.deepEqual(await state(), { on: false, caption: '字母标记', stored: 'false' });
  await context.close();
});

test('only the exact text "true" is on; anything else is off and rewritten "false"', async () => {
  const { page, context } = await openPage();
  const cases = [
    { stored: 'TRUE', on: false }, { stored: 'True', on: false }, { stored: '1', on: false },
    { stored: ' true', on: false }, { stored: '', on: false }, { stored: 'true', on: true },
  ];
  for (const c of cases) {
    await page.evaluate((v) => localStorage.setItem('borvant_mark_zt', v), c.stored);
    await page.reload();
    await page.waitForFunction(() => document.readyState === 'complete');
    const state = await page.evaluate(() => ({
      on: document.getElementById('mark-zt-switch').checked,
      caption: document.getElementById('mark-download-btn').textContent,
      stored: localStorage.getItem('borvant_mark_zt'),
    }));
    assert.deepEqual(state, c.on ? { on: true, caption: '涨因标记', stored: 'true' }
      : { on: false, caption: '字母标记', stored: 'false' }, JSON.stringify(c.stored));
  }
  await context.close();
});

// ---- With the real App -------------------------------------------------------------------

function tdxTree() {
  const root = mkdtempSync(path.join(tmpdir(), 'borvant-fonts-page-'));
  const tdx = path.join(root, 'tdx');
  const tool = path.join(tdx, 'Borvant工具');
  mkdirSync(path.join(tdx, 'T0002'), { recursive: true });
  writeFileSync(path.join(tdx, 'TdxW.exe'), 'not a program');  // activation after success fails quietly
  writeFileSync(path.join(tdx, 'T0002', 'user.ini'), '[Font]\r\nFONTNAME1=Arial\r\n');
  writeFileSync(path.join(tdx, 'T0002', 'diycol.dat'), 'users own diycol');
  for (const folder of ['Borvant', 'Sarasa']) {
    mkdirSync(path.join(tool, 'col', folder), { recursive: true });
    writeFileSync(path.join(tool, 'col', folder, 'diycol.dat'), `${folder} diycol`);
    writeFileSync(path.join(tool, 'col', folder, 'col_width.dat'), `${folder} widths`);
  }
  return { root, tdx, tool };
}

test('through the real App: presets, the resolution line, the download page, DownloadUpdate', async () => {
  const { root, tdx, tool } = tdxTree();
  const host = await startTestHost({ env: { BORVANT_TOOL_FOLDER: tool, XDG_CONFIG_HOME: path.join(root, 'config') } });
  try {
    const page = await host.openPage(browser);
    await page.waitForFunction(() => document.getElementById('resolution-info').textContent !== '正在检测分辨率...');
    assert.equal(await text(page, '#resolution-info'), '物理分辨率: 1920 * 1080 | 渲染分辨率: 1920 * 1080');

    await page.click('.tdx-font .setfont .btn:text-is("鸿蒙黑体")');
    await page.waitForFunction(() => document.getElementById('font-log').textContent.startsWith('错误'));
    assert.equal(await text(page, '#font-log'), '错误: 请先安装字体：鸿蒙黑体');
    assert.equal(existsSync(path.join(tdx, 'T0002', '_备份')), false, 'nothing touched');

    await page.click('.tdx-font .setfont .btn:text-is("微软雅黑体")');
    await page.waitForFunction(() => document.getElementById('font-log').textContent.includes('成功'));
    assert.equal(await text(page, '#font-log'), '更新成功！为确保生效，请立即重启通达信！');
    assert.equal(readFileSync(path.join(tdx, 'T0002', 'diycol.dat'), 'utf8'), 'Borvant diycol');
    assert.match(readFileSync(path.join(tdx, 'T0002', 'user.ini'), 'latin1'), /^\[Font\]\r\nFONTNAME1=/);

    // A second preset in the same minute keeps the user's own files in _备份; a table-header
    // file that cannot be copied gets a line of its own after the success text.
    rmSync(path.join(tool, 'col', 'Borvant', 'col_width.dat'));
    await page.click('.tdx-font .setfont .btn:text-is("经典字体")');
    await page.waitForFunction(() => document.getElementById('font-log').textContent.includes('成功'));
    const lines = (await page.$eval('#font-log', (e) => e.innerText)).split('\n');
    assert.equal(lines[0], '更新成功！为确保生效，请立即重启通达信！');
    assert.match(lines[1], /^但以下表头文件未更新，仍是原来的内容：col_width\.dat（.*col_width\.dat.*）$/);
    const copies = readdirSync(path.join(tdx, 'T0002', '_备份')).sort();
    assert.equal(copies.length, 5, copies.join(' '));  // user.ini and diycol.dat, then all three
    assert.ok(copies.some((name) => /^diycol\.\d{8}_\d{4}(-2)?\.dat$/.test(name)));
    assert.ok(copies.map((name) => readFileSync(path.join(tdx, 'T0002', '_备份', name), 'utf8')).includes('users own diycol'),
      'the user\'s own diycol.dat is kept');

    await page.click('.download-font .btn:text-is("等距更纱黑体-金牛版")');
    const opened = await poll(async () => {
      const { opened: addresses } = await host.control('state');
      return addresses.length > 0 && addresses;
    }, 'the download page to be opened');
    assert.equal(opened.length, 1);
    assert.equal(new URL(opened[0]).searchParams.get('name'), 'gengsha');

    assert.equal(await page.evaluate(() => host.call('DownloadUpdate', 'all')), DOWNLOAD_TEXT);
    assert.equal(await page.evaluate(() => host.call('DownloadUpdate', 'whatever')), DOWNLOAD_TEXT);
  } finally {
    await host.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
