// Round playback on the web page: the plate's lines, round timing and hold, malformed
// rounds, load errors, the loader's memo and a lost WebGL context.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const H = require('./harness.js');
const { baseData, cloud, round, SID_A, SID_B } = require('./fixtures.js');

let server, browser;
test.before(async () => {
  server = await H.startServer(baseData());
  browser = await H.launch();
});
test.after(async () => {
  await browser.close();
  await server.close();
});

// An index of one pro per case, each with one map and a round file of given rounds.
function dataWith(cases) {
  const data = { 'index.json': { pros: [] }, 'cloud/de_mirage.json': cloud(11, 1500), 'cloud/de_custom.json': cloud(12, 800) };
  cases.forEach(([sid, map, rounds, name]) => {
    data['index.json'].pros.push({ sid, name: name || 'Pro ' + sid, maps: { [map]: rounds.length } });
    data[`p/${sid}/${map}.json`] = { name: name || 'Pro ' + sid, map, rounds };
  });
  return data;
}

const hasResult = async (page) => (await H.plateOf(page)).items.some(([c]) => c === 'w' || c === 'l');

test('the plate names the round, and adds the result once it has played', async (t) => {
  const cases = [
    {
      lang: 'en', map: 'de_mirage',
      r: round({ n: 24, rnd: 7, ev: 'Major', date: '2024-03-28', side: 'T', won: true, w: 'eco <pistol>', vs: 'A&B <c>', k: [[1001, 0, 0, 0], [1002, 1, 1, 1]] }),
      ev: 'Major · 2024-03-28', name: 'Zed <i>',
      items: [['', 'Mirage'], ['', 'Round 7'], ['t', 'T'], ['', '7–5 vs A&B <c>'], ['', 'eco <pistol>'], ['', '2 kills']],
      result: ['w', 'Round won'],
    },
    {
      lang: 'en', map: 'de_custom',
      r: round({ n: 24, rnd: 12, ev: '', date: '', side: 'CT', won: false, sc: [3, 12], vs: 'Foes', d: 0 }),
      ev: '', name: 'Zed <i>',
      items: [['', 'custom'], ['', 'Round 12'], ['ct', 'CT'], ['', '3–12 vs Foes']],
      result: ['l', 'Round lost'],
    },
    {
      lang: 'en', map: 'de_mirage',
      r: round({ n: 24, rnd: 1, ev: '', date: '2023-01-02', side: 'X', w: '', k: [[1000, 0, 0, 0]] }),
      ev: '2023-01-02', name: 'Zed <i>',
      items: [['', 'Mirage'], ['', 'Round 1'], ['ct', 'X'], ['', '7–5 vs Rivals'], ['', '1 kills']],
      result: ['w', 'Round won'],
    },
    {
      lang: 'zh-cn', map: 'de_mirage',
      r: round({ n: 24, rnd: 7, ev: 'Major', date: '', won: false, k: [[1001, 0, 0, 0], [1002, 1, 1, 1]] }),
      ev: 'Major', name: 'Zed <i>',
      items: [['', 'Mirage'], ['', '第 7 回合'], ['t', 'T'], ['', '7–5 对 Rivals'], ['', '2 杀']],
      result: ['l', '输掉这回合'],
    },
    {
      lang: 'zh-tw', map: 'de_mirage',
      r: round({ n: 24, rnd: 7, won: true, k: [[1001, 0, 0, 0]] }),
      ev: 'Major Copenhagen · 2024-03-28', name: 'Zed <i>',
      items: [['', 'Mirage'], ['', '第 7 回合'], ['t', 'T'], ['', '7–5 對 Rivals'], ['', '1 殺']],
      result: ['w', '贏下這回合'],
    },
  ];
  for (const [i, c] of cases.entries()) {
    await t.test(`${c.lang} ${c.map} round ${c.r.rnd}`, async () => {
      server.setData(dataWith([['9' + i, c.map, [c.r], c.name]]));
      const { page, context, errors } = await H.openStill(browser, `${server.url}/${c.lang}/wall?ui=0&s=8`);
      assert.deepEqual(await H.plateOf(page), { ev: c.ev, name: c.name, items: c.items });
      await page.clock.runFor(1500);       // 23 samples at 16 a second
      assert.deepEqual(await H.plateOf(page), { ev: c.ev, name: c.name, items: [...c.items, c.result] });
      assert.deepEqual(errors, []);
      await context.close();
    });
  }
});

test('at speed 2 a round of 231 samples plays 57.5 s, holds 2.2 s, then the next starts', async () => {
  server.setData(dataWith([['1', 'de_mirage', [round({ n: 231, rnd: 3 })]]]));
  const { page, context } = await H.openStill(browser, `${server.url}/en/wall?ui=0`);
  const steps = [[57400, false], [200, true], [1950, true], [300, false]];
  for (const [ms, result] of steps) {
    await page.clock.runFor(ms);
    assert.equal(await hasResult(page), result, `after ${ms} more ms`);
  }
  await context.close();
});

test('a round of one sample is replaced at the next drawn frame, with no result', async () => {
  server.setData(dataWith([['1', 'de_mirage', [round({ n: 1, rnd: 1 }), round({ n: 40, rnd: 2 })]]]));
  // random 0 makes the shuffle deal the one-sample round first
  const { page, context } = await H.openStill(browser, `${server.url}/en/wall?ui=0`, { random: 0 });
  assert.deepEqual((await H.plateOf(page)).items.slice(1, 2), [['', 'Round 1']]);
  await page.clock.runFor(20);
  assert.deepEqual((await H.plateOf(page)).items.slice(1, 2), [['', 'Round 2']]);
  assert.equal(await hasResult(page), false);
  await context.close();
});

test('malformed rounds are skipped and playback goes on', async () => {
  const good = round({ n: 10, rnd: 33 });
  const rounds = [
    { ...good, rnd: 1, p: Buffer.alloc(8).toString('base64') },   // not whole samples
    good,
    { ...good, rnd: 2, y: Buffer.from([1, 2]).toString('base64') }, // view shorter than samples
    { ...good, rnd: 3, vs: undefined },                             // missing field
    { ...good, rnd: 4, k: null },
    'not a round',
  ];
  server.setData(dataWith([['1', 'de_mirage', rounds]]));
  const { page, context, errors } = await H.openStill(browser, `${server.url}/en/wall?ui=0&s=8`);
  const seen = new Set();
  for (let k = 0; k < 40; k++) {              // several rounds and holds, 12 s in all
    await page.clock.runFor(300);
    seen.add((await H.plateOf(page)).items[1][1]);
  }
  assert.deepEqual([...seen], ['Round 33']);
  assert.ok((await H.counts(page)).draws > 600, 'the loop kept drawing');
  assert.deepEqual(errors, []);
  await context.close();
});

test('a file with nothing playable shows the pro and map, not the last pro\'s round', async () => {
  const data = dataWith([['1', 'de_mirage', [round({ n: 20, rnd: 5 })], 'First'], ['2', 'de_mirage', [{ p: '@@' }], 'Broken'], ['3', 'de_mirage', [], 'Empty']]);
  server.setData(data);
  const { page, context, errors } = await H.openStill(browser, `${server.url}/en/wall?p=1`);
  for (const name of ['Broken', 'Empty']) {
    await page.locator('#pros li', { hasText: name }).click();
    await H.until(page, (n) => document.getElementById('pname').textContent === n, name);
    assert.deepEqual(await H.plateOf(page), { ev: '', name, items: [['', 'Mirage']] });
    await page.clock.runFor(500);
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('load failures show the error text in the name line', async (t) => {
  const ok = baseData();
  const cases = [
    ['index missing', { ...ok, 'index.json': undefined }, 'en', false],
    ['index with no pros', { ...ok, 'index.json': { pros: [] } }, 'en', false],
    ['index not JSON', { ...ok, 'index.json': { raw: '<html>' } }, 'zh-cn', false],
    ['index server error', { ...ok, 'index.json': { status: 500 } }, 'zh-tw', false],
    ['map cloud missing', { ...ok, 'cloud/de_nuke.json': undefined }, 'en', true],
    ['map box without extent', { ...ok, 'cloud/de_nuke.json': { lo: [5, 5, 0], hi: [5, 5, 9], pts: [] } }, 'en', true],
    ['round file missing', { ...ok, [`p/${SID_A}/de_nuke.json`]: undefined }, 'en', true],
  ];
  const TEXT = { en: 'Couldn’t load the data. Refresh to try again.', 'zh-cn': '数据加载失败，刷新再试一次。', 'zh-tw': '資料載入失敗，重新整理再試一次。' };
  for (const [why, data, lang, loops] of cases) {
    await t.test(why, async () => {
      server.setData(data);
      const { page, context } = await H.openStill(browser, `${server.url}/${lang}/wall?ui=0`);
      assert.equal((await H.plateOf(page)).name, TEXT[lang]);
      await page.clock.runFor(500);
      // a failed index leaves the page inert; a failed pick still runs the loop
      assert.equal((await H.counts(page)).raf > 0, loops);
      await context.close();
    });
  }
});

test('after a failed load the old pro\'s round holds and the error stays on the plate', async () => {
  const data = dataWith([['1', 'de_mirage', [round({ n: 20, rnd: 5 }), round({ n: 20, rnd: 6 })], 'First'], ['2', 'de_mirage', [round({ n: 20, rnd: 7 })], 'Missing']]);
  data['p/2/de_mirage.json'] = undefined;
  server.setData(data);
  const { page, context } = await H.openStill(browser, `${server.url}/en/wall?p=1&s=8`);
  const before = await H.plateOf(page);
  await page.locator('#pros li', { hasText: 'Missing' }).click();
  const failed = 'Couldn’t load the data. Refresh to try again.';
  await H.until(page, (n) => document.getElementById('pname').textContent === n, failed);
  for (let k = 0; k < 30; k++) {   // well past the end of the round and its hold
    await page.clock.runFor(500);
    const now = await H.plateOf(page);
    assert.equal(now.name, failed, `after ${(k + 1) * 500} ms`);
    assert.deepEqual(now.items, before.items, 'no further round of the old file starts');
  }
  await page.locator('#pros li', { hasText: 'First' }).click();
  await H.until(page, (n) => document.getElementById('pname').textContent === n, 'First');
  await context.close();
});

test('each data path is requested once, failures included', async () => {
  const data = baseData();
  delete data[`p/${SID_B}/de_mirage.json`];
  server.setData(data);
  server.requests.splice(0);
  const { page, context } = await H.openStill(browser, `${server.url}/en/wall?p=${SID_A}&m=de_mirage`);
  const pick = async (name, want) => {
    await page.locator('#pros li', { hasText: name }).click();
    await H.until(page, (n) => document.getElementById('pname').textContent.startsWith(n), want);
  };
  await pick('Quiet', 'Couldn');
  await pick('Falcon', 'Falcon');
  await pick('Quiet', 'Couldn');
  await pick('Falcon', 'Falcon');
  await page.selectOption('#map', 'de_nuke');
  await H.until(page, () => document.getElementById('pline').textContent.startsWith('Nuke'));
  await page.selectOption('#map', 'de_mirage');
  await H.until(page, () => document.getElementById('pline').textContent.startsWith('Mirage'));
  const seen = {};
  for (const r of server.requests.splice(0)) seen[r] = (seen[r] || 0) + 1;
  assert.deepEqual(seen, {
    'index.json': 1, 'cloud/de_mirage.json': 1, 'cloud/de_nuke.json': 1,
    [`p/${SID_A}/de_mirage.json`]: 1, [`p/${SID_B}/de_mirage.json`]: 1, [`p/${SID_A}/de_nuke.json`]: 1,
  });
  await context.close();
});

// The top-left pixel: empty sky, so the clear colour.
function corner(png) {
  const { px } = H.readPng(png);
  return [px[0], px[1], px[2]];
}
const INK = [8, 11, 16];

// Loses the page's WebGL context, checks the picture went, restores it.
async function loseAndRestore(page) {
  await page.evaluate(() => {
    const c = document.getElementById('gl');
    const gl = c.getContext('webgl2') || c.getContext('webgl');
    window.__lose = gl.getExtension('WEBGL_lose_context');
    window.__lost = false;
    window.__restored = false;
    c.addEventListener('webglcontextlost', () => { window.__lost = true; });
    c.addEventListener('webglcontextrestored', () => { window.__restored = true; });
    window.__lose.loseContext();
  });
  await H.until(page, () => window.__lost);
  const dark = H.litShare(await H.pictureShot(page));
  await page.evaluate(() => window.__lose.restoreContext());
  await H.until(page, () => window.__restored);
  return dark;
}

test('a lost WebGL context is rebuilt and the picture comes back', async () => {
  server.setData(baseData());
  const { page, context, errors, webglWarnings } = await H.openPage(browser, `${server.url}/en/wall?ui=0`, { viewport: { width: 640, height: 360 } });
  await H.waitDraws(page, 5);
  const before = H.litShare(await H.pictureShot(page));
  assert.ok(before > 0.002, `picture before: ${before}`);
  const dark = await loseAndRestore(page);
  assert.ok(dark < before / 4, `lost: ${dark}`);
  await H.waitDraws(page, 5);
  const shot = await H.pictureShot(page);
  const after = H.litShare(shot);
  assert.ok(after > before / 2, `after restore: ${after} (before ${before})`);
  assert.deepEqual(corner(shot), INK);
  assert.deepEqual(errors, []);
  assert.deepEqual(webglWarnings, []);
  await context.close();
});

test('a paused wallpaper redraws its still picture after a context restore', async () => {
  server.setData(baseData());
  const init = { m: 'de_mirage', p: SID_A, paused: false, s: 2, ui: false };
  const { page, context, errors, webglWarnings } = await H.openPage(browser, `${server.url}/en/wall.html`, { shell: true, init, viewport: { width: 640, height: 360 } });
  await H.waitDraws(page, 5);
  await page.evaluate(() => window.__emit('wall:pause', true));
  await H.until(page, () => { const n = window.__raf; return new Promise((r) => setTimeout(() => r(window.__raf === n), 200)); });
  const before = H.litShare(await H.pictureShot(page));
  const raf = (await H.counts(page)).raf;
  await loseAndRestore(page);   // the page's own handler has run by now
  const shot = await H.pictureShot(page);
  const after = H.litShare(shot);
  assert.ok(after > before / 2, `after restore: ${after} (before ${before})`);
  assert.deepEqual(corner(shot), INK);
  assert.equal((await H.counts(page)).raf, raf, 'still no frame callbacks');
  assert.deepEqual(errors, []);
  assert.deepEqual(webglWarnings, []);
  await context.close();
});

test('under reduced motion the whole path shows from the first frame', async () => {
  // a map of one far point, so the picture is the path alone
  const data = dataWith([['1', 'de_mirage', [round({ n: 60, rnd: 2, yaw: false, samples: Array.from({ length: 60 }, (_, j) => [-1500 + 50 * j, -200 + 10 * j, 0]) })]]]);
  data['cloud/de_mirage.json'] = { lo: [-2000, -1700, -100], hi: [2000, 1600, 400], pts: [1990, 1590, 0] };
  server.setData(data);
  const lit = {};
  for (const reducedMotion of ['reduce', 'no-preference']) {
    const { page, context } = await H.openStill(browser, `${server.url}/en/wall?ui=0`, { reducedMotion, viewport: { width: 640, height: 360 } });
    await page.clock.runFor(20);
    lit[reducedMotion] = H.litShare(await H.pictureShot(page));
    await context.close();
  }
  assert.ok(lit.reduce > 4 * lit['no-preference'], JSON.stringify(lit));
});
