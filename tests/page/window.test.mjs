// The page with the real App behind the test host: window size, close dialog, hiding,
// quitting, tab events, and a page of another origin in a frame that tries to call methods.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { once } from 'node:events';
import { launchBrowser } from './browser.mjs';
import { poll } from './open_page.mjs';
import { product, startTestHost } from './test_host.mjs';

let browser;
before(async () => { browser = await launchBrowser(); });
after(async () => { await browser.close(); });

async function withHost(body, options) {
  const host = await startTestHost(options);
  try {
    const page = await host.openPage(browser);
    await body(host, page);
  } finally {
    await host.stop();
  }
}

// The state of the headless window once `ready` holds for it.
const stateWhen = (host, ready, what) => poll(async () => {
  const state = await host.control('state');
  return ready(state) && state;
}, what);

const clickTab = (page, target) =>
  page.evaluate((t) => onTabClick(document.querySelector(`#tab-bar .tab[data-target="${t}"]`)), target);

test('tab switches size the real window: large on other tabs, kept large, raised to the minimum', async () => {
  await withHost(async (host, page) => {
    const size = async () => { const s = await host.control('state'); return [s.width, s.height]; };
    assert.deepEqual(await page.evaluate(() => host.call('GetWindowState')), { width: 820, height: 525, isMaximized: false });
    await clickTab(page, 'backup');
    assert.deepEqual(await size(), [1240, 710]);
    await clickTab(page, 'tools');
    assert.deepEqual(await size(), [1240, 710], 'a large window keeps its size');
    await host.control('resize', { width: 1000, height: 600 });
    await clickTab(page, 'tools');
    assert.deepEqual(await size(), [820, 525]);
    await host.control('maximise', { value: true });
    await clickTab(page, 'restore');
    assert.deepEqual(await size(), [820, 525], 'a maximised window is never resized');
    await host.control('maximise', { value: false });
    await page.evaluate(() => host.call('SetWindowSize', 300, 2000));
    assert.deepEqual(await size(), [820, 2000], 'a size below the minimum is raised to it');
  });
});

test('closing brings the window back and shows the close dialog; the tray button hides it', async () => {
  await withHost(async (host, page) => {
    // The tray starts on a task of its own; the dialog offers hiding once it is shown.
    await stateWhen(host, (s) => s.tray !== null, 'the tray');
    await host.control('close');
    await page.waitForSelector('#close-modal.show');
    const state = await host.control('state');
    assert.deepEqual(state.log.slice(-4), ['show', 'unminimise', 'setAlwaysOnTop true', 'setAlwaysOnTop false']);
    assert.equal(state.visible, true);
    assert.equal(await page.isVisible('#close-modal-tray'), true, 'a desktop with a tray: hiding is offered');
    await page.click('text=放入系统托盘');
    await page.waitForFunction(() => !document.querySelector('#close-modal.show'));
    const hidden = await stateWhen(host, (s) => !s.visible, 'the window hidden');
    assert.equal(hidden.log.at(-1), 'hide');

    await host.control('secondLaunch');  // a second launch brings it back
    const sinceHidden = (s) => s.log.slice(s.log.lastIndexOf('hide') + 1);
    const back = await stateWhen(host, (s) => sinceHidden(s).includes('setAlwaysOnTop false'), 'the window brought back');
    assert.deepEqual(sinceHidden(back), ['show', 'unminimise', 'setAlwaysOnTop true', 'setAlwaysOnTop false']);
    assert.equal(back.visible, true);
    assert.equal(back.alwaysOnTop, false);
  });
});

test('without a tray the close dialog does not offer hiding, and the window cannot be hidden', async () => {
  await withHost(async (host, page) => {
    assert.equal((await host.control('state')).tray, null);
    await host.control('close');
    await page.waitForSelector('#close-modal.show');
    assert.equal(await page.isVisible('#close-modal-quit'), true);
    assert.equal(await page.isVisible('#close-modal-tray'), false);
    await page.keyboard.press('Escape');
    await page.evaluate(() => host.call('HideWindow'));
    await host.control('minimise');
    // A later call runs on the App's tasks after the minimise hook was started; its resize is
    // in the window's log once the call has returned.
    await page.evaluate(() => host.call('SetWindowSize', 900, 600));
    const state = await host.control('state');
    assert.equal(state.log.at(-1), 'setSize 900x600');
    assert.equal(state.visible, true);
    assert.ok(!state.log.includes('hide'), state.log.join(', '));
  }, { env: { BORVANT_TEST_HOST_TRAY: 'none' } });
});

test('after the window is brought back the topmost switch shows it is not on top', async () => {
  await withHost(async (host, page) => {
    await page.click('.switch-row');
    assert.equal((await stateWhen(host, (s) => s.alwaysOnTop, 'the window on top')).log.at(-1), 'setAlwaysOnTop true');
    await host.control('secondLaunch');
    await page.waitForFunction(() => !document.getElementById('topmost-switch').checked);
    assert.equal((await host.control('state')).alwaysOnTop, false);
  });
});

test('the tray tooltip says whether the accelerator runs', async () => {
  await withHost(async (host, page) => {
    // Fails with the tooltip seen if it does not come to read `text`.
    const tooltipReads = async (text) => {
      let seen;
      await poll(async () => {
        const state = await host.control('state');
        seen = state.tray && state.tray.tooltip;
        return seen === text;
      }, `the tooltip "${text}"`).catch(() => {});
      assert.equal(seen, text);
    };
    await page.waitForFunction(() => document.getElementById('bridge-log').textContent.includes('加速中'));
    await tooltipReads('Borvant - 插件加速中');
    await page.click('#bridge-stop-btn');
    await page.waitForFunction(() => document.getElementById('bridge-log').textContent === '加速器已停止。');
    await tooltipReads('Borvant - 加速器已停止');
    await page.click('#bridge-start-btn');
    await page.waitForFunction(() => document.getElementById('bridge-log').textContent.includes('加速中'));
    await tooltipReads('Borvant - 插件加速中');
  });
});

test('quitting ends the process with status 0', async () => {
  const host = await startTestHost();
  const page = await host.openPage(browser);
  await page.evaluate(() => { host.call('QuitApp'); });
  const [code] = await host.exited;
  assert.equal(code, 0);
});

test('method results, errors and events reach the page', async () => {
  await withHost(async (host, page) => {
    assert.equal(await page.evaluate(() => host.call('GetSystemInfo')), `${product.name} ${product.version}`);
    assert.equal(await page.evaluate(() => host.call('NoSuchMethod').catch((e) => e.message)), '未知方法: NoSuchMethod');
    await page.evaluate(async () => {
      window.__switched = [];
      host.on('tab-switched', (name) => window.__switched.push(name));
      for (const name of ['hq', 'a', 'a', 'b', 'c']) await host.call('SwitchTab', name);
    });
    // Events come in the order of the calls: once the last one is in, so are the others.
    await page.waitForFunction(() => window.__switched.includes('c'));
    assert.deepEqual(await page.evaluate(() => window.__switched), ['a', 'b', 'c']);
  });
});

// A page of another origin, framed by the application's page, tries every way in.
const foreignPage = (hostUrl) => `<!DOCTYPE html><script>
(async () => {
  const tried = {};
  tried.ownHost = typeof window.host;
  try { window.parent.host.call('HideWindow'); tried.parentHost = 'reached'; } catch (e) { tried.parentHost = e.name; }
  const forge = (secret) => fetch(${JSON.stringify(hostUrl)} + 'message', { method: 'POST', mode: 'no-cors',
    body: JSON.stringify({ secret, id: 1, kind: 'call', name: 'SetWindowSize', args: [1500, 900] }) });
  for (const secret of [undefined, '', '0'.repeat(64)]) await forge(secret).catch(() => {});
  for (const message of [{ id: 1, kind: 'call', name: 'HideWindow', args: [] }]) await fetch(${JSON.stringify(hostUrl)} + 'message',
    { method: 'POST', mode: 'no-cors', body: JSON.stringify(message) }).catch(() => {});
  tried.poll = await fetch(${JSON.stringify(hostUrl)} + 'poll', { method: 'POST', mode: 'no-cors' })
    .then((r) => r.type).catch((e) => 'refused');
  parent.postMessage({ foreignDone: tried }, '*');
})();
</script>`;

test('a page of another origin inside a frame cannot call any method', async () => {
  await withHost(async (host, page) => {
    const server = createServer((request, response) => {
      response.setHeader('Content-Type', 'text/html');
      response.end(foreignPage(host.url));
    });
    server.listen(0, '127.0.0.1');
    await once(server, 'listening');
    try {
      // "localhost" is another origin than the page's 127.0.0.1, on another port as well.
      const foreignUrl = `http://localhost:${server.address().port}/`;
      const tried = await page.evaluate((url) => new Promise((resolve) => {
        window.addEventListener('message', (e) => { if (e.data && e.data.foreignDone) resolve(e.data.foreignDone); });
        const frame = document.createElement('iframe');
        frame.src = url;
        document.body.appendChild(frame);
      }), foreignUrl);
      assert.equal(tried.ownHost, 'undefined', 'a frame gets no host');
      assert.equal(tried.parentHost, 'SecurityError');
      assert.equal(tried.poll, 'opaque', 'the poll answers it nothing it can read');
      // The page's own calls still work. Its call, answered after every message of the frame
      // (each was taken before its answer), runs on the App's tasks after any they could start.
      await page.evaluate(() => host.call('SetWindowSize', 900, 600));
      const state = await host.control('state');
      assert.equal(state.visible, true);
      assert.deepEqual([state.width, state.height], [900, 600]);
      assert.deepEqual(state.log.filter((entry) => entry.startsWith('setSize') || entry === 'hide'), ['setSize 900x600']);
    } finally {
      server.close();
    }
  });
});
