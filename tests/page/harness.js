// Page test harness: serves dist/ and in-memory wallpaper data on 127.0.0.1, drives
// Debian's Chromium through playwright-core with WebGL on the software renderer, and
// installs the counters and the stub bridge that the tests read.
'use strict';
const http = require('http');
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { chromium } = require('playwright-core');

const DIST = path.join(__dirname, '..', '..', 'dist');
const CHROMIUM = process.env.EG_CHROMIUM || '/usr/bin/chromium';
const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
  // WebGL through SwiftShader (there is no GPU here); the page's layers composite
  // on the CPU, about twice as fast as through SwiftShader.
  '--use-angle=swiftshader',
  '--enable-unsafe-swiftshader', '--disable-gpu-compositing',
];

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8', '.svg': 'image/svg+xml', '.woff2': 'font/woff2',
  '.json': 'application/json', '.png': 'image/png',
};

// A page file by request path: the path, then with ".html", then "/index.html".
function pageFile(urlPath) {
  let rel;
  try { rel = decodeURIComponent(urlPath); } catch (e) { return null; }
  for (const cand of [rel, rel + '.html', rel.replace(/\/?$/, '/index.html')]) {
    const file = path.join(DIST, path.normalize(cand));
    if (!file.startsWith(DIST + path.sep)) continue;
    try { if (fs.statSync(file).isFile()) return file; } catch (e) { /* next */ }
  }
  return null;
}

// data: relative path -> JSON value, or { status } for an error answer, or { raw } text.
// Returns { url, requests (data paths in order), count(path), setData, close }.
async function startServer(initialData) {
  let data = initialData || {};
  const requests = [];
  const delays = {};
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://x');
    if (url.pathname.startsWith('/wall/data/')) {
      const rel = url.pathname.slice('/wall/data/'.length);
      requests.push(rel);
      const answer = () => {
        const v = data[rel];
        if (v === undefined) { res.writeHead(404); res.end('not found'); return; }
        if (v && typeof v === 'object' && v.status) { res.writeHead(v.status); res.end('error'); return; }
        const body = v && typeof v === 'object' && 'raw' in v ? v.raw : JSON.stringify(v);
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(body);
      };
      if (delays[rel]) setTimeout(answer, delays[rel]); else answer();
      return;
    }
    const file = pageFile(url.pathname);
    if (!file) { res.writeHead(404); res.end('not found'); return; }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] || 'application/octet-stream', 'cache-control': 'no-store' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}`;
  return {
    url,
    requests,
    count: (rel) => requests.filter((r) => r === rel).length,
    setData(d) { data = d; },
    delay(rel, ms) { delays[rel] = ms; },
    close: () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); }),
  };
}

// extraArgs: more browser flags, such as '--disable-webgl'.
function launch(extraArgs = []) {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: [...CHROMIUM_ARGS, ...extraArgs] });
}

// Runs before the page's scripts: counts frame callbacks and drawn frames (one clear
// per render), so tests observe the frame loop without hooks in the page.
function countersScript() {
  const raf = window.requestAnimationFrame.bind(window);
  window.__raf = 0;
  window.requestAnimationFrame = (cb) => raf((ts) => { window.__raf++; cb(ts); });
  window.__draws = [];
  for (const C of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!C) continue;
    const clear = C.prototype.clear;
    C.prototype.clear = function (mask) { window.__draws.push(performance.now()); return clear.call(this, mask); };
  }
}

// A stand-in for the program's bridge: wall_data reads the same local data over HTTP,
// apply_wallpaper answers through window.__apply when a test sets it.
function stubShellScript() {
  window.__calls = [];
  window.__listeners = {};
  window.egShell = {
    invoke(command, args) {
      window.__calls.push({ command, args });
      if (command === 'wall_data') {
        return fetch('/wall/data/' + args.path).then((r) => (r.ok ? r.json() : Promise.reject(args.path + ': HTTP ' + r.status)));
      }
      if (command === 'apply_wallpaper') return window.__apply ? window.__apply(args) : Promise.resolve(undefined);
      if (command === 'open_site' || command === 'page_drawn' || command === 'close_settings' ||
          command === 'page_health') return Promise.resolve(undefined);
      return Promise.reject('unknown command ' + command);
    },
    listen(event, handler) {
      (window.__listeners[event] = window.__listeners[event] || []).push(handler);
      return Promise.resolve(() => {});
    },
  };
  window.__emit = (event, payload) => (window.__listeners[event] || []).forEach((h) => h({ event, payload }));
}

// Opens a page. opts: init (EG_INIT object), shell (true: stub bridge), viewport,
// reducedMotion, permissions, random (a fixed Math.random value), clock (true: the page's timers, frame callbacks and
// clocks are driven by the test through page.clock), scripts (more functions run before the page's scripts).
// Returns { page, context, errors, webglWarnings }.
async function openPage(browser, url, opts = {}) {
  const context = await browser.newContext({
    viewport: opts.viewport || { width: 480, height: 270 },
    reducedMotion: opts.reducedMotion || 'no-preference',
    permissions: opts.permissions || [],
  });
  if (opts.clock) {
    await context.clock.install({ time: 0 });
    await context.clock.pauseAt(1000000);
  }
  const page = await context.newPage();
  const errors = [];
  const webglWarnings = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
    else if (m.type() === 'warning' && /^WebGL: /.test(m.text())) webglWarnings.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(countersScript);
  if (opts.shell) await page.addInitScript(stubShellScript);
  if (opts.random !== undefined) await page.addInitScript((v) => { Math.random = () => v; }, opts.random);
  if (opts.init !== undefined) await page.addInitScript((init) => { window.EG_INIT = init; }, opts.init);
  for (const script of opts.scripts || []) await page.addInitScript(script);
  await page.goto(url);
  return { page, context, errors, webglWarnings };
}

// Polls fn(arg) in the page every 25 ms of real time until it is truthy; works while
// the page's own clock is paused, unlike waitForFunction's frame polling.
async function until(page, fn, arg, timeout = 15000) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + fn.toString());
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The plate as shown: first line, name, and the detail items as [class, text].
function plateOf(page) {
  return page.evaluate(() => ({
    ev: document.getElementById('ev').textContent,
    name: document.getElementById('pname').textContent,
    items: [...document.getElementById('pline').children].map((e) => [e.className, e.textContent]),
  }));
}

// Opens a page whose clock stands still until the test moves it with
// page.clock.runFor, and waits for the first round (or an error) on the plate.
// The round thus starts at a known moment: no frame has run yet.
async function openStill(browser, url, opts = {}) {
  const r = await openPage(browser, url, { ...opts, clock: true });
  await until(r.page, () => document.getElementById('pline').children.length > 0 ||
    document.getElementById('pname').textContent.length > 0);
  return r;
}

const counts = (page) => page.evaluate(() => ({ raf: window.__raf, draws: window.__draws.length }));

// Waits until the page has drawn at least `n` more frames.
async function waitDraws(page, n = 3) {
  const start = await page.evaluate(() => window.__draws.length);
  await page.waitForFunction((s) => window.__draws.length >= s, start + n);
}

// Decodes an 8-bit RGB or RGBA PNG (what Chromium's screenshots are) to pixels.
function readPng(buf) {
  let pos = 8, width = 0, height = 0, channels = 4;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos);
    const type = buf.toString('ascii', pos + 4, pos + 8);
    const body = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') idat.push(body);
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const px = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? px[y * stride + x - channels] : 0;
      const b = y > 0 ? px[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? px[(y - 1) * stride + x - channels] : 0;
      let v = line[x];
      if (f === 1) v += a;
      else if (f === 2) v += b;
      else if (f === 3) v += (a + b) >> 1;
      else if (f === 4) { const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c); v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c; }
      px[y * stride + x] = v & 255;
    }
  }
  return { width, height, channels, px };
}

// Share of pixels clearly brighter than the ink background in a screenshot.
function litShare(png) {
  const { px, channels } = readPng(png);
  let lit = 0, all = 0;
  for (let i = 0; i < px.length; i += channels) {
    all++;
    if (px[i] + px[i + 1] + px[i + 2] > 3 * 40) lit++;
  }
  return lit / all;
}

// A screenshot of the picture alone (HUD and panel hidden for the shot).
// Set through the elements' own style: the page's content policy refuses a
// style sheet the page did not ship.
async function pictureShot(page) {
  const hide = (on) => ['hud', 'picker', 'pkShow'].forEach((id) => {
    const el = document.getElementById(id);
    if (el && on) el.style.setProperty('visibility', 'hidden', 'important');
    else if (el) el.style.removeProperty('visibility');
  });
  await page.evaluate(hide, true);
  const png = await page.screenshot();
  await page.evaluate(hide, false);
  return png;
}

module.exports = { startServer, launch, openPage, openStill, until, plateOf, counts, waitDraws, readPng, litShare, pictureShot, DIST };
