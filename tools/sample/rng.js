// Seeded random numbers for the sample data: the same seed text always gives
// the same sequence, so the generated files are byte for byte reproducible.
'use strict';

// FNV-1a over the UTF-8 bytes: turns a seed text into a 32-bit start state.
function hash_text(text) {
  let h = 0x811c9dc5;
  for (const byte of Buffer.from(String(text), 'utf8')) {
    h ^= byte;
    h = Math.imul(h, 0x01000193) >>> 0;
  }
  return h || 0x9e3779b9;
}

// A xorshift state stepped together with a Weyl counter; plenty for shapes
// and movement, and independent of Math.random.
function make_rng(seed_text) {
  let state = hash_text(seed_text);
  let weyl = hash_text(`${seed_text}/weyl`);
  const next_u32 = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    state >>>= 0;
    weyl = (weyl + 0x9e3779b9) >>> 0;
    return (state + weyl) >>> 0;
  };
  const rng = {
    // Uniform in [0, 1).
    next: () => next_u32() / 4294967296,
    range: (lo, hi) => lo + (hi - lo) * rng.next(),
    int: (lo, hi) => lo + Math.floor(rng.next() * (hi - lo + 1)),
    chance: (p) => rng.next() < p,
    pick: (list) => list[Math.floor(rng.next() * list.length)],
    // Roughly bell-shaped in [-1, 1]: the mean of three uniforms.
    bell: () => (rng.next() + rng.next() + rng.next()) / 1.5 - 1,
    // A child stream, so adding draws in one place does not shift another.
    fork: (label) => make_rng(`${seed_text}/${label}`),
  };
  return rng;
}

module.exports = { make_rng, hash_text };
