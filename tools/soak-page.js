#!/usr/bin/env node
// Soak run of the page's JavaScript heap (prints figures; exits 1 when the heap
// grows): the wallpaper page in wallpaper mode inside the same stand-in for the
// program as tools/bench-page.js, in Debian's Chromium, at speed 255 with the
// page's clock run 40 times faster, for thousands of rounds. Every 100 rounds
// it collects garbage and samples the heap in use. The program's own web
// engine gives a page no heap figure, hence this browser.
//   node tools/soak-page.js [--rounds 2000]
'use strict';
const path = require('path');
const { chromium } = require('playwright-core');
const { create_web_server } = require('./serve-web.js');
const { cached_sample_data } = require('./sample-data.js');
const { ARGS, instrument } = require('./bench-page.js');

const REPO = path.resolve(__dirname, '..');
const RATE = 40;

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && process.argv[i + 1] ? process.argv[i + 1] : fallback;
}

// Before the page: a faster clock for frames and timers of the page, and a
// count of the rounds that started (each paints a plate line without a result).
function hurryAndCount(rate) {
  const realNow = performance.now.bind(performance);
  const start = realNow();
  const pageClock = (t) => start + (t - start) * rate;
  performance.now = () => pageClock(realNow());
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((t) => cb(pageClock(t)));
  window.__rounds = 0;
  document.addEventListener('DOMContentLoaded', () => {
    const line = document.getElementById('pline');
    new MutationObserver(() => { if (!line.querySelector('.w, .l')) window.__rounds++; })
      .observe(line, { childList: true });
  });
}

function slope(samples) {
  const n = samples.length;
  const sx = samples.reduce((a, s) => a + s.rounds, 0), sy = samples.reduce((a, s) => a + s.mib, 0);
  const sxx = samples.reduce((a, s) => a + s.rounds * s.rounds, 0);
  const sxy = samples.reduce((a, s) => a + s.rounds * s.mib, 0);
  const d = n * sxx - sx * sx;
  return d === 0 ? 0 : (1000 * (n * sxy - sx * sy)) / d;
}

async function main() {
  const target = Math.max(300, Number(option('--rounds', '2000')));
  const data = cached_sample_data(path.join(REPO, '.cache', 'sample-data'));
  const index = require(path.join(data, 'index.json'));
  const pro = index.pros[0];
  const map = Object.keys(pro.maps)[0];
  const server = create_web_server({ dist: path.join(REPO, 'dist'), data });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  let failed = false;
  try {
    const context = await browser.newContext({ viewport: { width: 320, height: 200 } });
    const page = await context.newPage();
    await page.addInitScript(instrument);
    await page.addInitScript(hurryAndCount, RATE);
    await page.addInitScript(([sid, m]) => { window.EG_INIT = { m, p: sid, paused: false, s: 2, ui: false }; }, [pro.sid, map]);
    await page.goto(base + '/en/wall.html');
    await page.waitForFunction(() => window.__listeners['wall:set']);
    await page.evaluate(([sid, m]) => window.__emit('wall:set', { map: m, sid, speed: 255 }), [pro.sid, map]);
    const cdp = await context.newCDPSession(page);
    console.log(`page soak in Chromium: ${target} rounds at speed 255, page clock x${RATE}`);
    console.log('  rounds  JS heap used MiB (after a collection)');
    const samples = [];
    const started = Date.now();
    let next = 100, last = -1, stalled = 0;
    while (next <= target && stalled < 120) {
      await page.waitForTimeout(1000);
      const rounds = await page.evaluate(() => window.__rounds);
      stalled = rounds === last ? stalled + 1 : 0;
      last = rounds;
      if (rounds < next) continue;
      await cdp.send('HeapProfiler.collectGarbage');
      const { usedSize } = await cdp.send('Runtime.getHeapUsage');
      samples.push({ rounds, mib: usedSize / 1048576 });
      console.log(`  ${String(rounds).padStart(6)}  ${(usedSize / 1048576).toFixed(1).padStart(10)}`);
      next = (Math.floor(rounds / 100) + 1) * 100;
    }
    const settled = samples.filter((s) => s.rounds >= 200);
    if (!settled.length || settled[settled.length - 1].rounds < target) {
      console.log(`page soak: stopped after ${last} rounds`);
      failed = true;
    } else {
      const first = settled[0], end = settled[settled.length - 1];
      const growth = (100 * (end.mib - first.mib)) / first.mib;
      console.log(`  ${end.rounds} rounds in ${((Date.now() - started) / 60000).toFixed(1)} min; heap ${first.mib.toFixed(1)} MiB after ${first.rounds} rounds, ` +
        `${end.mib.toFixed(1)} MiB after ${end.rounds} (${growth >= 0 ? '+' : ''}${growth.toFixed(1)} %); slope ${slope(settled).toFixed(2)} MiB per 1,000 rounds`);
      if (growth > 5) { console.log('page soak: the heap grows (more than 5 % over the run)'); failed = true; }
    }
  } finally {
    await browser.close();
    server.close();
    server.closeAllConnections();
  }
  if (failed) process.exit(1);
}

main().catch((e) => { console.error(e); process.exit(1); });
