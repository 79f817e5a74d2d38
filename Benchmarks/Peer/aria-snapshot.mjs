// The peer's side of PageReadBenchmark: Playwright's ariaSnapshot of the body, on pages the
// benchmark serves, in the benchmark's own Chromium (reached over its DevTools address), each in a
// tab of its own with a 1280×720 viewport. One warm-up, then `repetitions` timed snapshots.
//
//   node aria-snapshot.mjs <playwright-core folder> <DevTools WebSocket address> <repetitions> <url>…
//
// Prints one JSON line per page: {"url", "ms": [each snapshot's milliseconds], "bytes"}.
import { createRequire } from 'node:module';
import path from 'node:path';

const [folder, endpoint, repetitionsText, ...urls] = process.argv.slice(2);
const require = createRequire(path.join(folder, 'node_modules', 'index.js'));
const { chromium } = require('playwright-core');

const browser = await chromium.connectOverCDP(endpoint);
const context = browser.contexts()[0] ?? (await browser.newContext());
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
// Leaves the benchmark's browser running: only the connection ends.
await browser.close();
