// The backup and restore tabs: the lists and their buttons, the texts of every outcome and
// the progress bar with a stand-in host; a whole backup and restore of real folder trees
// through the test host with the real App.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync, readdirSync, existsSync, rmSync, copyFileSync } from 'node:fs';
import { spawn } from 'node:child_process';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchBrowser } from './browser.mjs';
import { openPage as openPageWith } from './open_page.mjs';
import { startTestHost } from './test_host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const NON_DEFAULT = ['交易数据落地', '策略池', '浏览器缓存', '金融记事本', '套利预警'];

// The page with the stand-in host at the large window size; `answers` as stand_in_host.mjs
// gives them.
const openPage = (answers = {}) =>
  openPageWith(browser, { answers, windowState: { width: 1240, height: 710, isMaximized: false } });

// Shows a tool pane as a click on its tab does.
async function showTab(page, target) {
  await page.evaluate((t) => onTabClick(document.querySelector(`#tab-bar .tab[data-target="${t}"]`)), target);
}

const calls = (page, name) => page.evaluate((n) => window.__host.calls.filter((c) => c.name === n), name);
const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

// The labels of the ticked (or unticked) boxes of a list.
const labels = (page, container, ticked) => page.$$eval(`#${container} input[type=checkbox]`,
  (boxes, t) => boxes.filter((b) => b.checked === t).map((b) => b.labels[0].firstChild.textContent), ticked);

test('the lists: 40 entries, defaults ticked for backup, nothing for restore, paths as tooltips', async () => {
  const { page, context, errors } = await openPage({ GetDefaultBackupPath: '/home/u/Documents' });
  assert.equal(await page.$$eval('#backup-items-container > *', (e) => e.length), 40);
  assert.equal(await page.$$eval('#backup-items-container > .backup-category', (e) => e.length), 5);
  assert.equal(await page.$$eval('#backup-items-container > .backup-item.divider', (e) => e.length), 2);
  assert.deepEqual(await labels(page, 'backup-items-container', false), NON_DEFAULT);
  assert.equal((await labels(page, 'backup-items-container', true)).length, 28);
  assert.equal(await page.getAttribute('label[for="backup-item-1"]', 'title'), '../T0002/pad/');
  assert.equal(await page.getAttribute('#backup-item-35', 'type'), 'checkbox');
  assert.equal(await text(page, 'label[for="backup-item-35"]'), 'Borvant工具');

  assert.equal(await page.$$eval('#restore-items-container > *', (e) => e.length), 40);
  assert.equal((await labels(page, 'restore-items-container', true)).length, 0);
  assert.equal(await text(page, 'label[for="restore-item-29"] .item-path'), '../embui.dai');
  assert.equal(await page.inputValue('#backup-path-input'), '/home/u/Documents');
  assert.deepEqual(errors, []);
  await context.close();
});

test('"默认" after "全选" unticks exactly the five non-default items; "全不选" unticks all', async () => {
  const { page, context } = await openPage();
  await showTab(page, 'backup');
  await page.click('#backup button:text-is("全选")');
  assert.equal((await labels(page, 'backup-items-container', false)).length, 0);
  await page.click('#backup button:text-is("默认")');
  assert.deepEqual(await labels(page, 'backup-items-container', false), NON_DEFAULT);
  await page.click('#backup button:text-is("全不选")');
  assert.equal((await labels(page, 'backup-items-container', true)).length, 0);
  // A box ticked by hand counts at once.
  await page.check('#backup-item-10');
  assert.deepEqual(await page.evaluate(() => backupItems.filter((e) => e.checked).map((e) => e.path)),
    ['../T0002/tpool/']);
  await context.close();
});

test('no item ticked: the error text and no call', async () => {
  const { page, context } = await openPage();
  await showTab(page, 'backup');
  await page.click('#backup button:text-is("全不选")');
  await page.click('#backup button:text-is("保存备份")');
  assert.equal(await text(page, '#backup-log'), '错误: 请至少选择一个备份内容');
  assert.equal(await page.isVisible('#view-backup-btn'), false);
  assert.deepEqual(await calls(page, 'PerformBackup'), []);
  await context.close();
});

test('a backup: the typed path as it is, the ticked paths in order, progress while it runs, then the result', async () => {
  const { page, context } = await openPage({ PerformBackup: { held: true } });
  await showTab(page, 'backup');
  await page.fill('#backup-path-input', '  D:\\bk ');
  await page.click('#backup button:text-is("全不选")');
  await page.check('#backup-item-5');
  await page.check('#backup-item-1');
  await page.click('#backup button:text-is("保存备份")');
  assert.equal(await text(page, '#backup-log'), '正在开始备份，请稍候...');
  assert.deepEqual((await calls(page, 'PerformBackup'))[0].args, ['  D:\\bk ', ['../T0002/pad/', '../T0002/mark.dat']]);
  assert.equal(await page.isVisible('#backup-progress'), true);
  await page.evaluate(() => window.__host.emit('backup-progress',
    { filesDone: 3, filesTotal: 4, bytesDone: 3 * 1048576, bytesTotal: 4 * 1048576 }));
  assert.equal(await text(page, '#backup-progress-text'), '已复制 3 / 4 个文件，3.0 MB / 4.0 MB');
  assert.equal(await page.$eval('#backup-progress-bar', (e) => e.style.width), '75%');

  await page.evaluate(() => window.__release('PerformBackup', 'D:\\bk\\new_tdx_0203-0905'));
  await page.waitForFunction(() => document.getElementById('backup-log').textContent.startsWith('已经'));
  assert.equal(await text(page, '#backup-log'), '已经成功备份到: D:\\bk\\new_tdx_0203-0905');
  assert.equal(await page.isVisible('#backup-progress'), false);
  await page.click('#view-backup-btn');
  assert.deepEqual((await calls(page, 'OpenFolder')).map((c) => c.args), [['D:\\bk\\new_tdx_0203-0905']]);
  await context.close();
});

test('while a backup runs: the count grows from the listing, a second click changes nothing, 停止 asks the program', async () => {
  const { page, context } = await openPage({ PerformBackup: { held: true }, StopWork: '正在停止，请稍候...' });
  await showTab(page, 'backup');
  await page.click('#backup button:text-is("保存备份")');
  assert.equal(await page.isVisible('#backup-stop-btn'), true);
  await page.evaluate(() => window.__host.emit('backup-progress',
    { filesDone: 0, filesTotal: 120, bytesDone: 0, bytesTotal: 2 * 1048576, counting: true }));
  assert.equal(await text(page, '#backup-progress-text'), '正在统计需要复制的文件... 已找到 120 个文件，2.0 MB');
  await page.evaluate(() => window.__host.emit('backup-progress',
    { filesDone: 1, filesTotal: 4, bytesDone: 1048576, bytesTotal: 4 * 1048576 }));
  await page.click('#backup button:text-is("保存备份")');
  assert.equal((await calls(page, 'PerformBackup')).length, 1);
  assert.equal(await text(page, '#backup-log'), '正在开始备份，请稍候...');
  assert.equal(await text(page, '#backup-progress-text'), '已复制 1 / 4 个文件，1.0 MB / 4.0 MB');

  await page.click('#backup-stop-btn');
  await page.waitForFunction(() => window.__host.calls.some((c) => c.name === 'StopWork'));
  const report = '备份已停止：D:\\bk\\x 是一个未完成的备份';
  await page.evaluate((r) => window.__release('PerformBackup', { folder: 'D:\\bk\\x', report: r }), report);
  await page.waitForFunction(() => document.getElementById('backup-log').textContent.startsWith('备份已停止'));
  assert.equal(await page.isVisible('#backup-stop-btn'), false);
  assert.equal(await page.isVisible('#backup-progress'), false);
  await context.close();
});

test('a failed backup shows its error and keeps the view button hidden', async () => {
  const { page, context } = await openPage({ PerformBackup: { error: '请先选择备份保存路径' } });
  await showTab(page, 'backup');
  await page.click('#backup button:text-is("保存备份")');
  await page.waitForFunction(() => document.getElementById('backup-log').textContent.startsWith('备份失败'));
  assert.equal(await text(page, '#backup-log'), '备份失败: 请先选择备份保存路径');
  assert.equal(await page.isVisible('#view-backup-btn'), false);
  assert.equal(await page.isVisible('#backup-progress'), false);
  await context.close();
});

test('a backup that missed items shows the report, not the success text, and still offers the folder', async () => {
  const report = '备份未完成：有 2 个文件或文件夹未能备份，其余内容已保存到: D:\\bk\\new_tdx_0203-0905\n' +
    '未能备份 T0002\\pad\\a.sp：write: No space left on device\n未能备份 T0002\\pad\\b.sp：write: No space left on device';
  const { page, context } = await openPage({ PerformBackup: { folder: 'D:\\bk\\new_tdx_0203-0905', report } });
  await showTab(page, 'backup');
  await page.click('#backup button:text-is("保存备份")');
  await page.waitForFunction(() => document.getElementById('backup-log').textContent.startsWith('备份未完成'));
  assert.equal(await page.$eval('#backup-log', (e) => e.innerText), report);
  assert.equal(await page.$eval('#backup-log', (e) => e.classList.contains('success')), false);
  assert.equal(await page.isVisible('#view-backup-btn'), true);
  await page.click('#view-backup-btn');
  assert.deepEqual((await calls(page, 'OpenFolder')).map((c) => c.args), [['D:\\bk\\new_tdx_0203-0905']]);
  await context.close();
});

test('folder choosers: a chosen folder replaces the field, a cancel changes nothing', async () => {
  const { page, context } = await openPage({ SelectBackupFolder: '', SelectFolder: '/mnt/tdx' });
  await showTab(page, 'backup');
  await page.fill('#backup-path-input', 'kept');
  await page.click('#backup button:text-is("浏览...")');
  // The stand-in host's answer is handled in the task of the call itself.
  await page.waitForFunction(() => window.__host.calls.some((c) => c.name === 'SelectBackupFolder'));
  assert.equal(await page.inputValue('#backup-path-input'), 'kept');
  await showTab(page, 'restore');
  await page.click('#restore-target-input + button');
  await page.waitForFunction(() => document.getElementById('restore-target-input').value !== '');
  assert.equal(await page.inputValue('#restore-target-input'), '/mnt/tdx');
  assert.deepEqual((await calls(page, 'SelectFolder')).map((c) => c.args), [['选择要导入的目标版本通达信']]);
  await page.click('#restore-source-input + button');
  await page.waitForFunction(() => document.getElementById('restore-source-input').value !== '');
  assert.deepEqual((await calls(page, 'SelectFolder')).map((c) => c.args[0]),
    ['选择要导入的目标版本通达信', '选择助手备份目录或另一版本通达信']);
  await context.close();
});

test('restore: the checks before the call, the validation dialog, the confirmation, the report', async () => {
  const report = '恢复来源: /bk\n恢复目标: /tdx\n目标存档: /tdx/_存档.251014-1507\n已恢复 T0002/pad/\n恢复完成，共处理 1 项。';
  const { page, context } = await openPage({ PerformRestore: report });
  await showTab(page, 'restore');
  const restore = () => page.click('#restore button:text-is("立即恢复")');
  const log = () => text(page, '#restore-log');

  await restore();
  assert.equal(await log(), '错误: 请先选择恢复来源目录');
  await page.fill('#restore-source-input', '  /bk  ');
  await restore();
  assert.equal(await log(), '错误: 请先选择恢复目标目录');
  await page.fill('#restore-target-input', ' /tdx');
  await restore();
  assert.equal(await log(), '错误: 请至少选择一个恢复内容');
  assert.deepEqual(await calls(page, 'ValidateRestorePaths'), []);

  await page.click('#restore button:text-is("反选")');
  await page.click('#restore button:text-is("全不选")');
  await page.check('#restore-item-1');

  // A validation message opens the dialog with its line breaks and only a confirm button.
  await page.evaluate(() => { window.__answers.ValidateRestorePaths = '恢复失败：<br />所选的目标文件夹里没有找到通达信主程序！'; });
  await restore();
  await page.waitForSelector('#common-modal.show');
  assert.equal(await text(page, '#common-modal-title'), '提示');
  assert.equal(await page.$$eval('#common-modal-content br', (e) => e.length), 1);
  assert.equal(await page.isVisible('#common-modal-cancel'), false);
  await page.click('#common-modal-confirm');
  assert.deepEqual(await calls(page, 'PerformRestore'), []);

  // Cancelling the confirmation does nothing further.
  await page.evaluate(() => { window.__answers.ValidateRestorePaths = ''; });
  await restore();
  await page.waitForSelector('#common-modal.show');
  assert.equal(await text(page, '#common-modal-title'), '请再次确认');
  await page.click('#common-modal-cancel');
  assert.deepEqual(await calls(page, 'PerformRestore'), []);

  await restore();
  await page.waitForSelector('#common-modal.show');
  await page.click('#common-modal-confirm');
  await page.waitForFunction(() => document.getElementById('restore-log').textContent.startsWith('恢复来源'));
  assert.deepEqual((await calls(page, 'PerformRestore')).map((c) => c.args), [['/bk', '/tdx', ['../T0002/pad/']]]);
  assert.equal(await page.$eval('#restore-log', (e) => e.innerText), report);
  assert.equal(await page.inputValue('#restore-source-input'), '  /bk  ', 'the fields keep their text');
  await context.close();
});

test('restore: the path check gets the items; a running target Tdx is a question before the restore', async () => {
  const question = { tdxRunning: true, question: '目标位置的通达信正在运行：<br />/tdx/TdxW.exe<br />请先关闭该通达信' };
  const { page, context } = await openPage({ ValidateRestorePaths: '', PerformRestore: question });
  await showTab(page, 'restore');
  await page.fill('#restore-source-input', '/bk');
  await page.fill('#restore-target-input', '/tdx');
  await page.check('#restore-item-1');
  await page.check('#restore-item-35');
  const start = async () => {
    await page.click('#restore button:text-is("立即恢复")');
    await page.waitForSelector('#common-modal.show');
    await page.click('#common-modal-confirm');  // "请再次确认"
    await page.waitForFunction(() => document.getElementById('common-modal-title').textContent === '请先关闭通达信');
  };
  await start();
  assert.deepEqual((await calls(page, 'ValidateRestorePaths')).map((c) => c.args),
    [['/bk', '/tdx', ['../T0002/pad/', '../Borvant工具/']]]);
  assert.equal(await page.$$eval('#common-modal-content br', (e) => e.length), 2);
  assert.equal(await page.isVisible('#common-modal-cancel'), true);
  assert.equal(await text(page, '#restore-log'), '目标位置的通达信正在运行，等待确认...');
  await page.click('#common-modal-cancel');
  assert.equal(await text(page, '#restore-log'), '已取消恢复：目标位置的通达信正在运行，没有改动任何文件。');
  assert.equal(await page.isVisible('#restore-progress'), false);

  await start();
  await page.evaluate(() => { window.__answers.PerformRestore = '恢复来源: /bk\n恢复目标: /tdx'; });
  await page.click('#common-modal-confirm');
  await page.waitForFunction(() => document.getElementById('restore-log').textContent.startsWith('恢复来源'));
  assert.deepEqual((await calls(page, 'PerformRestore')).map((c) => c.args), [
    ['/bk', '/tdx', ['../T0002/pad/', '../Borvant工具/']],
    ['/bk', '/tdx', ['../T0002/pad/', '../Borvant工具/']],
    ['/bk', '/tdx', ['../T0002/pad/', '../Borvant工具/'], true],
  ]);
  await context.close();
});

test('restore: an unfinished backup is named in the confirmation, which then confirms it; the undo asks first', async () => {
  const warning = '数据来源是一个未完成的备份（备份被中断或停止，记录没有写完），其中的文件可能不全。<br />仍要从它恢复吗？';
  const preview = '数据来源：/bk<br />目标位置：/tdx<br />T0002/pad/：新增，2 个文件，10 B<br />合计：新增 1 项';
  const { page, context } = await openPage({ ValidateRestorePaths: '', CheckRestoreSource: warning,
    PreviewRestore: preview, PerformRestore: '恢复来源: /bk', UndoLastRestore: '撤销上次恢复: /tdx/_存档.x\n撤销完成' });
  await showTab(page, 'restore');
  await page.fill('#restore-source-input', '/bk');
  await page.fill('#restore-target-input', '/tdx');
  await page.check('#restore-item-1');
  await page.click('#restore button:text-is("立即恢复")');
  await page.waitForSelector('#common-modal.show');
  assert.match(await text(page, '#common-modal-content'), /^数据来源是一个未完成的备份/);
  assert.match(await text(page, '#common-modal-content'), /数据来源：\/bk目标位置：\/tdxT0002\/pad\/：新增，2 个文件，10 B合计：新增 1 项/);
  assert.deepEqual((await calls(page, 'PreviewRestore')).map((c) => c.args), [['/bk', '/tdx', ['../T0002/pad/']]]);
  await page.click('#common-modal-confirm');
  await page.waitForFunction(() => document.getElementById('restore-log').textContent.startsWith('恢复来源'));
  assert.deepEqual((await calls(page, 'PerformRestore')).map((c) => c.args), [['/bk', '/tdx', ['../T0002/pad/'], true]]);

  await page.click('#restore button:text-is("撤销上次恢复")');
  await page.waitForSelector('#common-modal.show');
  assert.equal((await calls(page, 'UndoLastRestore')).length, 0, 'nothing before the confirmation');
  await page.click('#common-modal-confirm');
  await page.waitForFunction(() => document.getElementById('restore-log').textContent.startsWith('撤销上次恢复'));
  assert.deepEqual((await calls(page, 'UndoLastRestore')).map((c) => c.args), [['/tdx']]);
  await context.close();
});

test('restore: a failed call shows its text plainly; the target button needs a target', async () => {
  const { page, context } = await openPage({ ValidateRestorePaths: '', PerformRestore: { error: '恢复失败：<br />x' } });
  await showTab(page, 'restore');
  await page.click('#restore button:text-is("打开目标位置")');
  await page.waitForSelector('#common-modal.show');
  assert.equal(await text(page, '#common-modal-content'), '请先选择目标位置');
  await page.click('#common-modal-confirm');
  await page.fill('#restore-source-input', '/bk');
  await page.fill('#restore-target-input', ' /tdx ');
  await page.check('#restore-item-5');
  await page.evaluate(() => executeRestore());
  assert.equal(await text(page, '#restore-log'), '恢复失败：<br />x');
  await page.click('#restore button:text-is("打开目标位置")');
  assert.deepEqual((await calls(page, 'OpenFolder')).map((c) => c.args), [['/tdx']]);
  await context.close();
});

// ---- the real App ---------------------------------------------------------------------

function layOut(root, tree) {
  for (const [rel, content] of Object.entries(tree)) {
    const full = path.join(root, rel);
    if (rel.endsWith('/')) mkdirSync(full, { recursive: true });
    else { mkdirSync(path.dirname(full), { recursive: true }); writeFileSync(full, content); }
  }
}

test('through the real App: a backup of a Tdx tree, then its restore into another Tdx', async () => {
  const root = mkdtempSync(path.join(tmpdir(), 'borvant-page-backup-'));
  layOut(root, {
    'new_tdx/TdxW.exe': 'MZ', 'new_tdx/T0002/pad/a.sp': 'pad', 'new_tdx/T0002/mark.dat': 'marks',
    'new_tdx/connect.cfg': 'cfg', 'new_tdx/Borvant工具/Borvant.exe': 'tool',
    'tdx_v7.66/TdxW.exe': 'MZ', 'tdx_v7.66/T0002/pad/old.sp': 'old', 'home/Desktop/': '',
  });
  const host = await startTestHost({
    env: { BORVANT_TOOL_FOLDER: path.join(root, 'new_tdx/Borvant工具'), HOME: path.join(root, 'home') },
  });
  try {
    const page = await host.openPage(browser);
    page.setDefaultTimeout(10000);
    await showTab(page, 'backup');
    await page.evaluate(() => {
      window.__progress = [];
      host.on('backup-progress', (f) => window.__progress.push(f));
    });
    await page.waitForFunction(() => document.getElementById('backup-path-input').value !== '');
    assert.equal(await page.inputValue('#backup-path-input'), path.join(root, 'home/Documents'));

    await page.click('#backup button:text-is("保存备份")');
    await page.waitForFunction(() => /^(已经|备份失败)/.test(document.getElementById('backup-log').textContent));
    const shown = await text(page, '#backup-log');
    const match = /^已经成功备份到: (.*new_tdx_\d{4}-\d{4})$/.exec(shown);
    assert.ok(match, shown);
    const folder = match[1];
    assert.equal(path.dirname(folder), path.join(root, 'home/Documents'));
    assert.deepEqual(readdirSync(folder).sort(), ['Borvant备份.txt', 'Borvant工具', 'T0002', 'connect.cfg']);
    assert.equal(readFileSync(path.join(folder, 'T0002/pad/a.sp'), 'utf8'), 'pad');
    const last = (await page.evaluate(() => window.__progress)).at(-1);
    assert.deepEqual(last, { filesDone: 4, filesTotal: 4, bytesDone: 15, bytesTotal: 15 });

    // The restore of that backup into the other Tdx, through the dialogs.
    await showTab(page, 'restore');
    await page.fill('#restore-source-input', folder);
    await page.fill('#restore-target-input', path.join(root, 'tdx_v7.66'));
    await page.check('#restore-item-1');
    await page.check('#restore-item-10');
    await page.click('#restore button:text-is("立即恢复")');
    await page.waitForSelector('#common-modal.show');
    await page.click('#common-modal-confirm');
    await page.waitForFunction(() => document.getElementById('restore-log').textContent.startsWith('恢复来源'));
    const lines = (await page.$eval('#restore-log', (e) => e.innerText)).split('\n');
    const target = path.join(root, 'tdx_v7.66');
    assert.equal(lines[0], '恢复来源: ' + folder);
    assert.equal(lines[1], '恢复目标: ' + target);
    assert.match(lines[2], /^目标存档: .*\/_存档\.\d{6}-\d{4}$/);
    assert.deepEqual(lines.slice(3, 7), ['已恢复 T0002/pad/', '跳过 T0002/tpool/：来源不存在',
      '恢复完成，共处理 1 项。', '已创建桌面快捷方式。']);
    // A line of the display-scaling step follows only on a screen of 192 DPI or more.
    assert.ok(lines.length === 7 || (lines.length === 8 && lines[7] === '检测到高清屏，已优化程序缩放注册表。'), lines.join('\n'));
    assert.deepEqual(readdirSync(path.join(target, 'T0002/pad')), ['a.sp']);
    const archive = lines[2].slice('目标存档: '.length);
    assert.equal(readFileSync(path.join(archive, 'T0002/pad/old.sp'), 'utf8'), 'old');
    assert.ok(existsSync(path.join(root, 'home/Desktop/tdx_v7.66.desktop')));
  } finally {
    await host.stop();
    rmSync(root, { recursive: true, force: true });
  }
});

test('through the real App: no nested backups, a restore that would delete its source, a running target Tdx', async () => {
  const root = mkdtempSync(path.join(tmpdir(), 'borvant-page-backup-'));
  const earlier = 'tdx/Borvant工具/备份/tdx_0101-0101/';
  layOut(root, {
    'tdx/TdxW.exe': 'MZ', 'tdx/T0002/pad/a.sp': 'a', 'tdx/Borvant工具/Borvant.exe': 'tool',
    [earlier + 'Borvant备份.txt']: 'mark', [earlier + 'Borvant工具/Borvant.exe']: 'old tool',
    [earlier + 'T0002/pad/a.sp']: 'backed-up a',
    'tdx2/T0002/pad/old.sp': 'old', 'home/Desktop/': '',
  });
  // Any program run under the name TdxW.exe stands for a running Tdx.
  copyFileSync('/bin/sleep', path.join(root, 'tdx2/TdxW.exe'));
  const host = await startTestHost({
    env: { BORVANT_TOOL_FOLDER: path.join(root, 'tdx/Borvant工具'), HOME: path.join(root, 'home') },
  });
  let tdx2;
  try {
    const page = await host.openPage(browser);
    page.setDefaultTimeout(10000);

    // A backup kept in the tool's folder does not carry the earlier one.
    await showTab(page, 'backup');
    await page.fill('#backup-path-input', path.join(root, 'tdx/Borvant工具/备份'));
    await page.click('#backup button:text-is("全不选")');
    await page.check('#backup-item-35');
    await page.click('#backup button:text-is("保存备份")');
    await page.waitForFunction(() => /^(已经|备份)/.test(document.getElementById('backup-log').textContent));
    const folder = /^已经成功备份到: (.*)$/.exec(await text(page, '#backup-log'))[1];
    assert.deepEqual(readdirSync(path.join(folder, 'Borvant工具', '备份')), []);

    // The earlier backup restored into the Tdx that holds it, with the tool folder chosen.
    const source = path.join(root, earlier);
    await showTab(page, 'restore');
    await page.fill('#restore-source-input', source);
    await page.fill('#restore-target-input', path.join(root, 'tdx'));
    await page.check('#restore-item-1');
    await page.check('#restore-item-35');
    await page.click('#restore button:text-is("立即恢复")');
    await page.waitForSelector('#common-modal.show');
    assert.equal(await text(page, '#common-modal-title'), '提示');
    assert.match(await text(page, '#common-modal-content'), /^数据来源与目标里的以下项目重叠，不能恢复：Borvant工具\/：数据来源就在目标的这一项之内/);
    await page.click('#common-modal-confirm');
    await assert.rejects(page.evaluate(([s, t]) => host.call('PerformRestore', s, t, ['../T0002/pad/', '../Borvant工具/'], true),
      [source, path.join(root, 'tdx')]), /拒绝恢复 Borvant工具\/：/);
    assert.equal(readFileSync(path.join(source, 'Borvant工具/Borvant.exe'), 'utf8'), 'old tool');
    assert.deepEqual(readdirSync(path.join(root, 'tdx')).filter((n) => n.startsWith('_存档')), []);

    // Into another Tdx that is running: the question first, the restore once it is closed.
    tdx2 = spawn(path.join(root, 'tdx2/TdxW.exe'), ['60'], { stdio: 'ignore' });
    await page.fill('#restore-target-input', path.join(root, 'tdx2'));
    await page.uncheck('#restore-item-35');
    await page.click('#restore button:text-is("立即恢复")');
    await page.waitForSelector('#common-modal.show');
    await page.click('#common-modal-confirm');
    await page.waitForFunction(() => document.getElementById('common-modal-title').textContent === '请先关闭通达信');
    assert.ok((await text(page, '#common-modal-content')).includes(path.join(root, 'tdx2', 'TdxW.exe')));
    assert.equal(readFileSync(path.join(root, 'tdx2/T0002/pad/old.sp'), 'utf8'), 'old', 'nothing touched yet');
    // 确定 while it still runs: the program looks again and asks again.
    await page.click('#common-modal-confirm');
    await page.waitForSelector('#common-modal.show');
    assert.equal(await text(page, '#common-modal-title'), '请先关闭通达信');
    assert.equal(readFileSync(path.join(root, 'tdx2/T0002/pad/old.sp'), 'utf8'), 'old', 'still nothing touched');
    tdx2.kill('SIGKILL');
    await page.click('#common-modal-confirm');
    await page.waitForFunction(() => document.getElementById('restore-log').textContent.startsWith('恢复来源'));
    const lines = (await page.$eval('#restore-log', (e) => e.innerText)).split('\n');
    assert.deepEqual(lines.slice(3, 5), ['已恢复 T0002/pad/', '恢复完成，共处理 1 项。']);
    assert.equal(readFileSync(path.join(root, 'tdx2/T0002/pad/a.sp'), 'utf8'), 'backed-up a');
  } finally {
    if (tdx2) tdx2.kill('SIGKILL');
    await host.stop();
    rmSync(root, { recursive: true, force: true });
  }
});
