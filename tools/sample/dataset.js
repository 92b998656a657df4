// The sample data set: which maps and pros exist, their matches and rounds,
// packed into the documents the page reads (index, map clouds, round files).
// Every number comes from seeded generators, so the output never changes
// unless this code does.
'use strict';

const { make_rng } = require('./rng');
const { build_layout, sample_cloud } = require('./layout');
const { play_round, play_respawn_round, make_habits, victim_spot } = require('./rounds');

// Maps: some with a display name on the page, one outside that table with
// the "de_" prefix and one without it. Sizes differ so that the page's
// framing is exercised; origins sit off zero like real maps.
const MAPS = [
  { id: 'de_mirage', width: 4600, height: 4200, relief: 'gentle', extra_rooms: 3, points: 60000, origin: [-3230, -3380, -260], orient: 'none' },
  { id: 'de_inferno', width: 4200, height: 4800, relief: 'hilly', extra_rooms: 3, points: 42000, origin: [-2080, -1180, -40], orient: 'swap' },
  { id: 'de_nuke', width: 4000, height: 3400, relief: 'stacked', extra_rooms: 2, points: 36000, origin: [-3450, -2480, -320], orient: 'flip_x' },
  { id: 'de_dust2', width: 4300, height: 4600, relief: 'hilly', extra_rooms: 2, points: 40000, origin: [-2470, -1040, -120], orient: 'flip_y' },
  { id: 'de_ancient', width: 3900, height: 4100, relief: 'gentle', extra_rooms: 3, points: 30000, origin: [-2950, -2420, -80], orient: 'swap_flip' },
  { id: 'de_summit', width: 3600, height: 3000, relief: 'stacked', extra_rooms: 1, points: 24000, origin: [-1810, -1530, 0], orient: 'none', lower_under: 'a' },
  { id: 'cs_harbor', width: 3400, height: 3800, relief: 'gentle', extra_rooms: 2, points: 20000, origin: [-1520, -2010, 64], orient: 'flip_y' },
];

// Fictional pros. Names and teams carry markup characters on purpose; one
// pro has no team; one map list has two equal counts (file order decides);
// one map has no rounds at all and one has a single round.
const PROS = [
  { sid: '76561198034202275', name: 'Kestrel', team: 'Lantern Fox', maps: { de_mirage: 660, de_inferno: 72, de_nuke: 48, de_ancient: 24, de_dust2: 24 } },
  { sid: '76561197991348054', name: 'Oyster<3', team: '<Null> & Void', maps: { de_nuke: 64, de_mirage: 40, de_summit: 30 } },
  { sid: '76561198146789213', name: '"Doc" O\'Hare', team: 'Tabs & "Spaces"', maps: { de_dust2: 56, de_inferno: 38, cs_harbor: 1 } },
  { sid: '76561198263317770', name: 'Wren', maps: { de_ancient: 44, de_mirage: 28, de_inferno: 0 } },
  { sid: '76561198087654321', name: 'Maple', team: 'Nordlys', maps: { de_summit: 52, cs_harbor: 36, de_nuke: 20 } },
  { sid: '76561198300000417', name: 'Zhuo', team: 'Red Kite', maps: { de_inferno: 58, de_dust2: 30, de_ancient: 22 } },
];

// The round file that holds the rare cases (one-sample round, respawn jump,
// kill before the round's start, rounds without view or death fields, a
// match without event and date).
const ODDITIES = { sid: '76561198263317770', map: 'de_ancient' };

const EVENTS = [
  { ev: 'Ashfall Major 2024', month: '2024-06' },
  { ev: 'Pro Circuit Season 19', month: '2024-03' },
  { ev: 'Coldwater Masters 2023', month: '2023-11' },
  { ev: 'Ironvale Open 2024', month: '2024-09' },
];
const OTHER_TEAMS = ['Copper Wolves', 'Static Bloom', 'Harbor Lights', 'Night Shift'];

// Map orientation: the canonical layout (T side low y) is turned or mirrored
// per map and moved to the map's origin.
function orientation(plan) {
  const w = plan.width;
  const h = plan.height;
  const [ox, oy, oz] = plan.origin;
  const linear = {
    none: (x, y) => [x, y],
    swap: (x, y) => [y, x],
    flip_x: (x, y) => [-x, y],
    flip_y: (x, y) => [x, -y],
    swap_flip: (x, y) => [y, -x],
  }[plan.orient];
  // Shift so the turned layout still starts at the origin.
  const corners = [[0, 0], [w, 0], [0, h], [w, h]].map(([x, y]) => linear(x, y));
  const min_x = Math.min(...corners.map((c) => c[0]));
  const min_y = Math.min(...corners.map((c) => c[1]));
  return {
    point: (x, y, z) => {
      const [lx, ly] = linear(x, y);
      return [lx - min_x + ox, ly - min_y + oy, z + oz];
    },
    yaw: (yaw) => {
      const [dx, dy] = linear(Math.cos(yaw), Math.sin(yaw));
      return Math.atan2(dy, dx);
    },
  };
}

function build_map(plan) {
  const rng = make_rng(`map/${plan.id}`);
  const layout = build_layout(plan, rng);
  const canonical = sample_cloud(layout, plan.points, rng.fork('cloud'));
  const turn = orientation(plan);
  const pts = new Array(canonical.length);
  const lo = [Infinity, Infinity, Infinity];
  const hi = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < canonical.length; i += 3) {
    const p = turn.point(canonical[i], canonical[i + 1], canonical[i + 2]);
    for (let c = 0; c < 3; c++) {
      pts[i + c] = Math.round(p[c]);
      lo[c] = Math.min(lo[c], pts[i + c]);
      hi[c] = Math.max(hi[c], pts[i + c]);
    }
  }
  // A little air around the box, as a real export has.
  const pad = 32;
  const cloud = { lo: [lo[0] - pad, lo[1] - pad, lo[2]], hi: [hi[0] + pad, hi[1] + pad, hi[2] + pad], pts };
  return { plan, layout, canonical, turn, cloud };
}

function clamp_i16(v) {
  return Math.max(-32768, Math.min(32767, Math.round(v)));
}

function pack_positions(points) {
  const buf = Buffer.alloc(points.length * 6);
  points.forEach((p, j) => {
    buf.writeInt16LE(clamp_i16(p[0]), j * 6);
    buf.writeInt16LE(clamp_i16(p[1]), j * 6 + 2);
    buf.writeInt16LE(clamp_i16(p[2]), j * 6 + 4);
  });
  return buf.toString('base64');
}

// 256 steps per turn; 0 faces +x and the angle grows toward +y.
function yaw_byte(yaw) {
  const steps = Math.round((yaw / (2 * Math.PI)) * 256);
  return ((steps % 256) + 256) % 256;
}

function pack_yaw(yaws) {
  return Buffer.from(yaws.map(yaw_byte)).toString('base64');
}

// A played round, turned into the map's frame and packed as a round record.
function round_record(map, played, meta) {
  const { turn } = map;
  const points = played.samples.map((s) => turn.point(s.x, s.y, s.z));
  const record = { p: pack_positions(points) };
  if (meta.view === 'yes') record.y = pack_yaw(played.samples.map((s) => turn.yaw(s.yaw)));
  else if (meta.view === 'empty') record.y = '';
  record.k = played.kills.map((k) => {
    const [x, y, z] = turn.point(k.x, k.y, k.z);
    return [meta.i0 + k.j, Math.round(x), Math.round(y), Math.round(z)];
  });
  record.i0 = meta.i0;
  if (meta.death !== 'absent') record.d = played.died ? (played.samples.length - 1) * 0.5 : -1;
  Object.assign(record, {
    ev: meta.ev, date: meta.date, side: meta.side, won: meta.won, rnd: meta.rnd, sc: meta.sc, vs: meta.vs,
  });
  if (meta.w !== undefined) record.w = meta.w;
  return record;
}

function round_label(rnd, rng) {
  if (rnd === 1 || rnd === 13) return 'Pistol round';
  if (rnd > 24) return 'Overtime';
  const x = rng.next();
  return x < 0.08 ? 'Eco' : x < 0.13 ? 'Force buy' : '';
}

function side_of(rnd, first) {
  const other = first === 'T' ? 'CT' : 'T';
  if (rnd <= 12) return first;
  if (rnd <= 24) return other;
  // Overtime halves of three rounds, starting on the second-half side.
  return Math.floor((rnd - 25) / 3) % 2 === 0 ? first : other;
}

function match_over(own, opp, rnd) {
  if (rnd >= 30) return true;
  if (rnd <= 24) return own === 13 || opp === 13;
  return (own >= 16 || opp >= 16) && Math.abs(own - opp) >= 1 && (rnd - 24) % 6 === 0;
}

// The rounds of one pro on one map: whole matches, the last one cut short to
// reach the wanted count.
function pro_rounds(pro, map, count, rng, oddities) {
  const habits = make_habits(make_rng(`habits/${pro.sid}`));
  const rivals = [...PROS.filter((p) => p.sid !== pro.sid && p.team).map((p) => p.team), ...OTHER_TEAMS];
  const rounds = [];
  let match_no = 0;
  while (rounds.length < count) {
    const event = rng.pick(EVENTS);
    const meta_base = {
      ev: event.ev,
      date: `${event.month}-${String(rng.int(1, 28)).padStart(2, '0')}`,
      vs: rng.pick(rivals),
    };
    if (oddities && match_no === 1) meta_base.ev = '';
    if (oddities && match_no === 0) Object.assign(meta_base, { ev: '', date: '' });
    const first = rng.chance(0.5) ? 'T' : 'CT';
    const label_field = match_no % 2 === 0 ? 'omit' : 'empty';
    let own = 0;
    let opp = 0;
    let i0 = rng.int(20, 60);
    for (let rnd = 1; rounds.length < count && !match_over(own, opp, rnd - 1); rnd++) {
      const side = side_of(rnd, first);
      const played = play_round(map.layout, map.canonical, habits, side, rng);
      const won = rng.chance(played.died ? 0.38 : 0.68);
      const label = round_label(rnd, rng);
      const meta = {
        ...meta_base, side, won, rnd, sc: [own, opp], i0,
        view: rng.chance(0.1) ? (rng.chance(0.5) ? 'absent' : 'empty') : 'yes',
        death: 'present',
      };
      if (label || label_field === 'empty') meta.w = label;
      rounds.push({ played, meta });
      if (won) own++; else opp++;
      i0 += played.length + rng.int(30, 44);
    }
    match_no++;
  }
  if (oddities) add_oddities(map, rounds, habits, rng);
  return rounds.map(({ played, meta }) => round_record(map, played, meta));
}

// Rare cases, each in a round of its own so each can be found and seen.
function add_oddities(map, rounds, habits, rng) {
  const base = rounds[rounds.length - 1].meta;
  const single = play_round(map.layout, map.canonical, habits, 'CT', rng, { length: 1, died: true, kills: 0 });
  rounds[2] = { played: single, meta: { ...base, rnd: 3, side: 'CT', view: 'yes', i0: 410 } };
  const respawn = play_respawn_round(map.layout, map.canonical, habits, rng);
  rounds[5] = { played: respawn, meta: { ...base, rnd: 6, side: 'T', view: 'yes', i0: 1200, w: 'Restarted round' } };
  // A kill stamped before the round's first sample (the recording started late).
  const late = rounds[7].played;
  const start = late.samples[0];
  const spot = victim_spot(map.canonical, start, start.yaw, rng);
  late.kills.unshift({ j: -3, x: spot.x, y: spot.y, z: spot.z });
  rounds[7].meta = { ...rounds[7].meta, view: 'yes' };
  rounds[8].meta = { ...rounds[8].meta, view: 'absent' };
  rounds[9].meta = { ...rounds[9].meta, view: 'empty' };
  rounds[10].meta = { ...rounds[10].meta, death: 'absent' };
  rounds[11].meta = { ...rounds[11].meta, w: 'Clutch 1v3 & "ninja" <defuse>' };
}

// Extra pros for trying long pick lists: small round files on one map each.
function bench_pros(count) {
  return Array.from({ length: count }, (_, i) => ({
    sid: String(76561199000000000n + BigInt(i + 1)),
    name: `Bench ${String(i + 1).padStart(3, '0')}`,
    team: 'Reserve squad',
    maps: { [MAPS[i % MAPS.length].id]: 2 },
  }));
}

// Every document of the set, by relative path, as JSON text.
function build_dataset(options = {}) {
  const pros = [...PROS, ...bench_pros(options.extra_pros || 0)];
  const used = new Set(pros.flatMap((p) => Object.keys(p.maps)));
  const maps = new Map(MAPS.filter((m) => used.has(m.id)).map((plan) => [plan.id, build_map(plan)]));
  const files = new Map();
  for (const map of maps.values()) files.set(`cloud/${map.plan.id}.json`, JSON.stringify(map.cloud));
  const index = { pros: [] };
  for (const pro of pros) {
    const entry = { sid: pro.sid, name: pro.name };
    if (pro.team) entry.team = pro.team;
    entry.maps = {};
    for (const [map_id, count] of Object.entries(pro.maps)) {
      const oddities = pro.sid === ODDITIES.sid && map_id === ODDITIES.map;
      const rng = make_rng(`rounds/${pro.sid}/${map_id}`);
      const rounds = pro_rounds(pro, maps.get(map_id), count, rng, oddities);
      files.set(`p/${pro.sid}/${map_id}.json`, JSON.stringify({ name: pro.name, map: map_id, rounds }));
      entry.maps[map_id] = rounds.length;
    }
    index.pros.push(entry);
  }
  files.set('index.json', JSON.stringify(index));
  return files;
}

module.exports = { build_dataset, MAPS, PROS, ODDITIES, yaw_byte, pack_positions };
