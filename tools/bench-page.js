#!/usr/bin/env node
// Page benchmark (prints figures, fails nothing): the page in wallpaper mode inside a
// stand-in for the program, with the sample map of 60,000 points and 40 rounds of
// history, in Debian's Chromium on the software renderer.
//   node tools/bench-page.js [--size 1920x1080] [--seconds 10]
// Prints: script time per drawn frame (median, 95th percentile; the page's own work
// plus the renderer's command submission), drawn frames per second, frame callbacks over the paused interval (0 expected), and the time to
// decode a round file of about 1 MB.
'use strict';
const path = require('path');
const { chromium } = require('playwright-core');
const { create_web_server } = require('./serve-web.js');
const { cached_sample_data } = require('./sample-data.js');

const REPO = path.resolve(__dirname, '..');
const ARGS = ['--no-sandbox', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu-compositing'];

function option(name, fallback) {
  const i = process.argv.indexOf(name);
  return i > 0 && process.argv[i + 1] ? process.argv[i + 1] : fallback;
}

// Before the page: a stand-in bridge over HTTP, and timing of every frame callback.
function instrument() {
  window.__calls = 0;
  window.__listeners = {};
  window.egShell = {
    invoke(command, args) {
      if (command !== 'wall_data') return Promise.resolve(undefined);
      window.__calls++;
      return fetch('/wall/data/' + args.path).then((r) => (r.ok ? r.json() : Promise.reject(args.path + ': HTTP ' + r.status)));
    },
    listen(event, handler) { (window.__listeners[event] = window.__listeners[event] || []).push(handler); },
  };
  window.__emit = (event, payload) => (window.__listeners[event] || []).forEach((h) => h({ event, payload }));
  window.__raf = 0;
  window.__drawn = 0;
  window.__frameMs = [];
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (cb) => raf((ts) => {
    window.__raf++;
    const drawn = window.__drawn, t0 = performance.now();
    cb(ts);
    if (window.__drawn > drawn) window.__frameMs.push(performance.now() - t0);
  });
  for (const C of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!C) continue;
    const clear = C.prototype.clear;
    C.prototype.clear = function (mask) { window.__drawn++; return clear.call(this, mask); };
  }
}

const pct = (a, p) => { const s = [...a].sort((x, y) => x - y); return s[Math.min(s.length - 1, Math.floor(p * s.length))]; };

async function main() {
  const [w, h] = option('--size', '1920x1080').split('x').map(Number);
  const seconds = Number(option('--seconds', '10'));
  const data = cached_sample_data(path.join(REPO, '.cache', 'sample-data'));
  const index = require(path.join(data, 'index.json'));
  const pro = index.pros.find((p) => p.maps.de_mirage >= 40) || index.pros[0];
  const server = create_web_server({ dist: path.join(REPO, 'dist'), data });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ARGS });
  try {
    // History: 40 rounds played at speed 255 in a tiny window (each round is then
    // mostly its 2.2 s hold), about 100 s of real time.
    const context = await browser.newContext({ viewport: { width: 96, height: 54 } });
    const page = await context.newPage();
    await page.addInitScript(instrument);
    await page.addInitScript((sid) => { window.EG_INIT = { m: 'de_mirage', p: sid, paused: false, s: 2, ui: false }; }, pro.sid);
    await page.goto(base + '/en/wall.html');
    await page.waitForFunction(() => document.getElementById('pline').children.length > 0 && window.__listeners['wall:set']);
    await page.evaluate((sid) => window.__emit('wall:set', { map: 'de_mirage', sid, speed: 255 }), pro.sid);
    await page.waitForFunction(() => document.getElementById('pline').children.length > 0);
    const fill = Date.now();
    let rounds = 0, lastRnd = null;
    while (rounds < 41) {              // 41 starts: 40 finished rounds in the history
      await page.waitForTimeout(150);
      const rnd = await page.evaluate(() => document.getElementById('pline').textContent + document.getElementById('ev').textContent);
      const done = await page.evaluate(() => !!document.querySelector('#pline .w, #pline .l'));
      if (!done && rnd !== lastRnd) { rounds++; lastRnd = rnd; }
      if (Date.now() - fill > 15 * 60 * 1000) break;
    }
    // Measured at the fill speed: a new choice would empty the history again, so the
    // figures include a round change (and its geometry rebuild) every few seconds.
    await page.setViewportSize({ width: w, height: h });
    await page.waitForTimeout(1500);
    await page.evaluate(() => { window.__frameMs = []; window.__drawn0 = window.__drawn; });
    await page.waitForTimeout(seconds * 1000);
    const run = await page.evaluate(() => ({ ms: window.__frameMs, drawn: window.__drawn - window.__drawn0 }));

    await page.evaluate(() => window.__emit('wall:pause', true));
    await page.waitForTimeout(500);
    const raf0 = await page.evaluate(() => window.__raf);
    await page.waitForTimeout(seconds * 1000);
    const pausedCalls = (await page.evaluate(() => window.__raf)) - raf0;
    await context.close();

    // Decoding a round file of about 1 MB in the page's own functions.
    const dctx = await browser.newContext();
    const dpage = await dctx.newPage();
    await dpage.goto(base + '/en/wall.html?ui=0');
    const file = `p/${pro.sid}/de_mirage.json`;
    const decode = await dpage.evaluate(async ([src, rel]) => {
      const text = await (await fetch('/wall/data/' + rel)).text();
      const module = { exports: {} };
      new Function('module', src)(module);      // the pure functions, as Node sees them
      const W = module.exports;
      const times = [];
      for (let k = 0; k < 7; k++) {
        const t0 = performance.now();
        const D = JSON.parse(text);
        let ok = 0;
        for (const r of D.rounds) if (W.decodeRound(r)) ok++;
        times.push(performance.now() - t0);
        if (!ok) throw new Error('nothing decoded');
      }
      return { bytes: text.length, rounds: JSON.parse(text).rounds.length, times };
    }, [require('fs').readFileSync(path.join(REPO, 'dist', 'wall.js'), 'utf8'), file]);
    await dctx.close();

    const ms = run.ms;
    console.log(`page benchmark, wallpaper mode, ${w}x${h}, map de_mirage (60,000 points), ${rounds - 1} rounds of history`);
    console.log(`  script time per drawn frame: median ${pct(ms, 0.5).toFixed(2)} ms, p95 ${pct(ms, 0.95).toFixed(2)} ms (${ms.length} frames)`);
    console.log(`  drawn frames per second: ${(run.drawn / seconds).toFixed(1)}`);
    console.log(`  frame callbacks over ${seconds} s while paused: ${pausedCalls}`);
    console.log(`  decode ${(decode.bytes / 1e6).toFixed(2)} MB round file (${decode.rounds} rounds, parse + unpack): median ${pct(decode.times, 0.5).toFixed(1)} ms`);
  } finally {
    await browser.close();
    server.close();
    server.closeAllConnections();
  }
}

if (require.main === module) main().catch((e) => { console.error(e); process.exit(1); });
module.exports = { ARGS, instrument };
