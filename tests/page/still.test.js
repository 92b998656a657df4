// Comfort: the still picture under reduced motion (the system's media query, or the
// program's start-up record and wall:still), and no mark blinking more than three
// times a second at the highest speed.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const H = require('./harness.js');
const { round, SID_A } = require('./fixtures.js');

let server, browser;
test.before(async () => {
  server = await H.startServer({});
  browser = await H.launch();
});
test.after(async () => {
  await browser.close();
  await server.close();
});

// One pro on one map. A map of one far point, so the picture is the round alone.
function dataOf(rounds) {
  return {
    'index.json': { pros: [{ sid: SID_A, name: 'Falcon', maps: { de_mirage: rounds.length } }] },
    'cloud/de_mirage.json': { lo: [-2000, -1700, -100], hi: [2000, 1600, 400], pts: [1990, 1590, 0] },
    [`p/${SID_A}/de_mirage.json`]: { name: 'Falcon', map: 'de_mirage', rounds },
  };
}

// A straight walk across the map: it never passes the same place twice.
const line = (n) => Array.from({ length: n }, (_, j) => [-1500 + 60 * j, -200, 0]);

// Rounds of 40 samples: at speed 2 each plays 9.75 s and holds 2.2 s.
const ROUNDS = [
  round({ samples: line(40), rnd: 1, k: [[1010, 0, 600, 0]], d: 0 }),
  round({ samples: line(40), rnd: 2, k: [[1020, -300, 700, 0]] }),
];
const ROUND_MS = (39 / 4 + 2.2) * 1000;
const hasResult = async (page) => (await H.plateOf(page)).items.some(([c]) => c === 'w' || c === 'l');

test('under reduced motion each round is drawn once, whole, and nothing between rounds', async (t) => {
  server.setData(dataOf(ROUNDS));
  const { page, context, errors } = await H.openStill(browser, `${server.url}/en/wall?ui=0&s=2`,
    { reducedMotion: 'reduce', viewport: { width: 640, height: 360 } });
  await page.clock.runFor(20);
  const first = await H.counts(page);
  assert.equal(first.draws, 1, 'the round is drawn once, at once');
  const lit = H.litShare(await H.pictureShot(page));
  t.diagnostic(`lit share of the still picture: ${lit}`);
  assert.ok(lit > 0.0005, `the picture shows the round: ${lit}`);
  assert.ok(await hasResult(page), 'the plate shows the whole round, result included');

  await page.clock.runFor(4000);
  const later = await H.counts(page);
  t.diagnostic(`frames drawn in 4 s with reduced motion: ${later.draws - first.draws}`);
  assert.deepEqual(later, first, 'no frame callbacks and no drawing between rounds');

  await page.clock.runFor(ROUND_MS - 4000);       // the next round replaces the picture
  const next = await H.counts(page);
  assert.equal(next.draws, 2, 'one drawn frame for the round change');
  assert.equal(next.raf, 0);
  await page.clock.runFor(3 * ROUND_MS);
  assert.equal((await H.counts(page)).draws, 5, 'one drawn frame per round change');
  assert.deepEqual(errors, []);
  await context.close();
});

// The page reacts to a change of the media query as soon as its event arrives;
// the frame loop's next refresh then stops.
async function switchMotion(page, reducedMotion) {
  await page.emulateMedia({ reducedMotion });
  await H.until(page, (v) => matchMedia('(prefers-reduced-motion: reduce)').matches === v, reducedMotion === 'reduce');
  await new Promise((r) => setTimeout(r, 100));   // the change event's task
}

test('switching reduced motion on and off while playing takes effect within a second', async () => {
  server.setData(dataOf(ROUNDS));
  const { page, context, errors } = await H.openStill(browser, `${server.url}/en/wall?ui=0&s=2`);
  await page.clock.runFor(1000);
  const playing = await H.counts(page);
  assert.ok(playing.draws >= 30, `playing: ${playing.draws} frames`);

  await switchMotion(page, 'reduce');
  await page.clock.runFor(1000);
  const stopped = await H.counts(page);
  assert.ok(stopped.draws - playing.draws <= 2, 'at most the still picture and the last refresh');
  await page.clock.runFor(4000);
  assert.deepEqual(await H.counts(page), stopped, 'still after the switch');

  await switchMotion(page, 'no-preference');
  await page.clock.runFor(1000);
  const again = await H.counts(page);
  assert.ok(again.draws - stopped.draws >= 30, `playing again: ${again.draws - stopped.draws} frames`);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the program asks for a still picture in the start-up record and by wall:still', async () => {
  server.setData(dataOf(ROUNDS));
  const init = { m: 'de_mirage', p: SID_A, paused: false, s: 2, still: true, ui: false };
  const { page, context, errors } = await H.openStill(browser, `${server.url}/en/wall.html`, { shell: true, init });
  await page.clock.runFor(4000);
  assert.deepEqual(await H.counts(page), { raf: 0, draws: 1 });

  await page.evaluate(() => window.__emit('wall:still', false));
  await page.clock.runFor(1000);
  const playing = await H.counts(page);
  assert.ok(playing.draws >= 25, `playing: ${playing.draws} frames`);

  await page.evaluate(() => window.__emit('wall:still', true));
  await page.clock.runFor(1000);
  const stopped = await H.counts(page);
  await page.clock.runFor(4000);
  assert.deepEqual(await H.counts(page), stopped);

  // paused: nothing is drawn, not even at a round change; resuming shows the round
  await page.evaluate(() => window.__emit('wall:pause', true));
  await page.clock.runFor(2 * ROUND_MS);
  assert.deepEqual(await H.counts(page), stopped);
  await page.evaluate(() => window.__emit('wall:pause', false));
  await page.clock.runFor(20);
  assert.equal((await H.counts(page)).draws, stopped.draws + 1);
  assert.deepEqual(errors, []);
  await context.close();
});

// Runs before the page: after every drawn frame, reads the picture and follows each
// pixel's relative luminance. A transition is a swing of at least 0.1 against the
// last extreme; two opposite transitions make a flash. Its times go to __swings.
function flashMeter() {
  const raf = window.requestAnimationFrame;
  let seen = 0, peak, trough, dir, ctx, lin;
  window.__swings = new Map();
  const measure = (ts) => {
    if (window.__draws.length === seen) return;
    seen = window.__draws.length;
    const gl = document.getElementById('gl');
    if (!ctx) {
      const c = document.createElement('canvas');
      c.width = gl.width; c.height = gl.height;
      ctx = c.getContext('2d', { willReadFrequently: true });
      lin = new Float32Array(256).map((_, i) => { const v = i / 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; });
    }
    ctx.drawImage(gl, 0, 0);
    const px = ctx.getImageData(0, 0, gl.width, gl.height).data;
    const n = px.length / 4;
    if (!peak) { peak = new Float32Array(n); trough = new Float32Array(n); dir = new Int8Array(n); }
    for (let i = 0; i < n; i++) {
      const L = 0.2126 * lin[px[4 * i]] + 0.7152 * lin[px[4 * i + 1]] + 0.0722 * lin[px[4 * i + 2]];
      let swing = 0;
      if (dir[i] >= 0 && L <= Math.max(peak[i], L) - 0.1) { swing = -1; trough[i] = L; }
      else if (dir[i] <= 0 && L >= Math.min(trough[i], L) + 0.1) { swing = 1; peak[i] = L; }
      if (swing) {
        dir[i] = swing;
        if (!window.__swings.has(i)) window.__swings.set(i, []);
        window.__swings.get(i).push(ts);
      } else {
        if (dir[i] >= 0) peak[i] = Math.max(peak[i], L);
        if (dir[i] <= 0) trough[i] = Math.min(trough[i], L);
      }
    }
  };
  window.requestAnimationFrame = (cb) => raf((ts) => { cb(ts); measure(ts); });
  // The most flashes any pixel shows within one second, and where and when.
  window.__flashes = () => {
    let most = 0, where = null;
    for (const [i, times] of window.__swings) {
      for (let a = 0, b = 0; b < times.length; b++) {
        while (times[b] - times[a] > 1000) a++;
        const n = Math.floor((b - a + 1) / 2);
        if (n > most) { most = n; where = { x: i % ctx.canvas.width, y: Math.floor(i / ctx.canvas.width), times: times.map((v) => Math.round(v)) }; }
      }
    }
    return { most, where };
  };
}

test('kill and death marks flash at most three times a second at the highest speed', async (t) => {
  // a kill every two samples, all in one place (a spray-down), and the death there
  // too: at speed 8 that is eight new marks a second. The walk itself stays off the
  // map, so the picture holds the marks alone (the comet's head is a few pixels
  // that sweep by; it is not what is measured here).
  const kills = Array.from({ length: 20 }, (_, j) => [1004 + 2 * j, 0, 700, 0]);
  const away = Array.from({ length: 47 }, () => [30000, 30000, 0]);
  server.setData(dataOf([round({ samples: [...away, [0, 700, 0]], rnd: 3, yaw: false, k: kills, d: 0 })]));
  const { page, context, errors } = await H.openStill(browser, `${server.url}/en/wall?ui=0&s=8`,
    { scripts: [flashMeter], viewport: { width: 480, height: 270 } });
  await page.clock.runFor(3500);                  // 47 samples at 16 a second, and the start of the hold
  const drawn = (await H.counts(page)).draws;
  assert.ok(drawn >= 150, `frames measured: ${drawn}`);
  const { most, where } = await page.evaluate(() => window.__flashes());
  t.diagnostic(`most flashes of one pixel in one second: ${most} ${JSON.stringify(where)}`);
  assert.ok(most <= 3, `${most} flashes in one second`);
  assert.deepEqual(errors, []);
  await context.close();
});
