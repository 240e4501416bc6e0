// Starts Debian's Chromium headless for the page tests; no browser is downloaded.
import { chromium } from 'playwright-core';
import path from 'node:path';
import { buildFolder } from './test_host.mjs';

// The page as the program serves it: the build writes its scripts and panels inline.
export const pagePath = path.join(buildFolder, 'generated/frontend/index.html');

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
