// The page inside the program, with a stub bridge: loads through wall_data, the frame
// loop's pause, its 30 fps cap in wallpaper mode and the lower rate on battery, wall:set, applying and site links.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const H = require('./harness.js');
const { baseData, round, SID_A, SID_B } = require('./fixtures.js');

let server, browser;
test.before(async () => {
  const data = baseData();
  data[`p/${SID_B}/de_mirage.json`].rounds = [round({ seed: 31, n: 25, rnd: 1 })];
  server = await H.startServer(data);
  browser = await H.launch();
});
test.after(async () => {
  await browser.close();
  await server.close();
});

const WALL = { m: 'de_mirage', p: SID_A, paused: false, s: 2, ui: false };
const PICK = { m: 'de_mirage', p: SID_A, paused: false, s: 2, ui: true };
const emit = (page, event, payload) => page.evaluate(([e, p]) => window.__emit(e, p), [event, payload]);
const hasResult = async (page) => (await H.plateOf(page)).items.some(([c]) => c === 'w' || c === 'l');

test('wall:pause stops the frame loop entirely and false restarts it', async () => {
  const { page, context, errors } = await H.openStill(browser, server.url + '/en/wall.html', { shell: true, init: WALL });
  await page.clock.runFor(500);
  const running = await H.counts(page);
  assert.ok(running.draws > 0);

  await emit(page, 'wall:pause', true);
  await page.clock.runFor(50);                 // the pending refresh disarms the loop
  const stopped = await H.counts(page);
  await page.clock.runFor(10000);
  assert.deepEqual(await H.counts(page), stopped, 'no frame callbacks while paused');

  await emit(page, 'wall:pause', false);
  await page.clock.runFor(1000);
  const resumed = await H.counts(page);
  assert.ok(resumed.draws - stopped.draws >= 25, 'drawing again at up to 30 fps');

  // paused and resumed before the next refresh: the loop never stops
  await page.evaluate(() => { window.__emit('wall:pause', true); window.__emit('wall:pause', false); });
  await page.clock.runFor(1000);
  const after = await H.counts(page);
  assert.ok(after.raf - resumed.raf >= 60, 'a callback on every refresh');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a still page rewrites its clock only when the minute turns', async () => {
  const { page, context, errors } = await H.openStill(browser, server.url + '/en/wall.html', { shell: true, init: { ...WALL, paused: true } });
  await page.clock.runFor(1000);
  await page.evaluate(() => {
    window.__rewrites = [];
    new MutationObserver((records) => {
      for (const r of records) window.__rewrites.push((r.target.closest ? r.target : r.target.parentElement).id);
    }).observe(document.body, { childList: true, characterData: true, subtree: true });
  });
  await page.clock.runFor(60000);  // six ticks of the clock, one turn of the minute
  assert.deepEqual(await page.evaluate(() => window.__rewrites), ['hm'],
    'each rewrite repaints the whole still wallpaper');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the first live frame is told to the program once, after it drew; a paused start tells nothing', async () => {
  const drawnCalls = (page) => page.evaluate(() => window.__calls.filter((c) => c.command === 'page_drawn'));
  const { page, context, errors } = await H.openStill(browser, server.url + '/en/wall.html', { shell: true, init: { ...WALL, paused: true } });
  await page.clock.runFor(1000);
  assert.deepEqual(await drawnCalls(page), [], 'a paused page has not drawn: the poster stays');
  await emit(page, 'wall:pause', false);
  await page.clock.runFor(500);
  const told = await page.evaluate(() => ({
    calls: window.__calls.filter((c) => c.command === 'page_drawn'),
    draws: window.__draws.length,
  }));
  assert.deepEqual(told.calls, [{ command: 'page_drawn', args: {} }]);
  assert.ok(told.draws > 0);
  // pausing, resuming and resizing draw again but tell nothing more
  await emit(page, 'wall:pause', true);
  await page.clock.runFor(100);
  await emit(page, 'wall:pause', false);
  await page.setViewportSize({ width: 400, height: 300 });
  await page.clock.runFor(500);
  assert.equal((await drawnCalls(page)).length, 1);
  assert.deepEqual(errors, []);
  await context.close();
});

test('wallpaper mode draws at most 30 frames a second; the picker draws every refresh', async () => {
  for (const [init, capped] of [[WALL, true], [PICK, false]]) {
    const { page, context } = await H.openStill(browser, server.url + '/en/wall.html', { shell: true, init });
    await page.clock.runFor(200);
    const a = await H.counts(page);
    const from = await page.evaluate(() => window.__draws.length);
    await page.clock.runFor(3000);
    const b = await H.counts(page);
    const gaps = await page.evaluate((i) => window.__draws.slice(i).map((t, k, all) => (k ? t - all[k - 1] : null)).slice(1), from);
    const fps = (b.draws - a.draws) / 3;
    if (capped) {
      assert.ok(Math.min(...gaps) >= 1000 / 30 - 2, `smallest gap ${Math.min(...gaps)} ms`);
      assert.ok(fps <= 31.5 && fps >= 28, `fps ${fps}`);
      assert.ok(b.raf - a.raf >= 1.8 * (b.draws - a.draws), 'refreshes between drawn frames return at once');
    } else {
      assert.ok(fps > 55, `picker fps ${fps}`);
    }
    await context.close();
  }
});

test('wall:fps lowers the wallpaper frame rate and 30 restores it; the start-up record may lower it too', async () => {
  const rate = async (page) => {
    const a = await H.counts(page);
    await page.clock.runFor(3000);
    return ((await H.counts(page)).draws - a.draws) / 3;
  };
  const { page, context, errors } = await H.openStill(browser, server.url + '/en/wall.html', { shell: true, init: WALL });
  await page.clock.runFor(200);
  const full = await rate(page);
  await emit(page, 'wall:fps', 15);
  const half = await rate(page);
  assert.ok(half <= 16 && half >= 14, `on battery ${half} fps (on mains ${full})`);
  await emit(page, 'wall:fps', 60);           // never above the page's own cap
  const capped = await rate(page);
  assert.ok(capped <= 31.5 && capped >= 28, `asked 60: ${capped} fps`);
  await emit(page, 'wall:fps', 15);
  await emit(page, 'wall:fps', 30);
  const back = await rate(page);
  assert.ok(back <= 31.5 && back >= 28, `back on mains ${back} fps`);
  assert.deepEqual(errors, []);
  await context.close();

  const born = await H.openStill(browser, server.url + '/en/wall.html', { shell: true, init: { fps: 15, ...WALL } });
  await born.page.clock.runFor(200);
  const start = await rate(born.page);
  assert.ok(start <= 16 && start >= 14, `made on battery: ${start} fps`);
  await born.context.close();
});

test('started paused: the first round is on the plate, nothing is drawn until resumed', async () => {
  const { page, context } = await H.openStill(browser, server.url + '/en/wall.html', { shell: true, init: { ...WALL, paused: true } });
  assert.equal((await H.plateOf(page)).name, 'Falcon');
  await page.clock.runFor(5000);
  assert.deepEqual(await H.counts(page), { raf: 0, draws: 0 });
  await emit(page, 'wall:pause', false);
  await page.clock.runFor(500);
  assert.ok((await H.counts(page)).draws > 10);
  await context.close();
});

test('wall:set switches the choice; speed 0 or absent keeps the speed', async () => {
  const { page, context } = await H.openStill(browser, server.url + '/en/wall.html', { shell: true, init: WALL });
  // one round of 25 samples: 24 samples to play, 1.5 s at speed 8
  await emit(page, 'wall:set', { map: 'de_mirage', sid: SID_B, speed: 8 });
  await H.until(page, () => document.getElementById('pname').textContent === 'Quiet <b>One</b>');
  await page.clock.runFor(1400);
  assert.equal(await hasResult(page), false);
  await page.clock.runFor(300);
  assert.equal(await hasResult(page), true, 'finished at speed 8');

  // the same pro and map again still starts a new pass, here at the kept speed
  for (const payload of [{ map: 'de_mirage', sid: SID_B, speed: 0 }, { map: 'de_mirage', sid: SID_B }]) {
    await emit(page, 'wall:set', payload);
    await H.until(page, () => !document.querySelector('#pline .w, #pline .l'));
    await page.clock.runFor(1700);
    assert.equal(await hasResult(page), true, JSON.stringify(payload));
  }
  // no 1..8 clamp on the program's speed: 24 samples at speed 48 take 0.25 s
  await emit(page, 'wall:set', { map: 'de_mirage', sid: SID_B, speed: 48 });
  await H.until(page, () => !document.querySelector('#pline .w, #pline .l'));
  await page.clock.runFor(400);
  assert.equal(await hasResult(page), true);
  await context.close();
});

test('data comes through wall_data, one call per path', async () => {
  const { page, context, errors } = await H.openStill(browser, server.url + '/en/wall.html', { shell: true, init: PICK });
  for (const name of ['Quiet', 'Falcon', 'Quiet', 'Falcon']) {
    await page.locator('#pros li', { hasText: name }).click();
    await H.until(page, (n) => document.getElementById('pname').textContent.startsWith(n), name);
  }
  const paths = await page.evaluate(() => window.__calls.filter((c) => c.command === 'wall_data').map((c) => c.args.path));
  assert.deepEqual(paths, ['index.json', 'cloud/de_mirage.json', `p/${SID_A}/de_mirage.json`, `p/${SID_B}/de_mirage.json`]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('apply: one call at a time, then the outcome as plain text', async () => {
  const { page, context } = await H.openStill(browser, server.url + '/en/wall.html?s=4', { shell: true, init: { ...PICK, s: 4 } });
  assert.equal(await page.isVisible('#pkUse'), false);
  assert.equal(await page.isVisible('#apply'), true);
  await page.evaluate(() => {
    window.__apply = () => new Promise((resolve, reject) => { window.__settle = { resolve, reject }; });
  });
  await page.click('#apply');
  assert.equal(await page.isDisabled('#apply'), true);
  await page.click('#apply', { force: true });
  const calls = await page.evaluate(() => window.__calls.filter((c) => c.command === 'apply_wallpaper'));
  assert.deepEqual(calls, [{ command: 'apply_wallpaper', args: { sid: SID_A, map: 'de_mirage', speed: 4 } }]);
  await page.evaluate(() => window.__settle.resolve());
  await H.until(page, () => !document.getElementById('apply').disabled);
  assert.equal(await page.textContent('#applyMsg'), 'Applied: Falcon · Mirage');

  await page.evaluate(() => { window.__apply = () => Promise.reject('bad choice <x>'); });
  await page.click('#apply');
  await H.until(page, () => document.getElementById('applyMsg').textContent.includes('bad'));
  assert.equal(await page.textContent('#applyMsg'), 'Couldn’t apply: bad choice <x>');
  assert.equal(await page.isDisabled('#apply'), false);
  await context.close();
});

test('site links open through open_site and the window stays on the picker', async () => {
  const { page, context } = await H.openStill(browser, server.url + '/zh-tw/wall.html', { shell: true, init: PICK });
  const before = page.url();
  await page.click('.pk-top .brand img');     // a click inside the link counts
  const calls = await page.evaluate(() => window.__calls.filter((c) => c.command === 'open_site'));
  assert.deepEqual(calls, [{ command: 'open_site', args: { path: '/zh-tw/' } }]);
  assert.equal(page.url(), before);
  await context.close();
});

test('program events are ignored in picker mode and on the web', async () => {
  for (const [url, opts] of [['/en/wall.html', { shell: true, init: PICK }], ['/en/wall?ui=0', {}]]) {
    const { page, context } = await H.openStill(browser, server.url + url, opts);
    const listened = await page.evaluate(() => Object.keys(window.__listeners || {}));
    assert.deepEqual(listened, []);
    await context.close();
  }
});
