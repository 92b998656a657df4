// The picture's recovery: a lost WebGL context that comes back, one that stays
// away (a new canvas; inside the program a reload when that fails too), a page
// without WebGL (2D), and the signs of life a wallpaper page gives the program.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const H = require('./harness.js');
const { baseData, SID_A } = require('./fixtures.js');

let server, browser;
test.before(async () => {
  server = await H.startServer(baseData());
  browser = await H.launch();
});
test.after(async () => {
  await browser.close();
  await server.close();
});

// three.js itself reports a context it could not make on the console.
const THREE_SAYS = /^THREE\.WebGLRenderer: Error creating WebGL context/;
const WALL = { m: 'de_mirage', p: SID_A, paused: false, s: 2, ui: false };
const VIEW = { width: 640, height: 360 };
const health = (page) => page.evaluate(() => window.__calls.filter((c) => c.command === 'page_health').map((c) => c.args));

// Loses the page's context through the extension; `restore` gives it back.
async function loseContext(page) {
  await page.evaluate(() => {
    const c = document.getElementById('gl');
    const gl = c.getContext('webgl2') || c.getContext('webgl');
    window.__lose = gl.getExtension('WEBGL_lose_context');
    window.__lost = false;
    c.addEventListener('webglcontextlost', () => { window.__lost = true; });
    window.__lose.loseContext();
  });
  await H.until(page, () => window.__lost);
}

// Milliseconds of real time until the page shows a picture again.
async function msUntilLit(page, floor, timeout) {
  const start = Date.now();
  for (;;) {
    const lit = H.litShare(await H.pictureShot(page));
    if (lit > floor) return Date.now() - start;
    if (Date.now() - start > timeout) throw new Error(`no picture after ${timeout} ms (lit ${lit})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Makes every later WebGL context fail once window.__refuseGl is set, as a
// browser does that refuses WebGL to a page after GPU failures.
function refusableGl() {
  const get = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    if (window.__refuseGl && /webgl/.test(kind)) return null;
    return get.call(this, kind, ...rest);
  };
}

test('a lost context that comes back draws again within 2 s', async () => {
  const { page, context, errors } = await H.openPage(browser, `${server.url}/en/wall?ui=0`, { viewport: VIEW });
  await H.waitDraws(page, 5);
  await loseContext(page);
  const before = (await H.counts(page)).draws;
  const ms = await page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    window.__lose.restoreContext();
    const check = () => (window.__draws.length > window.__drawsAtRestore ? resolve(performance.now() - start) : setTimeout(check, 10));
    window.__drawsAtRestore = window.__draws.length;
    check();
  }));
  console.log(`restored context drew again after ${Math.round(ms)} ms`);
  assert.ok(ms < 2000, `${ms} ms`);
  assert.ok((await H.counts(page)).draws > before);
  assert.deepEqual(errors, []);
  await context.close();
});

test('on the web a context lost for good is replaced and draws again within 6 s', async () => {
  const { page, context, errors } = await H.openPage(browser, `${server.url}/en/wall?ui=0`, { viewport: VIEW });
  await H.waitDraws(page, 5);
  const before = H.litShare(await H.pictureShot(page));
  const old = await page.evaluate(() => document.getElementById('gl'));
  await loseContext(page);
  const ms = await msUntilLit(page, before / 2, 6000);
  console.log(`context lost for good: drawing again after ${ms} ms`);
  assert.ok(await page.evaluate((o) => document.getElementById('gl') !== o, old), 'a new canvas');
  await H.waitDraws(page, 3);
  assert.deepEqual(errors, []);
  await context.close();
});

test('inside the program, a context lost for good asks for a reload and draws in 2D meanwhile', async () => {
  const { page, context, errors } = await H.openPage(browser, `${server.url}/en/wall.html`, { shell: true, init: WALL, viewport: VIEW });
  await page.addInitScript(refusableGl);
  await page.reload();
  await H.waitDraws(page, 5);
  const before = H.litShare(await H.pictureShot(page));
  await loseContext(page);
  await page.evaluate(() => { window.__refuseGl = true; });
  await H.until(page, () => window.__calls.some((c) => c.command === 'page_health' && c.args.what === 'reload'), null, 6000);
  const notes = await health(page);
  const lost = notes.findIndex((n) => n.what === 'lost');
  const reload = notes.findIndex((n) => n.what === 'reload');
  assert.ok(lost >= 0 && lost < reload, JSON.stringify(notes));
  assert.match(notes[reload].why, /lost/);
  const ms = await msUntilLit(page, before / 4, 3000);
  console.log(`2D picture while the reload is asked for, after ${ms} ms more`);
  assert.deepEqual(errors.filter((e) => !THREE_SAYS.test(e)), []);
  await context.close();
});

test('a paused page that loses its context stays paused and draws once resumed', async () => {
  const { page, context, errors } = await H.openPage(browser, `${server.url}/en/wall.html`, { shell: true, init: WALL, viewport: VIEW });
  await H.waitDraws(page, 5);
  await page.evaluate(() => window.__emit('wall:pause', true));
  await H.until(page, () => { const n = window.__raf; return new Promise((r) => setTimeout(() => r(window.__raf === n), 200)); });
  const raf = (await H.counts(page)).raf;
  await loseContext(page);
  await new Promise((r) => setTimeout(r, 3000)); // past the wait for the context
  assert.equal((await H.counts(page)).raf, raf, 'no frame callbacks while paused');
  const still = H.litShare(await H.pictureShot(page));
  assert.ok(still > 0.002, `the still picture on the new canvas: ${still}`);
  const draws = (await H.counts(page)).draws;
  await page.evaluate(() => window.__emit('wall:pause', false));
  await page.waitForFunction((d) => window.__draws.length >= d + 5, draws);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a playing wallpaper page tells the program it is alive at most every 5 s', async () => {
  const { page, context, errors } = await H.openStill(browser, `${server.url}/en/wall.html`, { shell: true, init: WALL });
  await page.evaluate(() => {
    const invoke = window.egShell.invoke;
    window.__beats = [];
    window.egShell.invoke = (command, args) => {
      if (command === 'page_health' && args.what === 'alive') window.__beats.push([performance.now(), args.frames]);
      return invoke(command, args);
    };
  });
  await page.clock.runFor(16000);
  const beats = await page.evaluate(() => window.__beats);
  assert.ok(beats.length >= 3 && beats.length <= 4, JSON.stringify(beats));
  for (let i = 1; i < beats.length; i++) {
    assert.ok(beats[i][0] - beats[i - 1][0] >= 5000, 'at most one beat in 5 s');
    assert.ok(beats[i][1] > beats[i - 1][1], 'the frame count grows');
  }
  // paused: no beat at all
  await page.evaluate(() => window.__emit('wall:pause', true));
  await page.clock.runFor(100);
  const n = beats.length;
  await page.clock.runFor(12000);
  assert.equal((await page.evaluate(() => window.__beats)).length, n);
  assert.deepEqual(errors, []);
  await context.close();
});

test('without WebGL the page draws the map and the round in 2D and says why', async () => {
  const plain = await H.launch(['--disable-webgl']);
  try {
    const { page, context, errors } = await H.openPage(plain, `${server.url}/en/wall.html`, { shell: true, init: WALL, viewport: VIEW });
    await H.until(page, () => window.__calls.some((c) => c.command === 'page_health' && c.args.what === 'no_webgl'));
    const note = (await health(page)).find((n) => n.what === 'no_webgl');
    assert.ok(typeof note.why === 'string' && note.why.length > 0, JSON.stringify(note));
    await H.until(page, () => document.getElementById('pline').children.length > 0);
    await new Promise((r) => setTimeout(r, 1500));
    const { px, channels } = H.readPng(await H.pictureShot(page));
    let map = 0, path = 0;
    for (let i = 0; i < px.length; i += channels) {
      const [r, g, b] = [px[i], px[i + 1], px[i + 2]];
      if (r > 200 && g > 200 && b > 200) path++;       // the round's head, white hot
      else if (b > r + 8 && b > 22) map++;             // the map's and the path's blue
    }
    console.log(`2D picture: ${map} blue pixels, ${path} white ones`);
    assert.ok(map > 200, `map points: ${map}`);
    assert.ok(path > 0, `round path: ${path}`);
    assert.deepEqual(errors.filter((e) => !THREE_SAYS.test(e)), []);
    await context.close();
  } finally {
    await plain.close();
  }
});
