#!/usr/bin/env node
// Takes screenshots of the page with the sample data in Debian's Chromium: the three
// languages at 1920x1080 (picker and wallpaper mode) and narrow windows. Each page
// plays at speed 4 in a tiny window first, so history dust has gathered.
//   node tools/shoot-page.js [out-dir]          (default /tmp/emberglow-shots)
//   node tools/shoot-page.js --readme           also writes docs/screenshot-page.png
'use strict';
const fs = require('fs');
const path = require('path');
const { chromium } = require('playwright-core');
const { create_web_server } = require('./serve-web.js');
const { cached_sample_data } = require('./sample-data.js');

const REPO = path.resolve(__dirname, '..');
const ARGS = ['--no-sandbox', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu-compositing'];

const SHOTS = [
  { name: 'en-1920', lang: 'en', size: [1920, 1080] },
  { name: 'zh-cn-1920', lang: 'zh-cn', size: [1920, 1080] },
  { name: 'zh-tw-1920', lang: 'zh-tw', size: [1920, 1080] },
  { name: 'en-wall-1920', lang: 'en', size: [1920, 1080], wall: true },
  { name: 'en-narrow-420', lang: 'en', size: [420, 860] },
  { name: 'en-narrow-hidden-420', lang: 'en', size: [420, 860], hide: true },
  { name: 'zh-tw-760', lang: 'zh-tw', size: [760, 900] },
];

async function shoot(browser, base, shot, out, playMs) {
  const context = await browser.newContext({ viewport: { width: 96, height: 54 } });
  // A fixed evening on the clock and a fixed deal of rounds; play runs in real time.
  await context.clock.setFixedTime(new Date(2025, 5, 14, 21, 42, 0));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.addInitScript(() => {
    let s = 7;
    Math.random = () => { s = (s * 16807) % 2147483647; return (s - 1) / 2147483646; };
    const raf = window.requestAnimationFrame.bind(window);
    window.__frames = 0;
    window.requestAnimationFrame = (cb) => raf((t) => { window.__frames++; cb(t); });
  });
  await page.goto(`${base}/${shot.lang}/wall${shot.wall ? '?ui=0&s=4' : '?s=4'}`);
  await page.waitForFunction(() => document.getElementById('pline').children.length > 0);
  // Rounds of play in a tiny window, where the software renderer is quick.
  await page.waitForTimeout(playMs);
  await page.setViewportSize({ width: shot.size[0], height: shot.size[1] });
  if (shot.hide) await page.click('#pkHide');
  const n = await page.evaluate(() => window.__frames);
  await page.waitForFunction((k) => window.__frames >= k + 3, n, { timeout: 120000 });
  await page.evaluate(() => document.fonts.ready);
  const file = path.join(out, shot.name + '.png');
  await page.screenshot({ path: file, timeout: 120000 });
  await context.close();
  if (errors.length) throw new Error(`${shot.name}: ${errors.join('; ')}`);
  return file;
}

async function main() {
  const readme = process.argv.includes('--readme');
  const out = process.argv.slice(2).find((a) => !a.startsWith('--')) || '/tmp/emberglow-shots';
  fs.mkdirSync(out, { recursive: true });
  const data = cached_sample_data(path.join(REPO, '.cache', 'sample-data'));
  const server = create_web_server({ dist: path.join(REPO, 'dist'), data });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  try {
    const only = process.env.EG_SHOT;
    const playMs = Number(process.env.EG_PLAY_MS || 45000);
    for (const shot of SHOTS.filter((s) => !only || s.name === only)) console.log(await shoot(browser, base, shot, out, playMs));
    if (readme) fs.copyFileSync(path.join(out, 'en-1920.png'), path.join(REPO, 'docs', 'screenshot-page.png'));
  } finally {
    await browser.close();
    server.close();
    server.closeAllConnections();
  }
}

main().catch((e) => { console.error(e); process.exit(1); });
