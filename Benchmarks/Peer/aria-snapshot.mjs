// The peer's side of PageReadBenchmark: Playwright's ariaSnapshot of the body, on pages the
// benchmark serves, in a headless browser of the same program as the benchmark's, which Playwright
// starts over its own DevTools pipe (the benchmark's browser listens on no port), each in a tab of
// its own with a 1280×720 viewport. One warm-up, then `repetitions` timed snapshots.
//
//   node aria-snapshot.mjs <playwright-core folder> <Chromium program> <repetitions> <url>…
//
// Prints one JSON line per page: {"url", "ms": [each snapshot's milliseconds], "bytes"}.
import { createRequire } from 'node:module';
import path from 'node:path';

const [folder, executablePath, repetitionsText, ...urls] = process.argv.slice(2);
const require = createRequire(path.join(folder, 'node_modules', 'index.js'));
const { chromium } = require('playwright-core');

const browser = await chromium.launch({ executablePath, headless: true });
const context = await browser.newContext();
for (const url of urls) {
  const page = await context.newPage();
  await page.setViewportSize({ width: 1280, height: 720 });
  await page.goto(url, { waitUntil: 'load' });
  const body = page.locator('body');
  let snapshot = await body.ariaSnapshot();
  const ms = [];
  for (let i = 0; i < Number(repetitionsText); i++) {
    const started = performance.now();
    snapshot = await body.ariaSnapshot();
    ms.push(performance.now() - started);
  }
  console.log(JSON.stringify({ url, ms, bytes: Buffer.byteLength(snapshot, 'utf8') }));
  await page.close();
}
// Its own browser quits with it.
await browser.close();
