import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, pagePath } from './browser.mjs';
import { product } from './test_host.mjs';

test('the page loads as one file without script errors and carries the product version', async () => {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto('file://' + pagePath);
    assert.equal(await page.evaluate(() => APP_VERSION), product.version);
    // The program serves this one file and nothing beside it: every script, style and panel
    // is in it.
    assert.deepEqual(await page.evaluate(() => ({
      external: [...document.querySelectorAll('script[src], link[href]')].map((e) => e.outerHTML),
      unexpanded: document.documentElement.innerHTML.match(/<!-- panel:[^>]*-->/g),
    })), { external: [], unexpanded: null });
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});
