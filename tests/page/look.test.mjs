// The page as a user sees it, in both schemes: the panels' indents, the contrast of every
// text, and web tabs: transparent frames, and the tab's own loading and failure states.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser } from './browser.mjs';
import { openPage as openPageWith, poll } from './open_page.mjs';
import { decodePng } from './pixels.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

const SCHEMES = [
  { mode: 'light', bg: 'FFFFFF', pageBackground: [248, 249, 250] },
  { mode: 'dark', bg: '000000', pageBackground: [18, 18, 18] },
];

// The page with the stand-in host at the large window size. `web` answers the web
// addresses: a function of the route, or by default a page that paints no background.
const openPage = ({ web } = {}) => openPageWith(browser, {
  web, viewport: { width: 1240, height: 680 }, windowState: { width: 1240, height: 710, isMaximized: false },
});

const clickTab = (page, target) =>
  page.evaluate((t) => onTabClick(document.querySelector(`#tab-bar .tab[data-target="${t}"]`)), target);
const webState = (page, state) =>
  page.waitForFunction((s) => document.getElementById('web-state').dataset.state === s, state);
// The scheme set, and every web frame's address in it (the frames follow a moment later).
const setScheme = async (page, mode) => {
  await page.evaluate((m) => setSheme(m), mode);
  await page.waitForFunction((bg) => [...document.querySelectorAll('#web-container iframe')].every((frame) => {
    const address = frame.getAttribute('src') || '';
    return !/[?&]bg=/.test(address) || new URL(address).searchParams.get('bg') === bg;
  }), SCHEMES.find((s) => s.mode === mode).bg);
};

test('in every box of the tools tab the right panel sits 24 px from the left one', async () => {
  const { page, context } = await openPage();
  const gaps = await page.$$eval('#tools .box', (boxes) => boxes.map((box) => {
    const [left, right] = box.querySelectorAll(':scope > .panel');
    return {
      box: box.id,
      title: right.querySelector('.panel-title').textContent,
      gap: right.getBoundingClientRect().left - left.getBoundingClientRect().right,
    };
  }));
  assert.deepEqual(gaps, [
    { box: 'box-fonts', title: '下载字体', gap: 24 },
    { box: 'box-data', title: '操作通达信', gap: 24 },
    { box: 'box-bridge', title: '配色&界面', gap: 24 },
  ]);
  await context.close();
});

// In the page: every visible text (and log placeholder) whose contrast with the background
// behind it is below 4.5:1.
function lowContrastTexts(scope) {
  const parse = (text) => (text.match(/[\d.]+/g) || []).map(Number);
  const luminance = ([r, g, b]) => {
    const f = (c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; };
    return 0.2126 * f(r) + 0.7152 * f(g) + 0.0722 * f(b);
  };
  const ratio = (a, b) => {
    const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  const background = (element) => {
    for (let e = element; e; e = e.parentElement) {
      const c = parse(getComputedStyle(e).backgroundColor);
      if (c.length === 3 || c[3] >= 0.5) return c.slice(0, 3);
    }
    return [255, 255, 255];
  };
  const found = [];
  const check = (element, text, style) => {
    const fg = parse(style.color);
    const bg = background(element);
    const value = ratio(fg.slice(0, 3), bg);
    if (value < 4.5) found.push(`${text.trim().slice(0, 12)}: ${style.color} on rgb(${bg}) ${value.toFixed(2)}`);
  };
  for (const root of document.querySelectorAll(scope)) {
    for (const element of [root, ...root.querySelectorAll('*')]) {
      if (!element.getClientRects().length || element.closest(':disabled')) continue;
      const style = getComputedStyle(element);
      if (style.visibility === 'hidden') continue;
      const own = [...element.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('');
      if (own.trim()) check(element, own, style);
      if (element.classList.contains('log') && !element.textContent) {
        check(element, element.getAttribute('placeholder') || '', getComputedStyle(element, '::before'));
      }
      if (element.matches('input[placeholder]') && !element.value) {
        check(element, element.placeholder, getComputedStyle(element, '::placeholder'));
      }
    }
  }
  return found;
}

test('every text reads at 4.5:1 or more in both schemes, hovered, active and styled', async () => {
  const { page, context } = await openPage({ web: (route) => route.abort('internetdisconnected') });
  for (const { mode } of SCHEMES) {
    await setScheme(page, mode);
    const low = async (scope, what) => {
      assert.deepEqual(await page.evaluate(lowContrastTexts, scope), [], `${mode}: ${what}`);
    };
    await clickTab(page, 'tools');
    await page.evaluate(() => setLogText(document.getElementById('font-log'), ''));
    await page.evaluate(() => setLogText(document.getElementById('download-log'), '字体设置成功'));
    await low('#tab-bar, #tools', 'the tools tab, an empty log and a success text');
    await page.hover('#tab-bar .tab[data-target="backup"]');
    await low('#tab-bar .tab[data-target="backup"]', 'a hovered tab');
    await page.hover('#btn-light');
    await low('#scheme-panel', 'a hovered button beside the active one');
    await page.evaluate(() => document.getElementById('bridge-start-btn').classList.add('active'));
    await low('#bridge-panel', 'the filled accent button');

    for (const target of ['backup', 'restore']) {
      await clickTab(page, target);
      await page.mouse.move(0, 600);
      await low(`#tab-bar, #${target}`, `the ${target} tab`);
    }
    const service = await page.evaluate(() => BORVANT_SETTINGS.serviceTabs[0].id);
    await clickTab(page, service);
    await webState(page, 'failed');
    await low('#web-container', 'a web tab that could not load');

    await page.evaluate(() => window.__host.emit('show-close-dialog', true));
    await low('#close-modal', 'the close dialog');
    await page.keyboard.press('Escape');
    await page.evaluate(() => showCommonModal('提示', '确定吗？', () => {}));
    await low('#common-modal', 'the common dialog');
    await page.click('#common-modal-cancel');
  }
  await context.close();
});

test('a web page that paints no background shows the scheme behind it, not a white backdrop', async () => {
  const { page, context } = await openPage();
  const service = await page.evaluate(() => BORVANT_SETTINGS.serviceTabs[0].id);
  await clickTab(page, service);
  await webState(page, 'ready');
  for (const { mode, pageBackground } of SCHEMES) {
    await setScheme(page, mode);
    await webState(page, 'ready');
    const box = await (await page.$(`#webview-${service}`)).boundingBox();
    // The frame's new page is painted some frames after its load: the check looks until it
    // sees the scheme behind it, and fails with what it saw last. Far from the page's one line of text.
    let seen;
    await poll(async () => {
      const shot = decodePng(await page.screenshot({ clip: box }));
      seen = [shot.at(shot.width - 20, shot.height - 20), shot.at(Math.floor(shot.width / 2), shot.height - 40)];
      return seen.every((pixel) => pixel.join() === pageBackground.join());
    }, `${mode}: the scheme behind the frame`).catch(() => {});
    assert.deepEqual(seen, [pageBackground, pageBackground], mode);
  }
  await context.close();
});

// Navigations of frames wait for `release`; the HEAD probe of an address is answered at once.
function heldWeb() {
  const held = [];
  let failing = false;
  const handler = (route) => {
    const request = route.request();
    if (failing) return route.abort('internetdisconnected');
    const answer = () => route.fulfill({ contentType: 'text/html', body: '<html><body>web tab</body></html>' });
    if (request.method() === 'HEAD' || !request.isNavigationRequest() || request.url().includes('/prime')) return answer();
    held.push(answer);
  };
  return {
    handler,
    release: () => held.splice(0).forEach((answer) => answer()),
    fail: (value) => { failing = value; },
    waitingCount: () => held.length,
  };
}

test('a web tab shows its own state while loading, its failure without network, and reloads on a double click', async () => {
  const web = heldWeb();
  const { page, context, errors } = await openPage({ web: web.handler });
  const service = await page.evaluate(() => BORVANT_SETTINGS.serviceTabs[1].id);
  const state = () => page.evaluate(() => ({
    state: document.getElementById('web-state').dataset.state,
    text: document.getElementById('web-state').innerText.replace(/\s+/g, ' ').trim(),
    frameVisible: getComputedStyle(document.querySelector('#web-container iframe.active')).visibility,
  }));

  for (const { mode } of SCHEMES) {
    await setScheme(page, mode);
    await clickTab(page, service);
    await page.waitForFunction(() => document.getElementById('web-state').dataset.state !== 'ready');
    assert.deepEqual(await state(), { state: 'loading', text: '正在加载... 双击标签可重新加载', frameVisible: 'visible' }, mode);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('web-state')).color),
      await page.evaluate(() => getComputedStyle(document.body).color), `${mode}: the state is in the scheme's text colour`);
    web.release();
    await webState(page, 'ready');
    assert.equal(await page.isVisible('#web-state'), false, `${mode}: a loaded page hides the state`);
    await clickTab(page, 'tools');
  }

  // Each tab has its own state: a tab still loading does not take over the state of one shown.
  const other = await page.evaluate(() => BORVANT_SETTINGS.serviceTabs[2].id);
  await clickTab(page, other);
  assert.equal((await state()).state, 'loading');
  await clickTab(page, service);
  assert.equal((await state()).state, 'ready');
  web.release();

  web.fail(true);
  await page.dblclick(`#tab-bar .tab[data-target="${service}"]`);
  await webState(page, 'failed');
  assert.deepEqual(await state(), { state: 'failed', text: '页面加载失败，请检查网络连接 双击标签可重新加载', frameVisible: 'hidden' });

  web.fail(false);
  await page.dblclick(`#tab-bar .tab[data-target="${service}"]`);
  await webState(page, 'loading');
  web.release();
  await webState(page, 'ready');
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('#web-container iframe.active')).visibility), 'visible');

  // The reload marked the address with _t; coming back to the tab does not load it again.
  await clickTab(page, 'tools');
  await clickTab(page, service);
  assert.equal((await state()).state, 'ready');
  assert.equal(web.waitingCount(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});
