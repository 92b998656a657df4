// Procedural map layouts for the sample data: rooms (spawns, bomb sites, mid,
// connectors) joined by corridors on a coarse grid, with floor heights, ramps,
// cover boxes and, on some maps, a lower level under a site. Everything here
// works in a canonical frame (T side at low y, CT side at high y); the map's
// own orientation and position are applied when the files are written.
'use strict';

const COLS = 5;
const ROWS = 5;
const ROOM_MARGIN = 60;

// Floor heights a room may take, by the map's relief.
const RELIEF_LEVELS = {
  gentle: [-48, -16, 0, 32, 64, 96],
  hilly: [-176, -96, -32, 0, 64, 128, 192, 256],
  stacked: [-32, 0, 0, 32, 64],
};

function smoothstep(e0, e1, v) {
  const t = Math.min(1, Math.max(0, (v - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
}

function rect_of(cx, cy, w, h) {
  return { x0: cx - w / 2, y0: cy - h / 2, x1: cx + w / 2, y1: cy + h / 2 };
}

function rect_contains(r, x, y, margin = 0) {
  return x >= r.x0 + margin && x <= r.x1 - margin && y >= r.y0 + margin && y <= r.y1 - margin;
}

function rect_overlap_area(a, b) {
  const w = Math.min(a.x1, b.x1) - Math.max(a.x0, b.x0);
  const h = Math.min(a.y1, b.y1) - Math.max(a.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0;
}

function rect_area(r) {
  return (r.x1 - r.x0) * (r.y1 - r.y0);
}

function grow_rect(r, d) {
  return { x0: r.x0 - d, y0: r.y0 - d, x1: r.x1 + d, y1: r.y1 + d };
}

// Whether the segment p→q crosses the rectangle (sampled finely: boxes are
// at least 60 units wide and the steps here are 15).
function segment_hits_rect(p, q, r) {
  const len = Math.hypot(q[0] - p[0], q[1] - p[1]);
  const steps = Math.max(1, Math.ceil(len / 15));
  for (let i = 0; i <= steps; i++) {
    const t = i / steps;
    if (rect_contains(r, p[0] + (q[0] - p[0]) * t, p[1] + (q[1] - p[1]) * t)) return true;
  }
  return false;
}

// The rooms every layout has, on the coarse grid, and how big they are.
function core_room_specs(rng) {
  const a_col = rng.chance(0.6) ? 0 : 1;
  const b_col = rng.chance(0.6) ? 4 : 3;
  return [
    { id: 'tspawn', kind: 'spawn', col: rng.int(1, 3), row: 0, w: [760, 980], h: [420, 560] },
    { id: 'ctspawn', kind: 'spawn', col: rng.int(1, 3), row: 4, w: [560, 760], h: [420, 560] },
    { id: 'a', kind: 'site', col: a_col, row: 3, w: [820, 1000], h: [720, 900] },
    { id: 'b', kind: 'site', col: b_col, row: 3, w: [780, 960], h: [720, 880] },
    { id: 'mid', kind: 'mid', col: 2, row: 2, w: [360, 480], h: [760, 980] },
    { id: 'ta', kind: 'room', col: 0, row: 1, w: [460, 640], h: [380, 560] },
    { id: 'tb', kind: 'room', col: 4, row: 1, w: [460, 640], h: [380, 560] },
    { id: 'short', kind: 'room', col: 1, row: 2, w: [320, 460], h: [320, 460] },
    { id: 'bapp', kind: 'room', col: b_col === 4 ? 3 : 4, row: 2, w: [360, 520], h: [340, 480] },
  ];
}

function place_room(spec, plan, rng, z) {
  const cw = plan.width / COLS;
  const ch = plan.height / ROWS;
  const w = Math.round(rng.range(spec.w[0], spec.w[1]));
  const h = Math.round(rng.range(spec.h[0], spec.h[1]));
  let cx = (spec.col + 0.5) * cw + rng.bell() * 0.16 * cw;
  let cy = (spec.row + 0.5) * ch + rng.bell() * 0.16 * ch;
  cx = Math.min(plan.width - w / 2 - ROOM_MARGIN, Math.max(w / 2 + ROOM_MARGIN, cx));
  cy = Math.min(plan.height - h / 2 - ROOM_MARGIN, Math.max(h / 2 + ROOM_MARGIN, cy));
  return {
    id: spec.id, kind: spec.kind, col: spec.col, row: spec.row,
    x: Math.round(cx), y: Math.round(cy), z,
    rect: rect_of(Math.round(cx), Math.round(cy), w, h),
    alcoves: [], boxes: [], platform: null, doors: [],
  };
}

// Rooms that overlap on one level are shrunk apart; a lower level may lie
// under another room on purpose (`stacked_with`).
function separate_rooms(rooms) {
  for (let pass = 0; pass < 40; pass++) {
    let moved = false;
    for (let i = 0; i < rooms.length; i++) {
      for (let j = i + 1; j < rooms.length; j++) {
        const a = rooms[i];
        const b = rooms[j];
        if (a.stacked_with === b.id || b.stacked_with === a.id) continue;
        if (rect_overlap_area(grow_rect(a.rect, 40), b.rect) === 0) continue;
        const small = rect_area(a.rect) < rect_area(b.rect) ? a : b;
        small.rect = {
          x0: small.rect.x0 + (small.x - small.rect.x0) * 0.08,
          x1: small.rect.x1 - (small.rect.x1 - small.x) * 0.08,
          y0: small.rect.y0 + (small.y - small.rect.y0) * 0.08,
          y1: small.rect.y1 - (small.rect.y1 - small.y) * 0.08,
        };
        moved = true;
      }
    }
    if (!moved) return;
  }
}

function choose_heights(plan, rng) {
  const levels = RELIEF_LEVELS[plan.relief];
  return (id) => {
    if (id === 'ctspawn') return levels[levels.length - 1 - rng.int(0, 1)];
    return rng.pick(levels);
  };
}

// A corridor is an axis-aligned polyline from one room's centre to another's,
// with one or two bends, picked among a few candidates so that it runs through
// as few unrelated rooms as it can.
function route_corridor(from, to, rooms, rng) {
  let best = null;
  for (let attempt = 0; attempt < 10; attempt++) {
    const f = rng.range(0.25, 0.75);
    const horizontal_first = attempt % 2 === 0;
    let pts;
    if (horizontal_first) {
      const mx = from.x + (to.x - from.x) * f;
      pts = [[from.x, from.y], [mx, from.y], [mx, to.y], [to.x, to.y]];
    } else {
      const my = from.y + (to.y - from.y) * f;
      pts = [[from.x, from.y], [from.x, my], [to.x, my], [to.x, to.y]];
    }
    pts = pts.map(([x, y]) => [Math.round(x), Math.round(y)]).filter((p, i, all) =>
      i === 0 || Math.hypot(p[0] - all[i - 1][0], p[1] - all[i - 1][1]) > 1);
    let cost = 0;
    for (const room of rooms) {
      if (room.id === from.id || room.id === to.id) continue;
      for (let i = 0; i + 1 < pts.length; i++) {
        cost += rect_overlap_area(segment_rect(pts[i], pts[i + 1], 200), room.rect);
      }
    }
    if (!best || cost < best.cost) best = { pts, cost };
  }
  return best.pts;
}

function segment_rect(p, q, width) {
  const h = width / 2;
  return {
    x0: Math.min(p[0], q[0]) - h, x1: Math.max(p[0], q[0]) + h,
    y0: Math.min(p[1], q[1]) - h, y1: Math.max(p[1], q[1]) + h,
  };
}

function make_corridor(from, to, width, rooms, rng, options = {}) {
  const pts = route_corridor(from, to, rooms, rng);
  const cum = [0];
  for (let i = 1; i < pts.length; i++) {
    cum.push(cum[i - 1] + Math.hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]));
  }
  const ramp_mid = rng.range(0.35, 0.65);
  return {
    a: from.id, b: to.id, width, pts, cum, len: cum[cum.length - 1],
    za: from.z, zb: to.z,
    ramp: [ramp_mid - rng.range(0.08, 0.2), ramp_mid + rng.range(0.08, 0.2)],
    dip: options.dip || 0,
  };
}

// Floor height at distance s along a corridor: flat near both rooms, a ramp
// or stairs between them, and an optional sunken stretch (an underpass).
function corridor_z(c, s) {
  const u = c.len > 0 ? s / c.len : 0;
  let z = c.za + (c.zb - c.za) * smoothstep(c.ramp[0], c.ramp[1], u);
  if (c.dip) z += c.dip * smoothstep(0.2, 0.35, u) * (1 - smoothstep(0.65, 0.8, u));
  return z;
}

// Nearest point of a corridor's centre line: distance along it and the
// signed lateral offset.
function corridor_project(c, x, y) {
  let best = { s: 0, d: Infinity };
  for (let i = 0; i + 1 < c.pts.length; i++) {
    const [px, py] = c.pts[i];
    const [qx, qy] = c.pts[i + 1];
    const len = c.cum[i + 1] - c.cum[i];
    const t = len > 0 ? Math.min(1, Math.max(0, ((x - px) * (qx - px) + (y - py) * (qy - py)) / (len * len))) : 0;
    const d = Math.hypot(x - (px + (qx - px) * t), y - (py + (qy - py) * t));
    if (d < best.d) best = { s: c.cum[i] + t * len, d };
  }
  return best;
}

// Where a corridor leaves a room: its first centre-line point outside the room.
function door_of(room, c) {
  const forward = c.a === room.id;
  const step = 20;
  for (let s = 0; s <= c.len; s += step) {
    const p = point_along(c, forward ? s : c.len - s);
    if (!rect_contains(room.rect, p[0], p[1])) return { x: p[0], y: p[1], corridor: c, to: forward ? c.b : c.a };
  }
  const end = point_along(c, forward ? c.len : 0);
  return { x: end[0], y: end[1], corridor: c, to: forward ? c.b : c.a };
}

function point_along(c, s) {
  const clamped = Math.min(c.len, Math.max(0, s));
  for (let i = 0; i + 1 < c.pts.length; i++) {
    if (clamped <= c.cum[i + 1] || i + 2 === c.pts.length) {
      const len = c.cum[i + 1] - c.cum[i];
      const t = len > 0 ? (clamped - c.cum[i]) / len : 0;
      return [c.pts[i][0] + (c.pts[i + 1][0] - c.pts[i][0]) * t, c.pts[i][1] + (c.pts[i + 1][1] - c.pts[i][1]) * t];
    }
  }
  return c.pts[0].slice();
}

// Alcoves make rooms L- or T-shaped instead of plain boxes.
function add_alcoves(room, rng) {
  const count = room.kind === 'site' ? rng.int(1, 2) : rng.int(0, 1);
  const r = room.rect;
  for (let i = 0; i < count; i++) {
    const side = rng.int(0, 3);
    const depth = rng.range(120, 260);
    const span = rng.range(0.3, 0.55);
    const along = rng.range(0, 1 - span);
    if (side < 2) {
      const w = r.x1 - r.x0;
      const x0 = r.x0 + w * along;
      const x1 = x0 + w * span;
      room.alcoves.push(side === 0 ? { x0, x1, y0: r.y0 - depth, y1: r.y0 } : { x0, x1, y0: r.y1, y1: r.y1 + depth });
    } else {
      const h = r.y1 - r.y0;
      const y0 = r.y0 + h * along;
      const y1 = y0 + h * span;
      room.alcoves.push(side === 2 ? { y0, y1, x0: r.x0 - depth, x1: r.x0 } : { y0, y1, x0: r.x1, x1: r.x1 + depth });
    }
  }
}

// Cover boxes stand in sites and bigger rooms, clear of the corridors'
// lines through the room and of its centre.
function add_boxes(room, corridors, rng) {
  const count = room.kind === 'site' ? rng.int(3, 5) : room.kind === 'spawn' ? rng.int(0, 2) : rng.int(0, 1);
  const r = room.rect;
  const lanes = corridors
    .filter((c) => c.a === room.id || c.b === room.id)
    .flatMap((c) => c.pts.slice(1).map((q, i) => segment_rect(c.pts[i], q, c.width + 60)));
  for (let tries = 0; room.boxes.length < count && tries < 60; tries++) {
    const w = rng.range(64, 170);
    const h = rng.range(64, 170);
    const cx = rng.range(r.x0 + w / 2 + 40, r.x1 - w / 2 - 40);
    const cy = rng.range(r.y0 + h / 2 + 40, r.y1 - h / 2 - 40);
    const box = rect_of(cx, cy, w, h);
    if (rect_contains(grow_rect(box, 120), room.x, room.y)) continue;
    if (lanes.some((lane) => rect_overlap_area(lane, box) > 0)) continue;
    if (room.boxes.some((other) => rect_overlap_area(grow_rect(other, 90), box) > 0)) continue;
    room.boxes.push(box);
  }
}

// A raised platform (stairs up to a ledge) in one corner of a site or spawn,
// away from the centre where the corridors meet.
function add_platform(room, rng) {
  if (!(room.kind === 'site' || room.kind === 'spawn') || !rng.chance(0.55)) return;
  const r = room.rect;
  const w = (r.x1 - r.x0) * rng.range(0.28, 0.4);
  const h = (r.y1 - r.y0) * rng.range(0.28, 0.4);
  const left = rng.chance(0.5);
  const low = rng.chance(0.5);
  const x0 = left ? r.x0 : r.x1 - w;
  const y0 = low ? r.y0 : r.y1 - h;
  room.platform = { x0, y0, x1: x0 + w, y1: y0 + h, dz: Math.round(rng.range(40, 96)) };
  room.boxes = room.boxes.filter((b) => rect_overlap_area(grow_rect(b, 40), room.platform) === 0);
}

function room_floor(room, x, y) {
  if (room.platform && rect_contains(room.platform, x, y)) return room.z + room.platform.dz;
  return room.z;
}

function in_box(room, x, y, margin = 0) {
  return room.boxes.some((b) => rect_contains(grow_rect(b, margin), x, y));
}

// Every walkable spot of a room, alcoves included.
function room_rects(room) {
  return [room.rect, ...room.alcoves];
}

function room_contains(room, x, y, margin = 0) {
  return room_rects(room).some((r) => rect_contains(r, x, y, margin));
}

// The whole layout of one map, in the canonical frame.
function build_layout(plan, rng) {
  const height_of = choose_heights(plan, rng.fork('heights'));
  const place_rng = rng.fork('rooms');
  const rooms = core_room_specs(place_rng).map((spec) => place_room(spec, plan, place_rng, height_of(spec.id)));
  const by_id = new Map(rooms.map((r) => [r.id, r]));

  // Connector rooms in free grid cells give every map its own side routes.
  const taken = new Set(rooms.map((r) => `${r.col},${r.row}`));
  const free = [];
  for (let row = 1; row < ROWS; row++) {
    for (let col = 0; col < COLS; col++) if (!taken.has(`${col},${row}`)) free.push({ col, row });
  }
  const extra_rng = rng.fork('extras');
  const extras = [];
  for (let i = 0; i < plan.extra_rooms && free.length; i++) {
    const cell = free.splice(extra_rng.int(0, free.length - 1), 1)[0];
    const spec = { id: `x${i}`, kind: 'room', col: cell.col, row: cell.row, w: [300, 520], h: [300, 520] };
    const room = place_room(spec, plan, extra_rng, height_of(spec.id));
    rooms.push(room);
    by_id.set(room.id, room);
    extras.push(room);
  }

  if (plan.relief === 'stacked') {
    // A second site level directly under a bomb site, reached by long ramps.
    const over = by_id.get(plan.lower_under || 'b');
    const lower = place_room({ id: 'lower', kind: 'site', col: over.col, row: over.row, w: [640, 780], h: [600, 720] }, plan, rng.fork('lower'), over.z - 430);
    lower.x = over.x + Math.round(rng.range(-120, 120));
    lower.y = over.y + Math.round(rng.range(-160, 40));
    const w = lower.rect.x1 - lower.rect.x0;
    const h = lower.rect.y1 - lower.rect.y0;
    lower.rect = rect_of(lower.x, lower.y, w, h);
    lower.stacked_with = over.id;
    rooms.push(lower);
    by_id.set('lower', lower);
  }
  separate_rooms(rooms);

  const corridor_rng = rng.fork('corridors');
  const corridors = [];
  const link = (a, b, wmin, wmax, options) => {
    if (!by_id.has(a) || !by_id.has(b)) return;
    corridors.push(make_corridor(by_id.get(a), by_id.get(b), Math.round(corridor_rng.range(wmin, wmax)), rooms, corridor_rng, options));
  };
  link('tspawn', 'ta', 200, 300);
  link('ta', 'a', 170, 260);
  link('tspawn', 'mid', 240, 340);
  link('mid', 'ctspawn', 260, 380);
  link('mid', 'short', 160, 240);
  link('short', 'a', 160, 240);
  link('tspawn', 'tb', 200, 300);
  link('tb', 'bapp', 170, 260, { dip: plan.relief === 'hilly' ? -120 : 0 });
  link('bapp', 'b', 180, 280);
  link('ctspawn', 'a', 220, 340);
  link('ctspawn', 'b', 220, 340);
  if (corridor_rng.chance(0.6)) link('mid', 'bapp', 150, 220);
  if (corridor_rng.chance(0.4)) link('ta', 'short', 150, 220, { dip: -96 });
  if (by_id.has('lower')) {
    link('tb', 'lower', 200, 280);
    link('ctspawn', 'lower', 200, 300);
  }
  for (const room of extras) {
    const near = rooms
      .filter((r) => r !== room && r.id !== 'lower' && !r.id.startsWith('x'))
      .sort((p, q) => Math.hypot(p.x - room.x, p.y - room.y) - Math.hypot(q.x - room.x, q.y - room.y));
    link(room.id, near[0].id, 150, 240);
    if (near[1] && corridor_rng.chance(0.7)) link(room.id, near[1].id, 150, 240);
  }

  const detail_rng = rng.fork('details');
  for (const room of rooms) {
    add_alcoves(room, detail_rng);
    add_boxes(room, corridors, detail_rng);
    add_platform(room, detail_rng);
  }
  for (const c of corridors) {
    by_id.get(c.a).doors.push(door_of(by_id.get(c.a), c));
    by_id.get(c.b).doors.push(door_of(by_id.get(c.b), c));
  }
  return { plan, rooms, by_id, corridors };
}

// Cloud points: places where players stood, spread over rooms and corridors.
// Corridors are denser along their middle, as players run there.
function sample_cloud(layout, count, rng) {
  const zones = [];
  for (const room of layout.rooms) {
    const weight = { site: 1.5, mid: 1.3, spawn: 0.9, room: 1.1 }[room.kind];
    for (const r of room_rects(room)) zones.push({ kind: 'room', room, rect: r, mass: rect_area(r) * weight });
  }
  for (const c of layout.corridors) {
    for (let i = 0; i + 1 < c.pts.length; i++) {
      const len = c.cum[i + 1] - c.cum[i];
      zones.push({ kind: 'corridor', c, seg: i, mass: len * c.width * 1.25 });
    }
  }
  const total = zones.reduce((sum, z) => sum + z.mass, 0);
  const cumulative = [];
  let acc = 0;
  for (const z of zones) cumulative.push((acc += z.mass));

  const pts = [];
  while (pts.length < count * 3) {
    const pick = rng.next() * total;
    let lo = 0;
    let hi = zones.length - 1;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (cumulative[mid] < pick) lo = mid + 1; else hi = mid;
    }
    const p = zones[lo].kind === 'room' ? point_in_room(zones[lo], rng) : point_in_corridor(zones[lo], rng);
    if (!p) continue;
    // Now and then a player is in the air (a jump or a ledge hop).
    const lift = rng.chance(0.035) ? rng.range(16, 60) : 0;
    pts.push(p[0], p[1], p[2] + lift);
  }
  return pts;
}

function point_in_room(zone, rng) {
  const { room, rect } = zone;
  const x = rng.range(rect.x0 + 12, rect.x1 - 12);
  const y = rng.range(rect.y0 + 12, rect.y1 - 12);
  if (in_box(room, x, y, 16)) return null;
  return [x, y, room_floor(room, x, y)];
}

function point_in_corridor(zone, rng) {
  const { c, seg } = zone;
  const [px, py] = c.pts[seg];
  const [qx, qy] = c.pts[seg + 1];
  const len = c.cum[seg + 1] - c.cum[seg];
  // Stretch past the segment's ends by half the width to fill the bends.
  const along = rng.range(-c.width / 2, len + c.width / 2);
  const across = rng.bell() * (c.width / 2 - 10);
  const dx = (qx - px) / len;
  const dy = (qy - py) / len;
  const x = px + dx * along - dy * across;
  const y = py + dy * along + dx * across;
  const s = c.cum[seg] + Math.min(len, Math.max(0, along));
  return [x, y, corridor_z(c, s)];
}

module.exports = {
  build_layout, sample_cloud, corridor_z, corridor_project, point_along, room_floor,
  room_contains, in_box, segment_hits_rect, rect_contains,
};
