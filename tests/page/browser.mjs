// Starts Debian's Chromium headless for the page tests; no browser is downloaded.
import { chromium } from 'playwright-core';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

export const pagePath = fileURLToPath(new URL('../../frontend/index.html', import.meta.url));
export const pageSource = () => readFileSync(pagePath, 'utf8');

export async function launchBrowser() {
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}
