// The page script's pure functions under Node: texts and escaping, decoding, the
// transform, smoothing, the deck, map order, pro search and the first choice.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const W = require('../../dist/wall.js');
const { packPos, packYaw, round } = require('./fixtures.js');

test('t fills placeholders and falls back to the key', (t) => {
  const saved = globalThis.T;
  t.after(() => { globalThis.T = saved; });
  globalThis.T = { w_round: 'Round {n}', w_applied: 'Applied: {name} · {map}', w_n: '{n}{n}' };
  const cases = [
    [['w_round', { n: 7 }], 'Round 7'],
    [['w_round'], 'Round '],                       // no vars: the placeholder goes
    [['w_round', { n: null }], 'Round '],
    [['w_round', { n: 0 }], 'Round 0'],
    [['w_applied', { name: 'a<b' }], 'Applied: a<b · '],
    [['w_n', { n: 'x' }], 'xx'],                   // every occurrence
    [['w_missing'], 'w_missing'],
    [['w_{n}_key', { n: 2 }], 'w_2_key'],          // the key fallback is filled too
    [['w_round', { constructor: 1 }], 'Round '],   // inherited names are not values
  ];
  for (const [args, want] of cases) assert.equal(W.t(...args), want, JSON.stringify(args));
  globalThis.T = undefined;
  assert.equal(W.t('w_round', { n: 1 }), 'w_round');
});

test('esc makes every markup character literal', () => {
  const cases = [
    [null, ''], [undefined, ''], [0, '0'], [false, 'false'],
    ['<b>"A" & \'B\'</b>', '&lt;b&gt;&quot;A&quot; &amp; &#39;B&#39;&lt;/b&gt;'],
    ['&amp;', '&amp;amp;'], ['plain', 'plain'],
  ];
  for (const [v, want] of cases) assert.equal(W.esc(v), want);
});

test('h escapes interpolated data but keeps markup made by h and tx', () => {
  globalThis.T = { w_vs: 'vs', w_kills: '{n} <i>kills</i>' };
  const name = '<img src=x onerror=alert(1)>';
  const inner = W.h`<b>${name}</b>`;
  assert.equal(W.h`<li data-sid="${'1"x'}">${inner}${[W.h`<i>${'&'}</i>`, '<']}</li>`.s,
    '<li data-sid="1&quot;x"><b>&lt;img src=x onerror=alert(1)&gt;</b><i>&amp;</i>&lt;</li>');
  // table text as it stands, data in its placeholders escaped
  assert.equal(W.tx('w_kills', { n: '<3' }).s, '&lt;3 <i>kills</i>');
  delete globalThis.T;
});

test('mapName uses the table, else drops a leading de_', () => {
  const cases = [['de_dust2', 'Dust II'], ['de_mirage', 'Mirage'], ['de_cache', 'Cache'],
    ['de_thera', 'thera'], ['cs_office', 'cs_office'], ['de_', ''], ['', ''], [undefined, ''],
    ['constructor', 'constructor']];
  for (const [id, want] of cases) assert.equal(W.mapName(id), want);
});

test('decodePos reads signed little-endian triples and refuses partial samples', () => {
  const pos = W.decodePos(packPos([[1, -2, 3], [-32768, 32767, 0]]));
  assert.deepEqual(Array.from(pos), [1, -2, 3, -32768, 32767, 0]);
  assert.equal(W.decodePos(Buffer.alloc(7).toString('base64')), null);
  assert.equal(W.decodePos('***'), null);
  assert.equal(W.decodePos(undefined), null);
  assert.deepEqual(Array.from(W.decodePos('')), []);
});

test('decodeYaw: absent or empty means no cone', () => {
  assert.equal(W.decodeYaw(undefined), null);
  assert.equal(W.decodeYaw(''), null);
  assert.deepEqual(Array.from(W.decodeYaw(packYaw([0, 64, 255]))), [0, 64, 255]);
  assert.equal(W.decodeYaw(5), undefined);   // present but unreadable
});

test('decodeRound keeps sound records and skips malformed ones', () => {
  const good = round({ n: 5 });
  const R = W.decodeRound(good);
  assert.equal(R.n, 5);
  assert.equal(R.yaw.length, 5);
  assert.equal(W.decodeRound(round({ n: 3, yaw: false })).yaw, null);
  assert.equal(W.decodeRound({ ...round({ n: 3 }), y: '' }).yaw, null);
  assert.ok(W.decodeRound({ ...good, d: undefined }), 'absent d is a survival');
  assert.ok(W.decodeRound({ ...good, w: undefined, ev: '', date: '' }));

  const bad = {
    'position bytes not a multiple of 6': { p: Buffer.alloc(8).toString('base64') },
    'no positions at all': { p: '' },
    'position not base64': { p: '%%%' },
    'yaw shorter than the samples': { y: packYaw([1, 2, 3]) },
    'missing positions': { p: undefined },
    'missing kills': { k: undefined },
    'a kill with three numbers': { k: [[1, 2, 3]] },
    'missing i0': { i0: undefined },
    'missing side': { side: undefined },
    'won not a boolean': { won: 'yes' },
    'missing round number': { rnd: undefined },
    'score with one number': { sc: [3] },
    'missing opponent': { vs: undefined },
    'death not a number': { d: 'x' },
  };
  for (const [why, patch] of Object.entries(bad)) {
    assert.equal(W.decodeRound({ ...good, ...patch }), null, why);
  }
  assert.equal(W.decodeRound(null), null);
  assert.equal(W.decodeRound('round'), null);
});

test('makeFrame centres the box, spans FOOT and lifts the floor to -120', () => {
  const F = W.makeFrame([-1000, -500, 50], [1800, 900, 999]);
  const s = 1400 / 2800;
  assert.equal(F.s, s);
  const out = [0, 0, 0];
  F.put(out, 0, 400, 200, 50);               // the centre on the floor
  assert.deepEqual(out, [0, -120, -0]);
  F.put(out, 0, 1800, 900, 150);              // corner, 100 units up
  assert.deepEqual(out, [1400 * 0.5 * 1, 100 * s * 1.6 - 120, -(700 * s)]);
  // the longer side wins whichever axis it is on
  assert.equal(W.makeFrame([0, 0, 0], [100, 400, 0]).s, 1400 / 400);
  // no horizontal extent, or no box: no frame
  assert.equal(W.makeFrame([5, 5, 0], [5, 5, 9]), null);
  assert.equal(W.makeFrame(undefined, [1, 1, 1]), null);
});

const ID = { put(out, o, x, y, z) { out[o] = x; out[o + 1] = y; out[o + 2] = z; } };

test('smooth passes through every sample with six points per interval', () => {
  const pos = Int16Array.from([0, 0, 0, 100, 0, 0, 200, 100, 0, 300, 100, 50]);
  const { p, ti } = W.smooth(pos, 4, ID);
  assert.equal(ti.length, 6 * 3 + 1);
  assert.deepEqual(Array.from(ti.slice(0, 7)).map((v) => +v.toFixed(4)), [0, 0.1667, 0.3333, 0.5, 0.6667, 0.8333, 1]);
  for (let i = 0; i < 4; i++) {   // each interval starts exactly at its sample; the end is the last sample
    const k = i === 3 ? ti.length - 1 : 6 * i;
    assert.deepEqual(Array.from(p.slice(3 * k, 3 * k + 3)), Array.from(pos.slice(3 * i, 3 * i + 3)));
  }
  // on a straight line the spline stays on the line and moves forward
  const line = Int16Array.from([0, 0, 0, 60, 0, 0, 120, 0, 0, 180, 0, 0]);
  const L = W.smooth(line, 4, ID);
  for (let k = 0; k < L.ti.length; k++) {
    assert.equal(L.p[3 * k + 1], 0);
    assert.equal(L.p[3 * k + 2], 0);
    if (k) assert.ok(L.p[3 * k] > L.p[3 * k - 3]);
  }
  // inside (neighbours on both sides) an even line is walked at even pace
  for (let k = 6; k <= 12; k++) assert.ok(Math.abs(L.p[3 * k] - 60 * L.ti[k]) < 1e-3);
});

test('smooth skips teleports and handles one or no sample', () => {
  const pos = Int16Array.from([0, 0, 0, 100, 0, 0, 100, 700, 0, 200, 700, 0]);
  const { ti } = W.smooth(pos, 4, ID);
  // interval 1 (a 700-unit jump) is not drawn; 600 exactly would be
  assert.equal(ti.length, 6 + 6 + 1);
  assert.ok(!Array.from(ti).some((v) => v >= 1 && v < 2));
  const edge = Int16Array.from([0, 0, 0, 360, 480, 900]);  // horizontal 600, z does not count
  assert.equal(W.smooth(edge, 2, ID).ti.length, 7);
  assert.deepEqual(Array.from(W.smooth(Int16Array.from([5, 6, 7]), 1, ID).p), [5, 6, 7]);
  assert.equal(W.smooth(new Int16Array(0), 0, ID).ti.length, 0);
});

test('historyPoints takes every second sample of each round, oldest first', () => {
  const a = Int16Array.from([0, 0, 0, 1, 1, 1, 2, 2, 2]);
  const b = Int16Array.from([9, 9, 9, 8, 8, 8]);
  assert.deepEqual(Array.from(W.historyPoints([a, b], ID)), [0, 0, 0, 2, 2, 2, 9, 9, 9]);
});

test('eventPoints: kills at their times, the death at the last sample', () => {
  const R = W.decodeRound(round({ samples: [[0, 0, 0], [10, 0, 0], [20, 0, 0]], i0: 100, k: [[98, 1, 2, 3], [101, 4, 5, 6]], d: 0 }));
  const ev = W.eventPoints(R, ID);
  assert.deepEqual(Array.from(ev.ti), [-2, 1, 2]);
  assert.deepEqual(Array.from(ev.kind), [3, 3, 4]);
  assert.deepEqual(Array.from(ev.p), [1, 2, 3, 4, 5, 6, 20, 0, 0]);
  const survived = W.decodeRound(round({ n: 3, d: -1 }));
  assert.equal(W.eventPoints(survived, ID).ti.length, 0);
});

test('shuffle is a Fisher-Yates permutation drawn from the random source', () => {
  const seq = [0.99, 0.0, 0.5];
  let i = 0;
  const deck = W.shuffle(4, () => seq[i++]);
  // i=3: j=floor(.99*4)=3; i=2: j=0; i=1: j=1
  assert.deepEqual(deck, [2, 1, 0, 3]);
  assert.deepEqual(W.shuffle(0), []);
  for (let k = 0; k < 20; k++) assert.deepEqual([...W.shuffle(9)].sort(), [0, 1, 2, 3, 4, 5, 6, 7, 8]);
});

test('orderMaps sorts by rounds, ties keep the file order', () => {
  const pro = { maps: { de_a: 2, de_b: 9, de_c: 2, de_d: 9 } };
  assert.deepEqual(W.orderMaps(pro).map((m) => m.id), ['de_b', 'de_d', 'de_a', 'de_c']);
  assert.equal(W.roundTotal(pro), 22);
  assert.deepEqual(W.orderMaps({}), []);
});

test('filterPros matches name or team anywhere, any case, at most 200', () => {
  const pros = [
    { sid: '1', name: 'Falcon', team: 'Northern Lights' },
    { sid: '2', name: 'quiet' },
    { sid: '3', name: 'Marker', team: 'Zeta' },
  ];
  const ids = (q) => W.filterPros(pros, q).map((p) => p.sid);
  assert.deepEqual(ids(''), ['1', '2', '3']);
  assert.deepEqual(ids('   '), ['1', '2', '3']);
  assert.deepEqual(ids('  LIGHT '), ['1']);
  assert.deepEqual(ids('e'), ['1', '2', '3']);
  assert.deepEqual(ids('zeta'), ['3']);
  assert.deepEqual(ids('undefined'), []);     // an absent team is empty, not a word
  assert.deepEqual(ids('xyz'), []);
  const many = Array.from({ length: 250 }, (_, i) => ({ sid: String(i), name: 'P' + i }));
  assert.equal(W.filterPros(many, '').length, 200);
  assert.equal(W.filterPros(many, 'p1').length, 111);
});

test('initialChoice: start-up record first, then the address', () => {
  const cases = [
    // [EG_INIT, search, want subset]
    [undefined, '?s=0', { speed: 2 }],
    [undefined, '?s=20', { speed: 8 }],
    [undefined, '?s=0.5', { speed: 1 }],
    [undefined, '?s=3', { speed: 3 }],
    [undefined, '?s=2.5', { speed: 2.5 }],
    [undefined, '?s=fast', { speed: 2 }],
    [undefined, '?s=-4', { speed: 1 }],
    [undefined, '', { speed: 2, sid: null, map: null, ui: true, paused: false }],
    [undefined, '?ui=0', { ui: false }],
    [undefined, '?ui=false', { ui: true }],
    [undefined, '?ui=', { ui: true }],
    [undefined, '?p=123&m=de_nuke', { sid: '123', map: 'de_nuke' }],
    [{ m: 'de_mirage', p: '42', paused: true, s: 4, ui: false }, '?p=1&m=de_nuke&s=8&ui=1', { sid: '42', map: 'de_mirage', speed: 4, ui: false, paused: true }],
    [{ m: null, p: null, paused: false, s: 0, ui: true }, '?p=1&m=de_nuke&s=3&ui=0', { sid: '1', map: 'de_nuke', speed: 3, ui: true }],
    [{ m: null, p: null, paused: false, s: 200, ui: false }, '', { speed: 8, ui: false }],
    [{ p: '' }, '?p=9', { sid: '9', ui: true }],
    [undefined, '?still=1', { still: false }],
    [{ still: true }, '', { still: true }],
    [{ still: 'true' }, '', { still: false }],
    [{ still: 1 }, '', { still: false }],
  ];
  for (const [init, search, want] of cases) {
    const got = W.initialChoice(init, search);
    for (const k of Object.keys(want)) assert.equal(got[k], want[k], `${JSON.stringify(init)} ${search} ${k}`);
  }
});

test('frameGap: the program may lower the frame rate, never raise it', () => {
  const cases = [[15, 1 / 15], [30, W.FRAME_CAP], [1, 1], [60, W.FRAME_CAP], [0, W.FRAME_CAP],
    [-15, W.FRAME_CAP], [0.5, W.FRAME_CAP], ['15', W.FRAME_CAP], [null, W.FRAME_CAP],
    [undefined, W.FRAME_CAP], [NaN, W.FRAME_CAP], [Infinity, W.FRAME_CAP]];
  for (const [fps, gap] of cases) assert.equal(W.frameGap(fps), gap, String(fps));
  assert.equal(W.initialChoice({ fps: 15 }, '').gap, 1 / 15);
  assert.equal(W.initialChoice(undefined, '').gap, W.FRAME_CAP);
});

test('firstPaths asks early only for plain ids', () => {
  const early = ['index.json', 'cloud/de_nuke.json', 'p/76561198034202275/de_nuke.json'];
  const cases = [
    [{ sid: '76561198034202275', map: 'de_nuke' }, early],
    [{ sid: '7', map: null }, ['index.json']],
    [{ sid: null, map: 'de_nuke' }, ['index.json']],
    [{ sid: '7', map: '../../x' }, ['index.json']],
    [{ sid: '7/../8', map: 'de_nuke' }, ['index.json']],
    [{ sid: '7', map: 'de nuke' }, ['index.json']],
    [{ sid: '7', map: 'x'.repeat(65) }, ['index.json']],
  ];
  for (const [choice, want] of cases) assert.deepEqual(W.firstPaths(choice), want, JSON.stringify(choice));
});

test('wallUrl builds the wallpaper-mode link', () => {
  assert.equal(W.wallUrl('https://site.example', 'zh-tw', { sid: '7', map: 'de_nuke', speed: 4 }),
    'https://site.example/zh-tw/wall?p=7&m=de_nuke&s=4&ui=0');
});

test('errText turns any rejection into its text', () => {
  assert.equal(W.errText('bad choice'), 'bad choice');
  assert.equal(W.errText(new Error('network: down')), 'network: down');
  assert.equal(W.errText(42), '42');
});
