// One player's movement through a sample map layout, sampled every half
// second: runs along corridors, holds at angles, rotations between sites,
// with a view direction for every sample. Canonical frame, like layout.js.
'use strict';

const {
  point_along, corridor_z, room_floor, room_contains, in_box, segment_hits_rect,
} = require('./layout');

const SAMPLE_S = 0.5;
const RUN_SPEED = 235; // game units per second with a rifle
const WALK_SPEED = 125; // walking quietly near the enemy
const STEP = 40; // spacing of route points

function graph_of(layout) {
  const graph = new Map(layout.rooms.map((r) => [r.id, []]));
  for (const c of layout.corridors) {
    graph.get(c.a).push({ to: c.b, c, forward: true });
    graph.get(c.b).push({ to: c.a, c, forward: false });
  }
  return graph;
}

// Shortest route by corridor length, each corridor's cost shaken a little so
// that equal routes are not always taken the same way.
function find_route(graph, from, to, rng) {
  const dist = new Map([[from, 0]]);
  const back = new Map();
  const open = new Set([from]);
  const cost = new Map();
  while (open.size) {
    let here = null;
    for (const id of open) if (here === null || dist.get(id) < dist.get(here)) here = id;
    open.delete(here);
    if (here === to) break;
    for (const hop of graph.get(here)) {
      if (!cost.has(hop.c)) cost.set(hop.c, hop.c.len * rng.range(0.9, 1.35));
      const d = dist.get(here) + cost.get(hop.c);
      if (!dist.has(hop.to) || d < dist.get(hop.to)) {
        dist.set(hop.to, d);
        back.set(hop.to, { from: here, hop });
        open.add(hop.to);
      }
    }
  }
  const hops = [];
  for (let id = to; id !== from; id = back.get(id).from) {
    if (!back.has(id)) return null;
    hops.unshift(back.get(id).hop);
  }
  return hops;
}

// A smooth random curve of distance, in -1..1, for weaving across a corridor.
function weave(rng, period) {
  const knots = [];
  return (s) => {
    const i = Math.floor(s / period);
    while (knots.length <= i + 1) knots.push(rng.bell() * 0.85);
    const t = (1 - Math.cos(Math.PI * (s / period - i))) / 2;
    return knots[i] * (1 - t) + knots[i + 1] * t;
  };
}

function densify(from, to, z_at, half) {
  const len = Math.hypot(to[0] - from[0], to[1] - from[1]);
  const n = Math.max(1, Math.ceil(len / STEP));
  const out = [];
  for (let i = 1; i <= n; i++) {
    const x = from[0] + ((to[0] - from[0]) * i) / n;
    const y = from[1] + ((to[1] - from[1]) * i) / n;
    out.push({ x, y, z: z_at(x, y), half });
  }
  return out;
}

// The corridor's centre line in travel direction, every STEP units, with
// floor heights; `half` is how far a player may stray from the line.
function corridor_points(hop) {
  const c = hop.c;
  const out = [];
  const n = Math.max(1, Math.ceil(c.len / STEP));
  for (let i = 0; i <= n; i++) {
    const s = hop.forward ? (c.len * i) / n : c.len - (c.len * i) / n;
    const [x, y] = point_along(c, s);
    out.push({ x, y, z: corridor_z(c, s), half: Math.max(0, c.width / 2 - 40) });
  }
  return out;
}

class Walker {
  constructor(layout, rng, max_samples) {
    this.layout = layout;
    this.graph = graph_of(layout);
    this.rng = rng;
    this.max = max_samples;
    this.samples = [];
    this.room = null;
  }

  full() {
    return this.samples.length >= this.max;
  }

  here() {
    return this.samples[this.samples.length - 1];
  }

  // A free spot in a room's main floor, with a clear line to every door so
  // that walking in and out never passes through a cover box; `away` keeps it
  // off a point (a hold is not taken right in the doorway it watches).
  spot(room, away = null, min_dist = 0) {
    const rng = this.rng;
    for (let tries = 0; tries < 40; tries++) {
      const r = room.rect;
      const x = rng.range(r.x0 + 50, r.x1 - 50);
      const y = rng.range(r.y0 + 50, r.y1 - 50);
      if (in_box(room, x, y, 40)) continue;
      if (away && Math.hypot(x - away.x, y - away.y) < min_dist) continue;
      const blocked = room.doors.some((d) => room.boxes.some((b) => segment_hits_rect([x, y], [d.x, d.y], { x0: b.x0 - 24, y0: b.y0 - 24, x1: b.x1 + 24, y1: b.y1 + 24 })));
      if (blocked) continue;
      return { x, y, z: room_floor(room, x, y) };
    }
    return { x: room.x, y: room.y, z: room_floor(room, room.x, room.y) };
  }

  start(room_id) {
    const room = this.layout.by_id.get(room_id);
    this.room = room;
    const p = this.spot(room);
    this.samples.push({ x: p.x, y: p.y, z: p.z, mode: 'hold', watch: null });
  }

  // Route points from where the player stands to a spot in another room.
  route_to(room_id, target) {
    const from_room = this.room;
    const to_room = this.layout.by_id.get(room_id);
    const here = this.here();
    const pts = [{ x: here.x, y: here.y, z: here.z, half: 0 }];
    const in_from = (x, y) => room_floor(from_room, x, y);
    if (from_room.id !== to_room.id) {
      const hops = find_route(this.graph, from_room.id, to_room.id, this.rng);
      if (!hops) return null;
      const line = [];
      hops.forEach((hop, i) => line.push(...corridor_points(hop).slice(i === 0 ? 0 : 1)));
      // Leave the start room at its door and enter the end room at its door.
      let first = line.findIndex((p) => !room_contains(from_room, p.x, p.y));
      let last = line.length - 1;
      while (last > 0 && room_contains(to_room, line[last - 1].x, line[last - 1].y)) last--;
      if (first < 0) first = 0;
      if (last < first) last = first;
      pts.push(...densify([here.x, here.y], [line[first].x, line[first].y], in_from, 0));
      pts.push(...line.slice(first + 1, last + 1));
    }
    const tail = pts[pts.length - 1];
    pts.push(...densify([tail.x, tail.y], [target.x, target.y], (x, y) => room_floor(to_room, x, y), 0));
    return pts;
  }

  // Run (or walk) to a spot in a room. Returns false when the round is over.
  go(room_id, options = {}) {
    if (this.full()) return false;
    const to_room = this.layout.by_id.get(room_id);
    const target = options.target || this.spot(to_room, options.away, options.min_dist || 0);
    const pts = this.route_to(room_id, target);
    if (!pts) return false;
    this.follow(pts, options.speed || RUN_SPEED);
    this.room = to_room;
    return !this.full();
  }

  follow(pts, speed) {
    const rng = this.rng;
    const cum = [0];
    for (let i = 1; i < pts.length; i++) cum.push(cum[i - 1] + Math.hypot(pts[i].x - pts[i - 1].x, pts[i].y - pts[i - 1].y));
    const total = cum[cum.length - 1];
    const side = weave(rng, rng.range(260, 420));
    const at = (d) => {
      let i = 1;
      while (i < cum.length - 1 && cum[i] < d) i++;
      const seg = cum[i] - cum[i - 1];
      const t = seg > 0 ? Math.min(1, Math.max(0, (d - cum[i - 1]) / seg)) : 1;
      const a = pts[i - 1];
      const b = pts[i];
      const dx = (b.x - a.x) / (seg || 1);
      const dy = (b.y - a.y) / (seg || 1);
      // Stray from the centre line within the corridor, never near the ends.
      const taper = Math.min(1, d / 120, (total - d) / 120);
      const off = side(d) * Math.min(a.half, b.half) * Math.max(0, taper);
      return {
        x: a.x + (b.x - a.x) * t - dy * off,
        y: a.y + (b.y - a.y) * t + dx * off,
        z: a.z + (b.z - a.z) * t,
      };
    };
    let d = 0;
    while (d < total && !this.full()) {
      d = Math.min(total, d + speed * SAMPLE_S * (1 + 0.07 * rng.bell()));
      const p = at(d);
      this.samples.push({ x: p.x, y: p.y, z: p.z, mode: 'move', watch: null });
    }
  }

  // Stand still at an angle, watching a point; a few quick peeks to the side.
  hold(seconds, watch) {
    const rng = this.rng;
    const base = this.here();
    const n = Math.max(1, Math.round(seconds / SAMPLE_S));
    for (let i = 0; i < n && !this.full(); i++) {
      let x = base.x + rng.bell() * 4;
      let y = base.y + rng.bell() * 4;
      if (watch && rng.chance(0.08)) {
        // A peek: a short step across the line of sight and back.
        const a = Math.atan2(watch.y - base.y, watch.x - base.x) + Math.PI / 2 * (rng.chance(0.5) ? 1 : -1);
        const step = rng.range(20, 45);
        const px = base.x + Math.cos(a) * step;
        const py = base.y + Math.sin(a) * step;
        if (room_contains(this.room, px, py, 20) && !in_box(this.room, px, py, 20)) {
          x = px;
          y = py;
        }
      }
      this.samples.push({ x, y, z: base.z, mode: 'hold', watch });
    }
    return !this.full();
  }

  // Where a room is entered from another: its door toward that room.
  door(room_id, toward_id) {
    const room = this.layout.by_id.get(room_id);
    const door = room.doors.find((d) => d.to === toward_id) || this.rng.pick(room.doors);
    return { x: door.x, y: door.y };
  }

  // Play on at the current spot until the round's time is up.
  hold_out(watch) {
    while (!this.full()) this.hold(this.rng.range(4, 12), watch);
  }
}

// View directions: along the way ahead while moving, at the watched point
// while holding, with hand jitter and the odd glance aside.
function add_yaw(samples, rng) {
  let yaw = 0;
  for (let j = 0; j < samples.length; j++) {
    const s = samples[j];
    let aim = null;
    if (s.mode === 'move') {
      for (let k = Math.min(samples.length - 1, j + 2); k > j; k--) {
        const q = samples[k];
        if (Math.hypot(q.x - s.x, q.y - s.y) > 30) {
          aim = Math.atan2(q.y - s.y, q.x - s.x);
          break;
        }
      }
      if (aim !== null) aim += rng.bell() * 0.18;
    } else if (s.watch) {
      aim = Math.atan2(s.watch.y - s.y, s.watch.x - s.x) + rng.bell() * 0.07;
    }
    if (aim === null) aim = yaw + rng.bell() * 0.05;
    if (rng.chance(0.04)) aim += rng.range(0.6, 1.6) * (rng.chance(0.5) ? 1 : -1);
    yaw = aim;
    s.yaw = yaw;
  }
}

module.exports = { Walker, add_yaw, graph_of, find_route, SAMPLE_S, RUN_SPEED, WALK_SPEED };
