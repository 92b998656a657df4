// Round plays for the sample data: what a T or CT player does in a round
// (executes, splits, lurks, anchors, rotations, retakes), where they kill
// and when they die. Canonical frame, like layout.js.
'use strict';

const { Walker, add_yaw, WALK_SPEED } = require('./movement');

const has = (w, id) => w.layout.by_id.has(id);

const T_PLANS = {
  exec_a(w, rng) {
    w.go('ta') && w.hold(rng.range(3, 10), w.door('ta', 'a'))
      && w.go('a', { speed: WALK_SPEED, away: w.door('a', 'ctspawn'), min_dist: 260 });
    w.hold_out(w.door('a', 'ctspawn'));
  },
  exec_b(w, rng) {
    const lower = has(w, 'lower') && rng.chance(0.5);
    const site = lower ? 'lower' : 'b';
    w.go('tb') && w.hold(rng.range(3, 12), w.door('tb', lower ? 'lower' : 'bapp'))
      && (lower || (w.go('bapp', { speed: WALK_SPEED }) && w.hold(rng.range(2, 8), w.door('bapp', 'b'))))
      && w.go(site, { away: w.door(site, 'ctspawn'), min_dist: 260 });
    w.hold_out(w.door(site, 'ctspawn'));
  },
  mid_split(w, rng) {
    w.go('mid') && w.hold(rng.range(5, 15), w.door('mid', 'ctspawn'))
      && w.go('short', { speed: WALK_SPEED }) && w.hold(rng.range(2, 6), w.door('short', 'a'))
      && w.go('a', { away: w.door('a', 'ctspawn'), min_dist: 260 });
    w.hold_out(w.door('a', 'ctspawn'));
  },
  // Show up at B, then rotate through the map to hit A.
  fake_rotate(w, rng) {
    w.go('tb') && w.hold(rng.range(8, 20), w.door('tb', 'bapp'))
      && w.go('a', { away: w.door('a', 'ctspawn'), min_dist: 260 });
    w.hold_out(w.door('a', 'ctspawn'));
  },
  lurk(w, rng) {
    const spot = rng.chance(0.5) ? 'mid' : 'ta';
    w.go(spot) && w.hold(rng.range(15, 35), w.door(spot, spot === 'mid' ? 'ctspawn' : 'a'))
      && w.go('ctspawn', { speed: WALK_SPEED });
    w.hold_out(w.door('ctspawn', rng.chance(0.5) ? 'a' : 'b'));
  },
};

const CT_PLANS = {
  anchor_a(w, rng) {
    const watch = w.door('a', rng.chance(0.6) ? 'ta' : 'short');
    if (w.go('a', { away: watch, min_dist: 320 }) && w.hold(rng.range(20, 45), watch) && rng.chance(0.45)) {
      // The call comes: rotate to the other site.
      w.go('b', { away: w.door('b', 'bapp'), min_dist: 260 });
      w.hold_out(w.door('b', 'bapp'));
      return;
    }
    w.hold_out(watch);
  },
  anchor_b(w, rng) {
    const watch = w.door('b', 'bapp');
    if (w.go('b', { away: watch, min_dist: 320 }) && w.hold(rng.range(20, 45), watch) && rng.chance(0.45)) {
      w.go('a', { away: w.door('a', 'ta'), min_dist: 260 });
      w.hold_out(w.door('a', 'ta'));
      return;
    }
    w.hold_out(watch);
  },
  mid_control(w, rng) {
    w.go('mid', { away: w.door('mid', 'tspawn'), min_dist: 300 }) && w.hold(rng.range(10, 25), w.door('mid', 'tspawn'))
      && w.go('short') && w.hold(rng.range(5, 15), w.door('short', 'mid'))
      && w.go('a', { away: w.door('a', 'ta'), min_dist: 260 });
    w.hold_out(w.door('a', 'ta'));
  },
  // Play back at spawn, then retake whichever site is hit.
  retake(w, rng) {
    const site = rng.chance(0.5) ? 'a' : 'b';
    w.go('ctspawn', { away: w.door('ctspawn', 'mid'), min_dist: 200 }) && w.hold(rng.range(15, 35), w.door('ctspawn', site))
      && w.go(site, { speed: WALK_SPEED });
    w.hold_out(w.door(site, site === 'a' ? 'ta' : 'bapp'));
  },
  lower_hold(w, rng) {
    if (!has(w, 'lower')) return CT_PLANS.anchor_b(w, rng);
    const watch = w.door('lower', 'tb');
    w.go('lower', { away: watch, min_dist: 300 });
    w.hold_out(watch);
  },
};

// Each pro favours some plays, so their rounds leave a recognisable pattern.
function make_habits(rng) {
  const weigh = (plans) => {
    const names = Object.keys(plans);
    const favourite = rng.pick(names);
    return names.map((name) => ({ name, weight: rng.range(0.4, 1.2) * (name === favourite ? 3 : 1) }));
  };
  return { T: weigh(T_PLANS), CT: weigh(CT_PLANS) };
}

function pick_weighted(list, rng) {
  const total = list.reduce((s, e) => s + e.weight, 0);
  let x = rng.next() * total;
  for (const e of list) if ((x -= e.weight) < 0) return e.name;
  return list[list.length - 1].name;
}

// Where a victim falls: a place players stand, ahead of the player's aim.
function victim_spot(cloud, at, yaw, rng) {
  let best = null;
  const count = cloud.length / 3;
  for (let tries = 0; tries < 160; tries++) {
    const i = Math.floor(rng.next() * count) * 3;
    const dx = cloud[i] - at.x;
    const dy = cloud[i + 1] - at.y;
    const dist = Math.hypot(dx, dy);
    if (dist < 220 || dist > 1500) continue;
    const off = Math.abs(Math.atan2(Math.sin(Math.atan2(dy, dx) - yaw), Math.cos(Math.atan2(dy, dx) - yaw)));
    const score = off + dist / 4000;
    if (off < 0.6 && (!best || score < best.score)) best = { score, x: cloud[i], y: cloud[i + 1], z: cloud[i + 2] };
  }
  if (best) return best;
  return { x: at.x + Math.cos(yaw) * 300, y: at.y + Math.sin(yaw) * 300, z: at.z };
}

function kill_count(rng) {
  const x = rng.next();
  return x < 0.38 ? 0 : x < 0.68 ? 1 : x < 0.86 ? 2 : x < 0.96 ? 3 : 4;
}

// Deaths and kills happen at contact: mostly while holding an angle or right
// after arriving somewhere, rarely in the open while running.
function contact_indices(samples, from) {
  const out = [];
  for (let j = from; j < samples.length; j++) {
    if (samples[j].mode === 'hold' || (j > 0 && samples[j - 1].mode === 'move' && samples[j].mode === 'hold')) out.push(j);
  }
  return out;
}

function choose_death(samples, rng) {
  const contact = contact_indices(samples, 16);
  if (contact.length && rng.chance(0.75)) return rng.pick(contact);
  return rng.int(Math.min(16, samples.length - 1), samples.length - 1);
}

function place_kills(samples, cloud, count, rng) {
  const contact = contact_indices(samples, 6);
  const pool = contact.length >= count ? contact : samples.map((_, j) => j).slice(4);
  const chosen = new Set();
  for (let tries = 0; chosen.size < Math.min(count, pool.length) && tries < 50; tries++) chosen.add(rng.pick(pool));
  const kills = [...chosen].sort((a, b) => a - b).map((j) => {
    const s = samples[j];
    const v = victim_spot(cloud, s, s.yaw, rng);
    // The crosshair is on the victim at the moment of the kill.
    const aim = Math.atan2(v.y - s.y, v.x - s.x);
    s.yaw = aim;
    if (j > 0) samples[j - 1].yaw = aim + rng.bell() * 0.08;
    return { j, x: v.x, y: v.y, z: v.z };
  });
  return kills;
}

// One round of a player: movement samples with yaw, kills by sample index
// within the round, and whether the player died at the last sample.
function play_round(layout, cloud, habits, side, rng, options = {}) {
  const length = options.length || rng.int(150, 232);
  const walker = new Walker(layout, rng, length);
  walker.start(side === 'T' ? 'tspawn' : 'ctspawn');
  const plans = side === 'T' ? T_PLANS : CT_PLANS;
  plans[options.plan || pick_weighted(habits[side], rng)](walker, rng);
  walker.hold_out(null);
  let samples = walker.samples;
  add_yaw(samples, rng);
  const died = options.died !== undefined ? options.died : rng.chance(0.5);
  if (died) samples = samples.slice(0, choose_death(samples, rng) + 1);
  const kills = place_kills(samples, cloud, options.kills !== undefined ? options.kills : kill_count(rng), rng);
  return { samples, kills, died, length };
}

// A round with a respawn in it (a restarted round in the recording): the
// player is suddenly across the map, a jump far longer than any run.
function play_respawn_round(layout, cloud, habits, rng) {
  const first = play_round(layout, cloud, habits, 'CT', rng, { length: 80, plan: 'anchor_a', died: false, kills: 1 });
  const second = play_round(layout, cloud, habits, 'T', rng, { length: 110, plan: 'mid_split', died: true, kills: 1 });
  const offset = first.samples.length;
  return {
    samples: [...first.samples, ...second.samples],
    kills: [...first.kills, ...second.kills.map((k) => ({ ...k, j: k.j + offset }))],
    died: true,
    length: first.length + second.length,
  };
}

module.exports = { play_round, play_respawn_round, make_habits, victim_spot, T_PLANS, CT_PLANS };
