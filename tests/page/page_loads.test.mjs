import { test } from 'node:test';
import assert from 'node:assert/strict';
import { launchBrowser, pagePath } from './browser.mjs';

test('the page loads without script errors and carries the product version', async () => {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto('file://' + pagePath);
    assert.equal(await page.evaluate(() => APP_VERSION), 'Lite.26.925');
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});
