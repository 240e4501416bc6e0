// The page frame with a stand-in host: tabs and the window size, web tabs and their
// addresses, the colour scheme, the log helper and the two dialogs.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './browser.mjs';
import { openPage as openPageWith, poll } from './open_page.mjs';
import { product } from './test_host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const SMALL = { width: 820, height: 525, isMaximized: false };

// The page with the stand-in host; every web address answers with a small page of its own,
// and each page load (not the bodiless probe of an address) is counted in `requests`.
const openPage = (options) => openPageWith(browser, options);

const calls = (page, name) => page.evaluate((n) => window.__host.calls.filter((c) => c.name === n), name);
const settings = (page) => page.evaluate(() => BORVANT_SETTINGS);

// Runs the tab's click handler to its end.
async function clickTab(page, target) {
  await page.evaluate((t) => onTabClick(document.querySelector(`#tab-bar .tab[data-target="${t}"]`)), target);
}

test('the window size follows the tab unless it is maximised or already large', async () => {
  const firstService = 'svc-market';
  const cases = [
    { name: 'maximised: never resized', state: { width: 820, height: 525, isMaximized: true }, tab: 'backup', expect: [] },
    { name: 'maximised, tools', state: { width: 1000, height: 600, isMaximized: true }, tab: 'tools', expect: [] },
    { name: 'wide enough: kept on tools', state: { width: 1240, height: 600, isMaximized: false }, tab: 'tools', expect: [] },
    { name: 'high enough: kept on a web tab', state: { width: 1000, height: 710, isMaximized: false }, tab: firstService, expect: [] },
    { name: 'in-between size: tools shrinks it', state: { width: 1000, height: 600, isMaximized: false }, tab: 'tools', expect: [[820, 525]] },
    { name: 'default size: backup enlarges it', state: SMALL, tab: 'backup', expect: [[1240, 710]] },
    { name: 'default size: restore enlarges it', state: SMALL, tab: 'restore', expect: [[1240, 710]] },
    { name: 'default size: a service tab enlarges it', state: SMALL, tab: firstService, expect: [[1240, 710]] },
    { name: 'in-between size: about enlarges it', state: { width: 1000, height: 600, isMaximized: false }, tab: 'about', expect: [[1240, 710]] },
    { name: 'default size: the AI chat enlarges it', state: SMALL, tab: 'doubao', expect: [[1240, 710]] },
  ];
  const { page, context } = await openPage();
  for (const c of cases) {
    await page.evaluate((state) => { window.__host.window = { ...state }; window.__host.calls.length = 0; }, c.state);
    await clickTab(page, c.tab);
    const sizes = (await calls(page, 'SetWindowSize')).map((call) => call.args);
    assert.deepEqual(sizes, c.expect, c.name);
    assert.equal((await calls(page, 'GetWindowState')).length, 1, c.name);
  }
  await context.close();
});

test('a window made large stays large when the user comes back to the tools tab', async () => {
  const { page, context } = await openPage();
  for (const target of ['backup', 'tools']) {
    await page.click(`#tab-bar .tab[data-target="${target}"]`);
    // The tab turns active once its window calls have been answered.
    await page.waitForSelector(`#tab-bar .tab.active[data-target="${target}"]`);
  }
  assert.deepEqual((await calls(page, 'SetWindowSize')).map((c) => c.args), [[1240, 710]]);
  await context.close();
});

test('a failing window call does not stop the tab from switching', async () => {
  const { page, context } = await openPage();
  await page.evaluate(() => { window.host.call = () => Promise.reject(new Error('no window')); });
  await clickTab(page, 'restore');
  assert.equal(await page.isVisible('#restore'), true);
  assert.equal(await page.isVisible('#tools'), false);
  await context.close();
});

test('web tabs carry f and bg; about adds ver and a fresh _t; the AI chat gets no parameters', async () => {
  const { page, context } = await openPage();
  const s = await settings(page);
  const service = s.serviceTabs[2];

  await clickTab(page, service.id);
  const serviceUrl = new URL(await page.getAttribute(`#webview-${service.id}`, 'src'));
  const base = new URL(service.urlBase);
  assert.equal(serviceUrl.origin + serviceUrl.pathname, base.origin + base.pathname);
  assert.equal(serviceUrl.searchParams.get('f'), 'borvant_lite');
  assert.equal(serviceUrl.searchParams.get('bg'), '000000');  // dark is the default scheme
  assert.equal(serviceUrl.searchParams.getAll('f').length, 1);

  const before = Date.now();
  await clickTab(page, 'about');
  const firstAbout = new URL(await page.getAttribute('#webview-about', 'src'));
  assert.equal(firstAbout.searchParams.get('ver'), product.version);
  assert.equal(firstAbout.searchParams.get('f'), 'borvant_lite');
  assert.ok(Number(firstAbout.searchParams.get('_t')) >= before);

  await clickTab(page, 'tools');
  await page.waitForFunction((t) => Date.now() > t, Number(firstAbout.searchParams.get('_t')));
  await clickTab(page, 'about');
  const secondAbout = new URL(await page.getAttribute('#webview-about', 'src'));
  assert.ok(Number(secondAbout.searchParams.get('_t')) > Number(firstAbout.searchParams.get('_t')),
    'the about page reloads on every visit');

  await clickTab(page, 'doubao');
  assert.equal(await page.getAttribute('#webview-doubao', 'src'), s.aiChatUrl);
  await context.close();
});

test('addresses that cannot be parsed are completed by text', async () => {
  const { page, context } = await openPage({ storedTheme: 'light' });
  const cases = [
    { target: 'svc-x', base: 'quote/list', expect: /^quote\/list\?f=borvant_lite&bg=FFFFFF$/ },
    { target: 'svc-x', base: 'quote?a=1', expect: /^quote\?a=1&f=borvant_lite&bg=FFFFFF$/ },
    { target: 'about', base: 'about-page', expect: /^about-page\?f=borvant_lite&bg=FFFFFF&ver=Lite\.26\.925&_t=\d+$/ },
    { target: 'doubao', fixed: 'chat page', expect: /^chat page$/ },
    { target: 'yuanbao', fixed: 'other chat', expect: /^other chat$/ },
  ];
  for (const c of cases) {
    const address = await page.evaluate((x) => buildTabAddress(x.target, x.base, x.fixed), c);
    assert.match(address, c.expect, JSON.stringify(c));
  }
  await context.close();
});

// The scheme set at load reaches the frames a moment later; a tab opened before that already
// carries the scheme and must not be loaded a second time by it.
test('a service tab keeps its page between visits, also when opened before the scheme reached the frames; a double click reloads it', async () => {
  const { page, context, requests } = await openPage({ clock: true });
  const service = (await settings(page)).serviceTabs[0];
  const count = () => requests.filter((u) => u.startsWith(new URL(service.urlBase).origin + new URL(service.urlBase).pathname)).length;
  const state = () => page.evaluate(() => document.getElementById('web-state').dataset.state);
  // Every load the page starts shows "loading" until the page has loaded, its request seen here.
  const loaded = () => page.waitForFunction(() => document.getElementById('web-state').dataset.state === 'ready');

  await clickTab(page, service.id);
  await loaded();
  assert.equal(count(), 1);
  await page.clock.runFor(1000);  // the scheme's update of the frames has run
  assert.equal(await state(), 'ready', 'the scheme set at load does not load the tab again');
  await loaded();
  assert.equal(count(), 1);

  await clickTab(page, 'backup');
  await clickTab(page, service.id);
  assert.equal(await state(), 'ready', 'no reload on return');
  assert.equal(count(), 1);

  await page.dblclick(`#tab-bar .tab[data-target="${service.id}"]`);
  await page.waitForFunction(() => /[?&]_t=\d+/.test(document.querySelector('#web-container iframe.active').getAttribute('src')));
  await loaded();
  assert.equal(count(), 2, 'the double click loads the page once more');
  await context.close();
});

test('scheme changes in a row load a shown web tab once, in the last scheme, and only when that differs', async () => {
  const { page, context, requests } = await openPage({ clock: true });
  const service = (await settings(page)).serviceTabs[0];
  const base = new URL(service.urlBase);
  const loadedSchemes = () => requests.filter((u) => u.startsWith(base.origin + base.pathname)).map((u) => new URL(u).searchParams.get('bg'));
  const loaded = () => page.waitForFunction(() => document.getElementById('web-state').dataset.state === 'ready');
  await clickTab(page, service.id);
  await loaded();
  const cases = [
    { modes: ['light', 'dark'], loads: ['000000'] },
    { modes: ['system', 'dark', 'light'], loads: ['000000', 'FFFFFF'] },
    { modes: ['dark', 'light'], loads: ['000000', 'FFFFFF'] },
  ];
  await page.emulateMedia({ colorScheme: 'dark' });
  for (const c of cases) {
    await page.evaluate((modes) => modes.forEach((m) => setSheme(m)), c.modes);
    await page.clock.runFor(1000);  // every change's update of the frames has run
    await loaded();
    assert.deepEqual(loadedSchemes(), c.loads, c.modes.join(' then '));
  }
  await context.close();
});

test('the AI chat is released on leaving, reloaded on return and untouched by a scheme change', async () => {
  const { page, context } = await openPage({ clock: true });
  const { aiChatUrl, serviceTabs } = await settings(page);
  const chat = () => page.getAttribute('#webview-doubao', 'src');

  await clickTab(page, 'doubao');
  assert.equal(await chat(), aiChatUrl);
  await page.evaluate(() => setSheme('light'));
  await page.clock.runFor(1000);  // the frames have followed the scheme
  assert.equal(await chat(), aiChatUrl, 'a scheme change leaves the shown chat alone');

  await clickTab(page, serviceTabs[0].id);
  assert.equal(await chat(), 'about:blank', 'leaving for another web tab releases it');
  await page.evaluate(() => setSheme('dark'));
  await page.clock.runFor(1000);
  assert.equal(await chat(), 'about:blank', 'a scheme change does not load the released chat');
  const service = new URL(await page.getAttribute(`#webview-${serviceTabs[0].id}`, 'src'));
  assert.equal(service.searchParams.get('bg'), '000000', 'service tabs follow the scheme');

  await clickTab(page, 'doubao');
  assert.equal(await chat(), aiChatUrl, 'coming back loads it anew');
  await clickTab(page, 'tools');
  assert.equal(await chat(), 'about:blank', 'leaving for a tool pane releases it too');
  await context.close();
});

test('the stored scheme is applied at load; anything but the three modes gives dark', async () => {
  const cases = [
    { stored: undefined, mode: 'dark', attribute: 'dark' },
    { stored: 'light', mode: 'light', attribute: 'light' },
    { stored: 'system', mode: 'system', attribute: null },
    { stored: 'dark', mode: 'dark', attribute: 'dark' },
    { stored: 'Light', mode: 'dark', attribute: 'dark' },
    { stored: 'blue', mode: 'dark', attribute: 'dark' },
    { stored: '', mode: 'dark', attribute: 'dark' },
  ];
  const { page, context, errors } = await openPage();
  for (const c of cases) {
    await page.evaluate((v) => {
      if (v === undefined) localStorage.removeItem('borvant_theme');
      else localStorage.setItem('borvant_theme', v);
    }, c.stored);
    await page.reload();
    await page.waitForFunction(() => document.readyState === 'complete');
    const name = `stored ${JSON.stringify(c.stored)}`;
    assert.equal(await page.getAttribute('html', 'data-theme'), c.attribute, name);
    assert.equal(await page.evaluate(() => localStorage.getItem('borvant_theme')), c.mode, name);
    assert.deepEqual(await page.$$eval('#sheme-btn-group .btn.active', (b) => b.map((x) => x.id)), [`btn-${c.mode}`], name);
    assert.deepEqual((await calls(page, 'setTheme')).map((x) => x.args[0]), [c.mode], name);
    assert.deepEqual(errors, [], name);
  }
  await context.close();
});

test('the theme parameter follows a forced scheme, else the system preference', async () => {
  const { page, context } = await openPage();
  const bg = () => page.evaluate(() => getThemeBg());
  await page.evaluate(() => setSheme('light'));
  assert.equal(await bg(), 'FFFFFF');
  await page.evaluate(() => setSheme('system'));
  await page.emulateMedia({ colorScheme: 'dark' });
  assert.equal(await bg(), '000000');
  await page.emulateMedia({ colorScheme: 'light' });
  assert.equal(await bg(), 'FFFFFF');
  await context.close();
});

test('the topmost switch asks the shell on every change and starts off', async () => {
  const { page, context } = await openPage();
  assert.equal(await page.isChecked('#topmost-switch'), false);
  await page.click('.switch-row');
  await page.click('.switch-row');
  assert.deepEqual((await calls(page, 'setAlwaysOnTop')).map((c) => c.args[0]), [true, false]);
  await context.close();
});

test('setLogText keeps the success style 10 s after the last success and clears it at once otherwise', async () => {
  const { page, context } = await openPage({ clock: true });
  await page.evaluate(() => {
    const area = document.createElement('div');
    area.className = 'log';
    area.id = 'probe-log';
    area.setAttribute('placeholder', '注：示例');
    document.body.appendChild(area);
  });
  const styled = () => page.evaluate(() => document.getElementById('probe-log').classList.contains('success'));
  const set = (text) => page.evaluate((t) => setLogText(document.getElementById('probe-log'), t), text);

  await set('备份成功');
  assert.equal(await styled(), true);
  assert.equal(await page.textContent('#probe-log'), '备份成功');
  await page.clock.runFor(9000);
  await set('恢复成功');  // restarts the 10 s
  await page.clock.runFor(9000);
  assert.equal(await styled(), true, 'the earlier timer was cancelled');
  await page.clock.runFor(1100);
  assert.equal(await styled(), false, '10 s after the last success');

  await set('字体设置成功');
  await set('错误: 未找到通达信');
  assert.equal(await styled(), false, 'a text without it clears the style at once');
  await page.clock.runFor(11000);
  assert.equal(await styled(), false);
  await set('<b>成功</b>');
  assert.equal(await page.textContent('#probe-log'), '<b>成功</b>', 'shown as plain text');
  await context.close();
});

test('the close dialog: outside click only dismisses; the buttons hide or quit', async () => {
  const { page, context } = await openPage();
  const shown = () => page.isVisible('#close-modal');
  await page.evaluate(() => window.__host.emit('show-close-dialog'));
  assert.equal(await shown(), true);
  assert.match(await page.textContent('#close-modal'), /确定要关闭窗口吗？\s*关闭后插件加速功能也会退出！/);
  await page.mouse.click(5, 5);
  assert.equal(await shown(), false);
  assert.deepEqual(await calls(page, 'HideWindow'), []);
  assert.deepEqual(await calls(page, 'QuitApp'), []);

  await page.evaluate(() => window.__host.emit('show-close-dialog'));
  await page.click('#close-modal .modal-box .modal-title');  // inside the box: stays
  assert.equal(await shown(), true);
  await page.click('text=放入系统托盘');
  assert.equal(await shown(), false);
  assert.equal((await calls(page, 'HideWindow')).length, 1);

  await page.evaluate(() => window.__host.emit('show-close-dialog'));
  await page.click('text=确认退出助手');
  assert.equal((await calls(page, 'QuitApp')).length, 1);
  await context.close();
});

test('Esc dismisses the close dialog, also when a web tab had the focus', async () => {
  const { page, context } = await openPage();
  for (const target of ['tools', (await settings(page)).serviceTabs[0].id]) {
    await clickTab(page, target);
    if (target !== 'tools') {
      await page.click('#web-container iframe.active', { position: { x: 200, y: 200 } });  // into the page
      await page.waitForFunction(() => document.activeElement && document.activeElement.tagName === 'IFRAME');
    }
    await page.evaluate(() => window.__host.emit('show-close-dialog', true));
    assert.equal(await page.isVisible('#close-modal'), true, target);
    await page.keyboard.press('Escape');
    assert.equal(await page.isVisible('#close-modal'), false, target);
  }
  assert.deepEqual(await calls(page, 'HideWindow'), []);
  assert.deepEqual(await calls(page, 'QuitApp'), []);
  await context.close();
});

test('the close dialog offers the tray only when the program has one', async () => {
  const { page, context } = await openPage();
  const cases = [
    { data: [true], offered: true },
    { data: [false], offered: false },
    { data: [], offered: true },  // a program that does not say: as before
  ];
  for (const c of cases) {
    await page.evaluate((data) => window.__host.emit('show-close-dialog', ...data), c.data);
    assert.equal(await page.isVisible('#close-modal-quit'), true, JSON.stringify(c.data));
    assert.equal(await page.isVisible('#close-modal-tray'), c.offered, JSON.stringify(c.data));
    await page.keyboard.press('Escape');
  }
  await context.close();
});

test('bringing the window back turns the topmost switch off without asking the shell again', async () => {
  const { page, context } = await openPage();
  await page.click('.switch-row');
  assert.equal(await page.isChecked('#topmost-switch'), true);
  await page.evaluate(() => window.__host.emit('window-restored'));
  assert.equal(await page.isChecked('#topmost-switch'), false);
  assert.deepEqual((await calls(page, 'setAlwaysOnTop')).map((c) => c.args[0]), [true]);
  await page.click('.switch-row');  // the next click turns it on again
  assert.deepEqual((await calls(page, 'setAlwaysOnTop')).map((c) => c.args[0]), [true, true]);
  await context.close();
});

test('the common dialog replaces its handlers on each call', async () => {
  const { page, context } = await openPage();
  await page.evaluate(() => {
    window.fired = [];
    const mark = (name) => () => window.fired.push(name);
    showCommonModal('一', '第一行<br>第二行', mark('confirm1'), mark('cancel1'));
    showCommonModal('二', '内容', mark('confirm2'));
  });
  assert.equal(await page.textContent('#common-modal-title'), '二');
  assert.equal(await page.isVisible('#common-modal-cancel'), true);
  await page.click('#common-modal-cancel');
  assert.equal(await page.isVisible('#common-modal'), false);
  assert.deepEqual(await page.evaluate(() => window.fired), [], 'no handler of the first call, no onCancel of the second');

  await page.evaluate(() => showCommonModal('三', 'a<br>b', () => window.fired.push('confirm3')));
  assert.equal(await page.$$eval('#common-modal-content br', (b) => b.length), 1, 'content is markup');
  await page.mouse.click(5, 5);
  assert.equal(await page.isVisible('#common-modal'), true, 'a click outside does nothing');
  await page.click('#common-modal-confirm');
  assert.deepEqual(await page.evaluate(() => window.fired), ['confirm3']);

  await page.evaluate(() => showCommonModal('<i>四</i>', '仅提示'));
  assert.equal(await page.textContent('#common-modal-title'), '<i>四</i>', 'the title is plain text');
  assert.equal(await page.isVisible('#common-modal-cancel'), false, 'without onConfirm there is no cancel');
  await page.click('#common-modal-confirm');
  assert.equal(await page.isVisible('#common-modal'), false);
  assert.deepEqual(await page.evaluate(() => window.fired), ['confirm3']);
  await context.close();
});

test('the load sequence primes the cookie frames and the tab bar holds every configured tab', async () => {
  const { page, context, requests, errors } = await openPage();
  const s = await settings(page);
  assert.deepEqual(
    await page.$$eval('.priming-frame', (f) => f.map((x) => x.getAttribute('src'))), s.cookiePriming);
  await poll(() => s.cookiePriming.every((address) => requests.includes(address)), 'a load of every cookie-priming address');
  const labels = await page.$$eval('#tab-bar .tab', (t) => t.map((x) => x.textContent));
  assert.deepEqual(labels, ['常用工具', '数据备份', '数据恢复', ...s.serviceTabs.map((x) => x.label), '关于', '豆包']);
  assert.equal(s.serviceTabs.length, 6);
  for (const tab of s.serviceTabs) {
    assert.equal(await page.$(`#${tab.id}`), null, `${tab.id} names no element of the page`);
    assert.match(tab.urlBase, /[?&]f=borvant_lite&bg=000000/);
  }
  assert.deepEqual(errors, []);
  await context.close();
});
