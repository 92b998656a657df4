// Small deterministic wallpaper data for the page tests: a pro index, map clouds and
// round files built in memory, with the helpers to pack positions and view bytes.
'use strict';

// Seeded random source, so every run serves the same bytes.
function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let x = s;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };
}

function packPos(samples) {
  const buf = Buffer.alloc(samples.length * 6);
  samples.forEach(([x, y, z], j) => {
    buf.writeInt16LE(x, 6 * j);
    buf.writeInt16LE(y, 6 * j + 2);
    buf.writeInt16LE(z, 6 * j + 4);
  });
  return buf.toString('base64');
}

function packYaw(bytes) {
  return Buffer.from(bytes).toString('base64');
}

// A walk of n samples from (x, y) heading along `dir` radians, ~120 units a sample.
function walk(n, x, y, dir, seed) {
  const r = rng(seed);
  const out = [];
  let a = dir;
  for (let j = 0; j < n; j++) {
    out.push([Math.round(x), Math.round(y), 40]);
    a += (r() - 0.5) * 0.5;
    x += Math.cos(a) * 120;
    y += Math.sin(a) * 120;
  }
  return out;
}

function yawAlong(samples) {
  return samples.map((s, j) => {
    const n = samples[Math.min(samples.length - 1, j + 1)];
    const a = Math.atan2(n[1] - s[1], n[0] - s[0]);
    return ((Math.round(a / (2 * Math.PI) * 256) % 256) + 256) % 256;
  });
}

// One round record; options override the defaults of a plain won T round.
function round(opts = {}) {
  const samples = opts.samples || walk(opts.n || 24, -800, -600, 0.4, opts.seed || 1);
  const r = {
    p: packPos(samples),
    k: opts.k || [],
    i0: opts.i0 == null ? 1000 : opts.i0,
    d: opts.d == null ? -1 : opts.d,
    ev: opts.ev == null ? 'Major Copenhagen' : opts.ev,
    date: opts.date == null ? '2024-03-28' : opts.date,
    side: opts.side || 'T',
    won: opts.won == null ? true : opts.won,
    rnd: opts.rnd == null ? 7 : opts.rnd,
    sc: opts.sc || [7, 5],
    vs: opts.vs == null ? 'Rivals' : opts.vs,
  };
  if (opts.yaw !== false) r.y = packYaw(opts.yaw || yawAlong(samples));
  if (opts.w != null) r.w = opts.w;
  return Object.assign(r, opts.extra || {});
}

// Rooms and corridors as a cloud of standing places, so screenshots read as a map.
function cloud(seed, count) {
  const r = rng(seed);
  const rooms = [
    [-1900, -1500, -900, -300], [-1000, -400, 300, 250], [200, -1600, 1400, -700],
    [300, 100, 1900, 1400], [-1800, 400, -600, 1500], [-700, 900, 400, 1300],
  ];
  const pts = [];
  for (let i = 0; i < count; i++) {
    const [x0, y0, x1, y1] = rooms[i % rooms.length];
    const z = i % 9 === 0 ? 180 + r() * 60 : r() * 30;
    pts.push(Math.round(x0 + r() * (x1 - x0)), Math.round(y0 + r() * (y1 - y0)), Math.round(z));
  }
  return { lo: [-2000, -1700, -100], hi: [2000, 1600, 400], pts };
}

const SID_A = '76561198000000001';
const SID_B = '76561198000000002';
const SID_C = '76561198000000003';

function baseData() {
  const rounds = [
    round({ seed: 3, n: 40, rnd: 4, k: [[1010, -400, -300, 40], [998, -700, -600, 40]] }),
    round({ seed: 5, n: 36, rnd: 9, side: 'CT', won: false, d: 0, yaw: false, ev: '', date: '' }),
    round({ seed: 8, n: 44, rnd: 15, w: 'eco' }),
  ];
  return {
    'index.json': {
      pros: [
        { sid: SID_A, name: 'Falcon', team: 'Northern Lights', maps: { de_mirage: 3, de_nuke: 5 } },
        { sid: SID_B, name: 'Quiet <b>One</b>', maps: { de_mirage: 2 } },
        { sid: SID_C, name: 'Marker', team: 'Zeta & Co', maps: { de_inferno: 1, de_mirage: 1, de_custom: 1 } },
      ],
    },
    'cloud/de_mirage.json': cloud(11, 3000),
    'cloud/de_nuke.json': cloud(12, 2000),
    'cloud/de_inferno.json': cloud(13, 2000),
    'cloud/de_custom.json': cloud(14, 1000),
    [`p/${SID_A}/de_mirage.json`]: { name: 'Falcon', map: 'de_mirage', rounds },
    [`p/${SID_A}/de_nuke.json`]: { name: 'Falcon', map: 'de_nuke', rounds: [round({ seed: 21, rnd: 2 }), round({ seed: 22, rnd: 3 })] },
    [`p/${SID_B}/de_mirage.json`]: { name: 'Quiet <b>One</b>', map: 'de_mirage', rounds: [round({ seed: 31, rnd: 1, vs: 'A&B <c>' })] },
    [`p/${SID_C}/de_inferno.json`]: { name: 'Marker', map: 'de_inferno', rounds: [round({ seed: 41, rnd: 5 })] },
    [`p/${SID_C}/de_mirage.json`]: { name: 'Marker', map: 'de_mirage', rounds: [round({ seed: 42, rnd: 6 })] },
    [`p/${SID_C}/de_custom.json`]: { name: 'Marker', map: 'de_custom', rounds: [round({ seed: 43, rnd: 8 })] },
  };
}

module.exports = { rng, packPos, packYaw, walk, yawAlong, round, cloud, baseData, SID_A, SID_B, SID_C };
