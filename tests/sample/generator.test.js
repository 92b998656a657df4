// The sample data generator: reproducible output in the wallpaper data
// formats, maps shaped like maps, rounds that move like players, and every
// rare case the page has to cope with.
'use strict';

const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { describe, test, before, after } = require('node:test');

const TOOL = path.resolve(__dirname, '../../tools/sample-data.js');
const { build_dataset } = require('../../tools/sample/dataset');
const { cached_sample_data } = require(TOOL);

// Map ids that have a display name on the page; any other id is "outside".
const NAMED_MAPS = ['de_mirage', 'de_inferno', 'de_nuke', 'de_ancient', 'de_anubis', 'de_dust2', 'de_train', 'de_overpass', 'de_vertigo', 'de_cache'];

// Decoding as the page does it: base64, then signed 16-bit little-endian
// triples; one view byte per sample, b × 2π / 256, 0 along +x toward +y.
function decode_positions(b64) {
  const bytes = Buffer.from(b64, 'base64');
  assert.equal(bytes.length % 6, 0, 'position bytes are whole samples');
  const out = [];
  for (let j = 0; j < bytes.length / 6; j++) out.push([bytes.readInt16LE(6 * j), bytes.readInt16LE(6 * j + 2), bytes.readInt16LE(6 * j + 4)]);
  return out;
}

function decode_yaw(b64) {
  return [...Buffer.from(b64, 'base64')].map((b) => (b * 2 * Math.PI) / 256);
}

function list_files(root, rel = '') {
  return fs.readdirSync(path.join(root, rel), { withFileTypes: true }).flatMap((e) => {
    const child = rel ? `${rel}/${e.name}` : e.name;
    return e.isDirectory() ? list_files(root, child) : [child];
  });
}

function angle_between(a, b) {
  return Math.abs(Math.atan2(Math.sin(a - b), Math.cos(a - b)));
}

// Cloud points by 100-unit cells, for "is there walkable floor near here".
function cell_index(pts, size) {
  const cells = new Map();
  for (let i = 0; i < pts.length; i += 3) {
    const key = `${Math.floor(pts[i] / size)},${Math.floor(pts[i + 1] / size)}`;
    if (!cells.has(key)) cells.set(key, []);
    cells.get(key).push(i);
  }
  return cells;
}

function near_floor(cells, pts, p, size, reach, rise) {
  const cx = Math.floor(p[0] / size);
  const cy = Math.floor(p[1] / size);
  for (let dx = -1; dx <= 1; dx++) {
    for (let dy = -1; dy <= 1; dy++) {
      for (const i of cells.get(`${cx + dx},${cy + dy}`) || []) {
        if (Math.hypot(pts[i] - p[0], pts[i + 1] - p[1]) <= reach && Math.abs(pts[i + 2] - p[2]) <= rise) return true;
      }
    }
  }
  return false;
}

let dir;
let data;

before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'eg-sample-'));
  const run = spawnSync(process.execPath, [TOOL, dir], { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const read = (rel) => JSON.parse(fs.readFileSync(path.join(dir, rel), 'utf8'));
  const index = read('index.json');
  const clouds = new Map();
  const files = [];
  for (const pro of index.pros) {
    for (const map of Object.keys(pro.maps)) {
      if (!clouds.has(map)) clouds.set(map, read(`cloud/${map}.json`));
      files.push({ pro, map, path: `p/${pro.sid}/${map}.json`, doc: read(`p/${pro.sid}/${map}.json`) });
    }
  }
  const rounds = files.flatMap((f) => f.doc.rounds.map((r) => ({ ...f, r, pos: decode_positions(r.p) })));
  data = { index, clouds, files, rounds };
});

after(() => fs.rmSync(dir, { recursive: true, force: true }));

describe('output', () => {
  test('is the same bytes on every run and leaves no partial files', () => {
    const again = build_dataset();
    const written = list_files(dir).sort();
    assert.deepEqual(written, [...again.keys()].sort());
    for (const rel of written) {
      assert.equal(fs.readFileSync(path.join(dir, rel), 'utf8'), again.get(rel), rel);
    }
  });

  test('the command line refuses bad arguments with usage', () => {
    for (const args of [[], ['--bogus', dir], [dir, 'second'], [dir, '--extra-pros', 'x']]) {
      const run = spawnSync(process.execPath, [TOOL, ...args], { encoding: 'utf8' });
      assert.equal(run.status, 2, `args ${args}`);
      assert.match(run.stderr, /usage: node tools\/sample-data\.js/);
    }
  });

  test('extra pros make a long pick list with their own round files', () => {
    const files = build_dataset({ extra_pros: 230 });
    const index = JSON.parse(files.get('index.json'));
    assert.equal(index.pros.length, data.index.pros.length + 230);
    const sids = new Set(index.pros.map((p) => p.sid));
    assert.equal(sids.size, index.pros.length, 'pro ids are unique');
    for (const pro of index.pros.slice(-230)) {
      for (const [map, count] of Object.entries(pro.maps)) {
        assert.equal(JSON.parse(files.get(`p/${pro.sid}/${map}.json`)).rounds.length, count);
        assert.ok(files.has(`cloud/${map}.json`));
      }
    }
  });

  test('the cache folder is made once per generator version', () => {
    const root = fs.mkdtempSync(path.join(os.tmpdir(), 'eg-sample-cache-'));
    const stale = path.join(root, '0123456789abcdef');
    const unrelated = path.join(root, 'keep-me');
    fs.mkdirSync(stale);
    fs.mkdirSync(unrelated);
    try {
      const first = cached_sample_data(root);
      assert.ok(!fs.existsSync(stale), 'an older version\'s set is removed');
      assert.ok(fs.existsSync(unrelated), 'other folders stay');
      const stamp = fs.statSync(path.join(first, 'index.json')).mtimeMs;
      assert.equal(cached_sample_data(root), first);
      assert.equal(fs.statSync(path.join(first, 'index.json')).mtimeMs, stamp, 'not written again');
      assert.equal(fs.readFileSync(path.join(first, 'index.json'), 'utf8'), fs.readFileSync(path.join(dir, 'index.json'), 'utf8'));
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
});

describe('formats', () => {
  test('the index lists pros whose round files hold the counted rounds', () => {
    assert.ok(data.index.pros.length >= 5);
    for (const pro of data.index.pros) {
      assert.match(pro.sid, /^\d{17}$/);
      assert.equal(typeof pro.name, 'string');
      assert.ok(pro.team === undefined || typeof pro.team === 'string');
      for (const [map, count] of Object.entries(pro.maps)) {
        assert.ok(Number.isInteger(count) && count >= 0);
        const file = data.files.find((f) => f.pro === pro && f.map === map);
        assert.equal(file.doc.rounds.length, count, file.path);
        assert.equal(file.doc.name, pro.name);
        assert.equal(file.doc.map, map);
      }
    }
  });

  test('map clouds are flat triples inside their box', () => {
    for (const [map, cloud] of data.clouds) {
      assert.equal(cloud.lo.length, 3);
      assert.equal(cloud.hi.length, 3);
      assert.ok(cloud.hi[0] > cloud.lo[0] && cloud.hi[1] > cloud.lo[1], map);
      assert.equal(cloud.pts.length % 3, 0);
      assert.ok(cloud.pts.length / 3 >= 20000, `${map} has tens of thousands of points`);
      for (let i = 0; i < cloud.pts.length; i++) {
        const c = i % 3;
        assert.ok(cloud.pts[i] >= cloud.lo[c] && cloud.pts[i] <= cloud.hi[c], `${map} point ${i / 3 | 0}`);
      }
    }
  });

  test('round records carry every field with its type', () => {
    for (const { path: file, r, pos } of data.rounds) {
      const where = `${file} round i0=${r.i0}`;
      assert.ok(pos.length >= 1, where);
      if (r.y !== undefined && r.y !== '') assert.equal(Buffer.from(r.y, 'base64').length, pos.length, where);
      assert.ok(Array.isArray(r.k));
      for (const k of r.k) assert.ok(k.length === 4 && k.every(Number.isFinite), where);
      assert.ok(Number.isInteger(r.i0), where);
      assert.ok(r.d === undefined || typeof r.d === 'number', where);
      for (const key of ['ev', 'date', 'vs']) assert.equal(typeof r[key], 'string', `${where} ${key}`);
      assert.ok(r.side === 'T' || r.side === 'CT', where);
      assert.equal(typeof r.won, 'boolean');
      assert.ok(Number.isInteger(r.rnd) && r.rnd >= 1, where);
      assert.ok(r.sc.length === 2 && r.sc.every(Number.isInteger), where);
      assert.ok(r.w === undefined || typeof r.w === 'string', where);
    }
  });

  test('positions and kill markers lie in their map box', () => {
    for (const { map, r, pos } of data.rounds) {
      const { lo, hi } = data.clouds.get(map);
      for (const p of [...pos, ...r.k.map((k) => k.slice(1))]) {
        assert.ok(p[0] >= lo[0] && p[0] <= hi[0] && p[1] >= lo[1] && p[1] <= hi[1], `${map} ${p}`);
        assert.ok(p[2] >= lo[2] - 1 && p[2] <= hi[2] + 80, `${map} height ${p}`);
      }
    }
  });
});

describe('looks like a map and a player', () => {
  test('clouds cover a connected part of their box, not all of it', () => {
    for (const [map, cloud] of data.clouds) {
      const cells = cell_index(cloud.pts, 100);
      const span = ((cloud.hi[0] - cloud.lo[0]) / 100) * ((cloud.hi[1] - cloud.lo[1]) / 100);
      const cover = cells.size / span;
      assert.ok(cover > 0.15 && cover < 0.75, `${map} covers ${cover.toFixed(2)} of its box`);
      // Walkable floor is one piece: flood from one cell through neighbours.
      const start = cells.keys().next().value;
      const seen = new Set([start]);
      const todo = [start];
      while (todo.length) {
        const [x, y] = todo.pop().split(',').map(Number);
        for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
          const key = `${x + dx},${y + dy}`;
          if (cells.has(key) && !seen.has(key)) {
            seen.add(key);
            todo.push(key);
          }
        }
      }
      assert.ok(seen.size / cells.size > 0.97, `${map}: ${seen.size} of ${cells.size} cells connected`);
    }
  });

  test('some maps have floors on several levels', () => {
    const spans = [...data.clouds.values()].map((c) => {
      const zs = c.pts.filter((_, i) => i % 3 === 2);
      return Math.max(...zs) - Math.min(...zs);
    });
    assert.ok(spans.every((s) => s > 80), 'every map has some relief');
    assert.ok(spans.filter((s) => s > 400).length >= 2, 'two maps have a level under another');
  });

  test('players stay on the floor of the map', () => {
    const index = new Map([...data.clouds].map(([map, c]) => [map, cell_index(c.pts, 100)]));
    let off = 0;
    let all = 0;
    for (const { map, pos } of data.rounds) {
      for (const p of pos) {
        all++;
        if (!near_floor(index.get(map), data.clouds.get(map).pts, p, 100, 90, 90)) off++;
      }
    }
    assert.ok(off / all < 0.005, `${off} of ${all} samples away from any floor`);
  });

  test('players run at running speed, hold still, and never jump far except once', () => {
    const steps = [];
    let long_steps = 0;
    let rounds_with_hold = 0;
    for (const { pos } of data.rounds) {
      let still = 0;
      let longest_still = 0;
      for (let j = 1; j < pos.length; j++) {
        const step = Math.hypot(pos[j][0] - pos[j - 1][0], pos[j][1] - pos[j - 1][1]);
        if (step > 400) long_steps++;
        if (step > 60) steps.push(step);
        still = step < 12 ? still + 1 : 0;
        longest_still = Math.max(longest_still, still);
      }
      if (longest_still >= 8) rounds_with_hold++;
    }
    steps.sort((a, b) => a - b);
    const median = steps[steps.length >> 1];
    // 250 units per second at most on foot: about 125 per half second.
    assert.ok(median > 100 && median < 130, `median running step ${median}`);
    assert.equal(long_steps, 1, 'only the respawn jumps');
    assert.ok(rounds_with_hold / data.rounds.length > 0.8, 'most rounds have a hold of 4 s or more');
  });

  test('the view faces the way the player runs', () => {
    let agree = 0;
    let moving = 0;
    for (const { r, pos } of data.rounds) {
      if (!r.y) continue;
      const yaw = decode_yaw(r.y);
      for (let j = 0; j + 1 < pos.length; j++) {
        const dx = pos[j + 1][0] - pos[j][0];
        const dy = pos[j + 1][1] - pos[j][1];
        if (Math.hypot(dx, dy) < 90 || Math.hypot(dx, dy) > 400) continue;
        moving++;
        if (angle_between(yaw[j], Math.atan2(dy, dx)) < Math.PI / 4) agree++;
      }
    }
    assert.ok(agree / moving > 0.8, `${agree} of ${moving} running samples look ahead`);
  });

  test('kill markers stand where the player was looking', () => {
    let agree = 0;
    let total = 0;
    for (const { r, pos } of data.rounds) {
      if (!r.y) continue;
      const yaw = decode_yaw(r.y);
      for (const [i, x, y] of r.k) {
        const j = i - r.i0;
        if (j < 0 || j >= pos.length) continue;
        total++;
        if (angle_between(yaw[j], Math.atan2(y - pos[j][1], x - pos[j][0])) < 0.1) agree++;
      }
    }
    assert.ok(total > 100 && agree / total > 0.95, `${agree} of ${total} kills in the line of sight`);
  });
});

describe('cases the page must handle', () => {
  const horizontal_jump = (pos) => pos.slice(1).reduce((m, p, j) => Math.max(m, Math.hypot(p[0] - pos[j][0], p[1] - pos[j][1])), 0);
  const cases = [
    ['a pro without a team', () => data.index.pros.some((p) => p.team === undefined)],
    ['a name with markup characters', () => data.index.pros.some((p) => /[<>&"']/.test(p.name))],
    ['a team with markup characters', () => data.index.pros.some((p) => /[<&]/.test(p.team || '') && /"|>/.test(data.index.pros.map((q) => q.team || '').join('')))],
    ['a map with a display name', () => [...data.clouds.keys()].some((m) => NAMED_MAPS.includes(m))],
    ['a map outside the names with the de_ prefix', () => [...data.clouds.keys()].some((m) => !NAMED_MAPS.includes(m) && m.startsWith('de_'))],
    ['a map outside the names without the prefix', () => [...data.clouds.keys()].some((m) => !m.startsWith('de_'))],
    ['a pro with two maps of equal count', () => data.index.pros.some((p) => new Set(Object.values(p.maps)).size < Object.keys(p.maps).length)],
    ['an empty round list', () => data.files.some((f) => f.doc.rounds.length === 0)],
    ['a round file with a single round', () => data.files.some((f) => f.doc.rounds.length === 1)],
    ['a round file of 1 MB or more', () => data.files.some((f) => Buffer.byteLength(JSON.stringify(f.doc)) >= 1e6)],
    ['a cloud of 60,000 points', () => [...data.clouds.values()].some((c) => c.pts.length / 3 >= 60000)],
    ['a one-sample round', () => data.rounds.some((x) => x.pos.length === 1)],
    ['a teleport over 600 units', () => data.rounds.some((x) => horizontal_jump(x.pos) > 600)],
    ['a round without y', () => data.rounds.some((x) => x.r.y === undefined)],
    ['a round with an empty y', () => data.rounds.some((x) => x.r.y === '')],
    ['a kill before the round start', () => data.rounds.some((x) => x.r.k.some((k) => k[0] < x.r.i0))],
    ['a round with no kills', () => data.rounds.some((x) => x.r.k.length === 0)],
    ['a round with several kills', () => data.rounds.some((x) => x.r.k.length >= 3)],
    ['a death (d at 0 or more)', () => data.rounds.some((x) => x.r.d >= 0 && x.pos.length > 1)],
    ['a death with d exactly 0', () => data.rounds.some((x) => x.r.d === 0)],
    ['a survival (d negative)', () => data.rounds.some((x) => x.r.d < 0)],
    ['a round without d', () => data.rounds.some((x) => x.r.d === undefined)],
    ['a round with ev and date empty', () => data.rounds.some((x) => x.r.ev === '' && x.r.date === '')],
    ['a round with only a date', () => data.rounds.some((x) => x.r.ev === '' && x.r.date !== '')],
    ['a label with markup characters', () => data.rounds.some((x) => /[<&]/.test(x.r.w || ''))],
    ['an opponent with markup characters', () => data.rounds.some((x) => /[<&]/.test(x.r.vs))],
    ['a round with an empty label and one without', () => data.rounds.some((x) => x.r.w === '') && data.rounds.some((x) => x.r.w === undefined)],
    ['rounds on both sides, won and lost', () => ['T', 'CT'].every((s) => data.rounds.some((x) => x.r.side === s))
      && [true, false].every((w) => data.rounds.some((x) => x.r.won === w))],
  ];
  for (const [name, holds] of cases) test(name, () => assert.ok(holds(), name));
});
