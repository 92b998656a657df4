// wall.js: the wallpaper page. Loads the pro index, a map cloud and a pro's rounds,
// replays the rounds as glowing paths over the map with three.js, and runs the HUD
// (clock, plate) and the picker panel. One classic script, no modules: the same file
// runs on the web site and inside the desktop program (through window.egShell).
// Under Node (tests) it only exports its pure functions and touches no DOM.
(function (root) {
  'use strict';

  // ---------------------------------------------------------------- constants

  const HOLD = 2.2;          // seconds a finished round stays on screen
  const HISTORY = 40;        // earlier rounds kept as dust
  const SUB = 6;             // smoothed points per interval between two samples
  const TELEPORT = 600;      // horizontal step (game units) that is not drawn
  const TRAIL = 10;          // samples over which the comet tail fades by e
  const MARK_GROW = 2;       // a kill or death mark grows into place by e per half sample
  const FOOT = 1400;         // scene units across a map's longer side
  const ZEX = 1.6;           // height stretch
  const CONE_R = 850;        // view cone reach, game units
  const FOV = 106;           // horizontal field of view at 16:9, degrees
  const STEP_CAP = 0.1;      // largest step of play per drawn frame, seconds
  const FRAME_CAP = 1 / 30;  // smallest time between two drawn wallpaper frames
  // Refresh timestamps are coarse (0.1 ms), so two 60 Hz refreshes measure 33.3 ms,
  // just under 1/30 s; without slack the cap would drop a 60 Hz display to 20 fps.
  const CAP_SLACK = 0.002;
  // A longer gap (on battery) spans more refreshes, each of which may come a
  // little early: the slack grows by this share of the gap.
  const CAP_SHARE = 0.05;
  const LIST_MAX = 200;      // pros listed at most
  const CLOCK_EVERY = 10000; // ms between clock refreshes
  const COPIED_FOR = 1600;   // ms the copy button says it copied
  const DEFAULT_SPEED = 2;
  const INK = 0x080b10;      // the page's --ink, also the canvas's clear colour

  const MAP_NAMES = {
    de_mirage: 'Mirage', de_inferno: 'Inferno', de_nuke: 'Nuke', de_ancient: 'Ancient',
    de_anubis: 'Anubis', de_dust2: 'Dust II', de_train: 'Train', de_overpass: 'Overpass',
    de_vertigo: 'Vertigo', de_cache: 'Cache',
  };

  const has = (o, k) => o != null && Object.prototype.hasOwnProperty.call(o, k);

  // ------------------------------------------------------- texts and escaping

  function t(key, vars) {
    const table = root.T;
    const text = has(table, key) && table[key] != null ? String(table[key]) : String(key);
    return text.replace(/\{([A-Za-z0-9_]+)\}/g,
      (_, name) => (has(vars, name) && vars[name] != null ? String(vars[name]) : ''));
  }

  function esc(value) {
    if (value == null) return '';
    return String(value).replace(/[&<>"']/g, (c) => ({
      '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;',
    })[c]);
  }

  // Markup known to be safe. Every DOM write of data goes through `paint`, which only
  // takes markup made by `h` (interpolations escaped) or `tx` (table text, data escaped).
  function Safe(s) { this.s = s; }
  function piece(v) {
    if (v instanceof Safe) return v.s;
    if (Array.isArray(v)) return v.map(piece).join('');
    return esc(v);
  }
  function h(strings, ...vals) {
    let s = strings[0];
    for (let i = 0; i < vals.length; i++) s += piece(vals[i]) + strings[i + 1];
    return new Safe(s);
  }
  // A text of the table as it stands, with the data in its placeholders escaped.
  function tx(key, vars) {
    const clean = {};
    for (const k in vars) if (has(vars, k)) clean[k] = vars[k] == null ? null : esc(vars[k]);
    return new Safe(t(key, clean));
  }
  function paint(el, markup) {
    if (!(markup instanceof Safe)) throw new TypeError('paint takes markup made by h or tx');
    el.innerHTML = markup.s;
  }
  // Unchanged text is left alone: a rewrite costs a repaint of the whole
  // still wallpaper, every clock tick while it is paused.
  function text(el, value) {
    if (el.childElementCount === 0 && el.textContent === String(value)) return;
    paint(el, h`${value}`);
  }

  function mapName(id) {
    const s = id == null ? '' : String(id);
    if (has(MAP_NAMES, s)) return MAP_NAMES[s];
    return s.startsWith('de_') ? s.slice(3) : s;
  }

  // ------------------------------------------------------------ data decoding

  function bytesOf(b64) {
    const bin = root.atob(b64);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }

  // Positions: base64 of signed 16-bit little-endian x, y, z triples. Null when the
  // byte count is not a whole number of samples or the text is not base64.
  function decodePos(b64) {
    if (typeof b64 !== 'string') return null;
    let u;
    try { u = bytesOf(b64); } catch (e) { return null; }
    if (u.length % 6) return null;
    const dv = new DataView(u.buffer);
    const out = new Int16Array(u.length / 2);
    for (let i = 0; i < out.length; i++) out[i] = dv.getInt16(2 * i, true);
    return out;
  }

  // View bytes, one per sample (256 steps a turn). Null when absent or empty.
  function decodeYaw(b64) {
    if (b64 == null || b64 === '') return null;
    if (typeof b64 !== 'string') return undefined;
    try { return bytesOf(b64); } catch (e) { return undefined; }
  }

  const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
  const isStrOrNone = (v) => v == null || typeof v === 'string';

  // A playable round, or null for a malformed record (skipped by playback).
  function decodeRound(r) {
    if (!r || typeof r !== 'object') return null;
    const pos = decodePos(r.p);
    if (!pos || pos.length === 0) return null;
    const n = pos.length / 3;
    const yaw = decodeYaw(r.y);
    if (yaw === undefined || (yaw && yaw.length < n)) return null;
    if (!Array.isArray(r.k) || !r.k.every((k) => Array.isArray(k) && k.length >= 4 && k.every(isNum))) return null;
    if (!isNum(r.i0) || !isNum(r.rnd) || typeof r.side !== 'string' || typeof r.won !== 'boolean') return null;
    if (!Array.isArray(r.sc) || r.sc.length !== 2 || !r.sc.every(isNum) || typeof r.vs !== 'string') return null;
    if (!isStrOrNone(r.ev) || !isStrOrNone(r.date) || !isStrOrNone(r.w) || !(r.d == null || isNum(r.d))) return null;
    return { r, pos, n, yaw };
  }

  const died = (r) => isNum(r.d) && r.d >= 0;

  // ------------------------------------------------------ transform and shape

  // Game-to-scene transform from a map's box; null for a box with no horizontal extent.
  function makeFrame(lo, hi) {
    if (!Array.isArray(lo) || !Array.isArray(hi)) return null;
    const span = Math.max(hi[0] - lo[0], hi[1] - lo[1]);
    if (!(span > 0) || !Number.isFinite(span) || !isNum(lo[2])) return null;
    const cx = (lo[0] + hi[0]) / 2, cy = (lo[1] + hi[1]) / 2, lz = lo[2], s = FOOT / span;
    return {
      s,
      // Writes the scene position of game point (x, y, z) at out[o..o+2].
      put(out, o, x, y, z) {
        out[o] = (x - cx) * s;
        out[o + 1] = (z - lz) * s * ZEX - 120;
        out[o + 2] = -(y - cy) * s;
      },
    };
  }

  // Uniform Catmull-Rom through the samples, skipping teleports; scene points + times.
  function smooth(pos, n, F) {
    const max = n > 0 ? SUB * (n - 1) + 1 : 0;
    const p = new Float32Array(3 * max), ti = new Float32Array(max);
    let m = 0;
    const at = (i, c) => pos[3 * Math.min(n - 1, Math.max(0, i)) + c];
    for (let i = 0; i < n - 1; i++) {
      const dx = at(i + 1, 0) - at(i, 0), dy = at(i + 1, 1) - at(i, 1);
      if (Math.hypot(dx, dy) > TELEPORT) continue;
      for (let s = 0; s < SUB; s++) {
        const u = s / SUB, u2 = u * u, u3 = u2 * u, q = [0, 0, 0];
        for (let c = 0; c < 3; c++) {
          const a = at(i - 1, c), b = at(i, c), cc = at(i + 1, c), d = at(i + 2, c);
          q[c] = 0.5 * (2 * b + (cc - a) * u + (2 * a - 5 * b + 4 * cc - d) * u2 + (3 * b - a - 3 * cc + d) * u3);
        }
        F.put(p, 3 * m, q[0], q[1], q[2]);
        ti[m++] = i + u;
      }
    }
    if (n >= 1) {
      F.put(p, 3 * m, at(n - 1, 0), at(n - 1, 1), at(n - 1, 2));
      ti[m++] = n - 1;
    }
    return { p: p.subarray(0, 3 * m), ti: ti.subarray(0, m) };
  }

  // Every second sample of each round, oldest first, for the dust layer.
  function historyPoints(rounds, F) {
    let count = 0;
    for (const pos of rounds) count += Math.ceil(pos.length / 6);
    const out = new Float32Array(3 * count);
    let o = 0;
    for (const pos of rounds) {
      for (let j = 0; 3 * j < pos.length; j += 2, o += 3) F.put(out, o, pos[3 * j], pos[3 * j + 1], pos[3 * j + 2]);
    }
    return out;
  }

  // Kill markers (kind 3, time i - i0) then the death marker (kind 4) at the last sample.
  function eventPoints(R, F) {
    const { r, pos, n } = R;
    const marks = r.k.map((k) => [k[1], k[2], k[3], k[0] - r.i0, 3]);
    if (died(r)) marks.push([pos[3 * n - 3], pos[3 * n - 2], pos[3 * n - 1], n - 1, 4]);
    const p = new Float32Array(3 * marks.length), ti = new Float32Array(marks.length), kind = new Float32Array(marks.length);
    marks.forEach((m, i) => { F.put(p, 3 * i, m[0], m[1], m[2]); ti[i] = m[3]; kind[i] = m[4]; });
    return { p, ti, kind };
  }

  function shuffle(count, rand) {
    const random = rand || Math.random;
    const a = [];
    for (let i = 0; i < count; i++) a.push(i);
    for (let i = count - 1; i > 0; i--) {
      const j = Math.floor(random() * (i + 1));
      const x = a[i]; a[i] = a[j]; a[j] = x;
    }
    return a;
  }

  // The pro's maps, most rounds first; equal counts keep the file's order.
  function orderMaps(pro) {
    const maps = pro && pro.maps && typeof pro.maps === 'object' ? pro.maps : {};
    return Object.keys(maps).map((id, i) => [id, Number(maps[id]) || 0, i])
      .sort((a, b) => b[1] - a[1] || a[2] - b[2]).map(([id, count]) => ({ id, count }));
  }

  const roundTotal = (pro) => orderMaps(pro).reduce((sum, m) => sum + m.count, 0);

  function filterPros(pros, filter) {
    const q = String(filter == null ? '' : filter).trim().toLowerCase();
    const low = (v) => (v == null ? '' : String(v)).toLowerCase();
    return pros.filter((p) => !q || low(p.name).includes(q) || low(p.team).includes(q)).slice(0, LIST_MAX);
  }

  // The first choice, from the start-up record (inside the program) or the address.
  // The smallest time between two drawn wallpaper frames at the rate the
  // program asks for (lower on battery); never faster than the page's own cap.
  function frameGap(fps) {
    return isNum(fps) && fps >= 1 && fps < 1 / FRAME_CAP ? 1 / fps : FRAME_CAP;
  }

  function initialChoice(init, search) {
    const q = new URLSearchParams(search || '');
    const I = init && typeof init === 'object' ? init : {};
    const sid = I.p ? String(I.p) : q.get('p');
    const map = I.m ? String(I.m) : q.get('m');
    let speed = Number(I.s ? I.s : q.get('s'));
    if (Number.isNaN(speed) || speed === 0) speed = DEFAULT_SPEED;
    speed = Math.min(8, Math.max(1, speed));
    const ui = has(I, 'ui') ? !!I.ui : q.get('ui') !== '0';
    return { sid: sid || null, map: map || null, speed, ui, paused: !!I.paused, gap: frameGap(I.fps), still: I.still === true };
  }

  // The data files the first choice will need, asked for before the index has
  // confirmed it. Only plain ids become paths: the choice comes from outside.
  const PLAIN_ID = /^[A-Za-z0-9_]{1,64}$/;
  function firstPaths(choice) {
    const paths = ['index.json'];
    if (PLAIN_ID.test(choice.sid || '') && PLAIN_ID.test(choice.map || '')) {
      paths.push('cloud/' + choice.map + '.json', 'p/' + choice.sid + '/' + choice.map + '.json');
    }
    return paths;
  }

  function wallUrl(origin, lang, S) {
    return origin + '/' + lang + '/wall?p=' + S.sid + '&m=' + S.map + '&s=' + S.speed + '&ui=0';
  }

  function errText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  const pure = {
    t, esc, h, tx, mapName, decodePos, decodeYaw, decodeRound, makeFrame, smooth, historyPoints,
    eventPoints, shuffle, orderMaps, roundTotal, filterPros, initialChoice, frameGap, firstPaths, wallUrl, errText,
    HOLD, HISTORY, SUB, TELEPORT, TRAIL, FOOT, ZEX, CONE_R, FOV, FRAME_CAP, LIST_MAX,
  };
  if (typeof module === 'object' && module && module.exports) {
    module.exports = pure;
    return;
  }

  // ================================================================ the page

  const doc = root.document;
  const $ = (id) => doc.getElementById(id);

  // User Timing entries for the start-up breakdown (tools/benchmark.sh): when the
  // script began, and how long each step took the first time. Each name once, so
  // a page that plays all day keeps a handful of entries.
  const perf = root.performance;
  const spanned = new Set();
  const span = (name, start) => {
    if (spanned.has(name)) return;
    spanned.add(name);
    try { perf.measure('eg:' + name, { start }); } catch (e) { /* no User Timing here */ }
  };
  if (perf && perf.mark) perf.mark('eg:script');
  const LANG = root.LANG || 'en';

  // ---- bridge: the only place that talks to the program
  const shell = root.egShell && typeof root.egShell.invoke === 'function' ? root.egShell : null;
  const INSIDE = !!shell;
  const call = (command, args) => Promise.resolve().then(() => shell.invoke(command, args));
  const listen = (event, fn) => shell.listen(event, (e) => fn(e ? e.payload : undefined));
  // The page has its own picture now (its first live frame, or the load error's
  // text): the program takes away the poster it showed until then. Once.
  let toldDrawn = false;
  function tellDrawn() {
    if (toldDrawn) return;
    toldDrawn = true;
    if (perf && perf.mark) perf.mark('eg:live');
    if (INSIDE) call('page_drawn', {}).catch(() => {});
  }

  // ---- loader with its memo: one request per path for the life of the page
  const memo = new Map();
  function json(path) {
    if (!memo.has(path)) {
      const start = perf.now();
      const load = INSIDE ? call('wall_data', { path }) : fetchJson(path);
      load.then(() => span('data ' + path, start), () => {});
      memo.set(path, load);
    }
    return memo.get(path);
  }
  async function fetchJson(path) {
    const res = await root.fetch('/wall/data/' + path);
    if (!res.ok) throw new Error(path + ' ' + res.status);
    return res.json();
  }

  // ---- choice and modes
  const first = initialChoice(root.EG_INIT, root.location.search);
  const S = { sid: first.sid, map: first.map, speed: first.speed, ui: first.ui };
  const WALLPAPER = INSIDE && !S.ui;
  let paused = first.paused;
  let gap = first.gap;

  // ---- playback state
  let D0 = null, D = null, deck = [], history = [], cur = null;
  let head = 0, holdUntil = 0, last = 0, lastDraw = 0, running = false, seq = 0;
  // After a failed load the current round finishes and holds, and the plate
  // keeps the error: the old file must not play on under the new choice.
  let held = false;

  // =================================================================== scene

  const THREE = root.THREE;
  const U = { uHead: { value: 0 }, uPx: { value: 800 }, uFade: { value: 1 }, uStill: { value: 0 } };
  const coneU = { uA: { value: 0 } };
  let R = null, camera = null, scene = null, layers = null, cone = null;
  let F = null, SC = 1, theta = 0.6, drawn = false, lost = false;
  const eye = [0, 0, 0]; // the camera's position, also for the 2D picture

  const POINT_VS = `
    attribute float ti;
    attribute float kind;
    uniform float uHead;
    uniform float uPx;
    uniform float uStill;
    varying float vA;
    varying float vK;
    void main() {
      float dt = uHead - ti;
      float a;
      float size;
      if (kind < 0.5) { a = 0.5; size = 15.0; }
      else if (kind < 1.5) { a = 0.22; size = 12.0; }
      else if (uStill > 0.5) {
        // A still picture: the whole path evenly lit, no comet head; marks at rest.
        a = kind < 2.5 ? 0.75 : 1.0;
        size = kind < 2.5 ? 26.0 : 46.0;
      }
      else if (kind < 2.5) { a = dt < 0.0 ? 0.0 : exp(-dt / ${TRAIL.toFixed(1)}); size = 20.0 + 34.0 * exp(-1.5 * dt); }
      else {
        // A mark only ever grows into place: a pop that shrinks back would blink
        // several times a second when kills come close together at high speed.
        float e = dt < 0.0 ? 1.0 : exp(-${MARK_GROW.toFixed(1)} * dt);
        a = dt < 0.0 ? 0.0 : 1.0 - 0.5 * e;
        size = 46.0 * (1.0 - 0.6 * e);
      }
      vec4 mv = modelViewMatrix * vec4(position, 1.0);
      gl_Position = projectionMatrix * mv;
      // A point the fragment stage would discard whole is not rasterised at all: ahead
      // of the head its size formula grows without bound.
      gl_PointSize = a < 0.003 ? 0.0 : size * uPx / -mv.z;
      vA = a;
      vK = kind;
    }`;
  const POINT_FS = `
    uniform float uFade;
    varying float vA;
    varying float vK;
    void main() {
      vec2 c = gl_PointCoord - vec2(0.5);
      float d = length(c);
      if (d > 0.5 || vA < 0.003) discard;
      float g = exp(-14.0 * d * d);
      vec3 col;
      if (vK < 0.5) col = vec3(0.22, 0.32, 0.48);
      else if (vK < 1.5) col = vec3(0.36, 0.53, 0.84);
      else if (vK < 2.5) col = mix(vec3(0.5, 0.7, 1.0), vec3(1.0), clamp(1.4 * vA - 0.4, 0.0, 1.0));
      else if (vK < 3.5) col = vec3(0.91, 0.64, 0.23);
      else col = vec3(1.0, 0.36, 0.48);
      float A = vA * g * (vK > 1.5 ? uFade : 1.0);
      gl_FragColor = vec4(col * A, A);
    }`;
  const CONE_VS = `
    varying vec2 vUv;
    void main() {
      vUv = uv;
      gl_Position = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
    }`;
  const CONE_FS = `
    uniform float uA;
    varying vec2 vUv;
    void main() {
      float r = 2.0 * distance(vUv, vec2(0.5));
      float a = uA * pow(max(1.0 - r, 0.0), 1.15) * 0.95;
      gl_FragColor = vec4(vec3(0.62, 0.82, 1.0) * a, a);
    }`;

  function buildScene() {
    const start = perf.now();
    try { makeScene(); } finally { span('scene', start); }
  }

  function makeScene() {
    const canvas = $('gl');
    R = newRenderer(canvas);
    if (!R) return; // no WebGL here: the page draws in 2D (see recovery)
    R.setPixelRatio(Math.min(1.5, root.devicePixelRatio || 1));
    R.setClearColor(INK, 1);
    camera = new THREE.PerspectiveCamera(40, 1, 10, 20000);
    scene = new THREE.Scene();

    const mat = new THREE.ShaderMaterial({
      uniforms: U, vertexShader: POINT_VS, fragmentShader: POINT_FS,
      transparent: true, depthWrite: false, depthTest: true, blending: THREE.AdditiveBlending,
    });
    layers = {};
    [['cloud', 0], ['hist', 1], ['path', 2], ['ev', 3]].forEach(([name, kind]) => {
      const pts = new THREE.Points(new THREE.BufferGeometry(), mat);
      pts.frustumCulled = false;
      pts.userData = { kind, p: new Float32Array(0), ti: null, kinds: null };
      layers[name] = pts;
      scene.add(pts);
    });

    const grid = new THREE.GridHelper(1800, 30, 0x16202b, 0x16202b);
    grid.position.y = -140;
    grid.material.transparent = true;
    grid.material.opacity = 0.45;
    scene.add(grid);

    const half = (FOV / 2) * Math.PI / 180;
    const geo = new THREE.CircleGeometry(1, 28, -half, 2 * half);
    geo.rotateX(-Math.PI / 2);
    cone = new THREE.Mesh(geo, new THREE.ShaderMaterial({
      uniforms: coneU, vertexShader: CONE_VS, fragmentShader: CONE_FS, transparent: true,
      depthWrite: false, blending: THREE.AdditiveBlending, side: THREE.DoubleSide,
    }));
    cone.frustumCulled = false;
    scene.add(cone);
    // Compiled now, while the data is on its way, not at the first draw.
    R.compile(scene, camera);

    watchContext(canvas);
  }

  // Replaces a layer's points; times absent: all 0; kinds empty: the layer's own kind.
  function fill(layer, p, ti, kinds) {
    if (!layer) return;
    layer.userData.p = p;
    layer.userData.ti = ti;
    layer.userData.kinds = kinds;
    upload(layer);
  }

  function upload(layer) {
    if (!layer.isPoints) return; // drawn in 2D: the data is all there is
    const { p, ti, kinds, kind } = layer.userData;
    const n = p.length / 3;
    const old = layer.geometry;
    const g = new THREE.BufferGeometry();
    g.setAttribute('position', new THREE.BufferAttribute(p, 3));
    g.setAttribute('ti', new THREE.BufferAttribute(ti && ti.length === n ? ti : new Float32Array(n), 1));
    g.setAttribute('kind', new THREE.BufferAttribute(kinds && kinds.length === n ? kinds : new Float32Array(n).fill(kind), 1));
    layer.geometry = g;
    if (old) old.dispose();
  }

  function rebuildGpu() {
    if (!R) return;
    for (const name in layers) {
      layers[name].geometry = null; // its buffers died with the old context: nothing to release
      upload(layers[name]);
    }
    layers.cloud.material.needsUpdate = true;
    cone.material.needsUpdate = true;
    R.setClearColor(INK, 1); // the restored renderer starts again from black

    resize();
  }

  function setFrame(lo, hi) {
    const f = makeFrame(lo, hi);
    if (!f) return false;
    F = f;
    SC = f.s;
    return true;
  }

  function resize() {
    if (flat) { sizeFlat(); return; }
    if (!R) return;
    const w = root.innerWidth, hgt = root.innerHeight;
    R.setSize(w, hgt, false);
    camera.aspect = w / hgt;
    camera.updateProjectionMatrix();
    U.uPx.value = 0.95 * hgt;
    // A new drawing buffer starts blank; a paused page shows its still picture again.
    if (!running && drawn) render();
  }

  function orbit(dt, t) {
    theta += 0.035 * dt;
    eye[0] = 1380 * Math.cos(theta);
    eye[1] = 880 + 80 * Math.sin(0.06 * t);
    eye[2] = 1380 * Math.sin(theta);
    if (!camera) return;
    camera.position.set(eye[0], eye[1], eye[2]);
    camera.lookAt(0, -40, 0);
  }

  function render() {
    if (!R || lost) return;
    const start = drawn ? 0 : perf.now();
    R.render(scene, camera);
    if (!drawn) span('first render', start);
    drawn = true;
    drewFrame();
  }

  // ================================================================ recovery
  // A lost WebGL context (a driver reset, sleep, a GPU process that died) gets
  // 2 s to come back, then the page draws on a new canvas; where it cannot get
  // WebGL at all it draws the same points in 2D, and inside the program it
  // tells the program (its log, and its watch for pages that stopped drawing).

  const LOST_WAIT = 2000;   // ms a lost context may take to come back
  const BEAT_EVERY = 5;     // s between two signs of life to the program
  const FLAT_GAP = 1 / 10;  // s between two 2D frames: the CPU draws them
  const INK_CSS = '#080b10';
  // Point colours (0..255) of the map, the dust, kills and death; the path's
  // blends toward white as in the point shader.
  const FLAT_RGB = [[56, 82, 122], [92, 135, 214], null, [232, 163, 59], [255, 92, 122]];
  let lostTimer = 0, drawnFrames = 0, lastBeat = -Infinity, webglWhy = '';
  let flat = null; // { canvas, ctx } while drawing in 2D

  function tell(what, extra) {
    if (INSIDE) call('page_health', Object.assign({ what }, extra)).catch(() => {});
  }

  // A renderer on `canvas`, or null with the browser's reason in webglWhy.
  function newRenderer(canvas) {
    const why = [];
    const heard = (e) => { if (e.statusMessage) why.push(e.statusMessage); };
    canvas.addEventListener('webglcontextcreationerror', heard, false);
    try {
      return new THREE.WebGLRenderer({ canvas, antialias: true, powerPreference: 'low-power' });
    } catch (e) {
      webglWhy = why.join('; ') || errText(e);
      return null;
    } finally {
      canvas.removeEventListener('webglcontextcreationerror', heard, false);
    }
  }

  function watchContext(canvas) {
    canvas.addEventListener('webglcontextlost', (e) => {
      e.preventDefault(); // asks the browser to give the context back
      if (canvas !== $('gl')) return;
      lost = true;
      tell('lost');
      root.clearTimeout(lostTimer);
      lostTimer = root.setTimeout(renewCanvas, LOST_WAIT);
    }, false);
    // The renderer rebuilds its own caches on restore; it gets fresh geometry.
    canvas.addEventListener('webglcontextrestored', () => {
      if (canvas !== $('gl') || !lost) return;
      root.clearTimeout(lostTimer);
      lost = false;
      rebuildGpu();
      tell('restored', { why: 'the WebGL context came back' });
    }, false);
  }

  // A canvas of its own: one that had a WebGL context gives no other.
  function newCanvas() {
    const c = doc.createElement('canvas');
    c.id = 'gl';
    c.setAttribute('aria-hidden', 'true');
    $('gl').replaceWith(c);
    return c;
  }

  // The context stayed away: a new canvas and renderer with the same points;
  // when the browser refuses that too, 2D, and inside the program a reload.
  function renewCanvas() {
    if (!lost || flat) return;
    const kept = layers;
    try { R.dispose(); } catch (e) { /* its context is gone already */ }
    R = null;
    newCanvas();
    makeScene();
    if (!R) {
      layers = kept;
      startFlat();
      tell('reload', { why: 'the WebGL context was lost and a new one failed: ' + webglWhy });
      return;
    }
    for (const name in kept) {
      const { p, ti, kinds } = kept[name].userData;
      Object.assign(layers[name].userData, { p, ti, kinds });
      upload(layers[name]);
    }
    lost = false;
    resize();
    tell('restored', { why: 'on a new canvas' });
  }

  // Draws from now on in 2D, with the layers' points as they are.
  function startFlat() {
    const canvas = newCanvas();
    const ctx = canvas.getContext('2d', { alpha: false });
    if (!ctx) return; // the page's dark background stays
    flat = { canvas, ctx };
    const plain = {};
    [['cloud', 0], ['hist', 1], ['path', 2], ['ev', 3]].forEach(([name, kind]) => {
      const old = layers && layers[name] ? layers[name].userData : null;
      plain[name] = { userData: { kind, p: old ? old.p : new Float32Array(0), ti: old && old.ti, kinds: old && old.kinds } };
    });
    layers = plain;
    R = null;
    lost = false;
  }

  function sizeFlat() {
    const w = root.innerWidth, hgt = root.innerHeight;
    flat.canvas.width = w;
    flat.canvas.height = hgt;
    U.uPx.value = 0.95 * hgt;
    if (!running && drawn) drawFlat();
  }

  const drawGap = () => (flat ? Math.max(gap, FLAT_GAP) : gap);

  // The camera's view for the 2D picture: looking from `eye` at (0, -40, 0).
  function flatView(w, hgt) {
    let fx = -eye[0], fy = -40 - eye[1], fz = -eye[2];
    const fl = Math.hypot(fx, fy, fz);
    fx /= fl; fy /= fl; fz /= fl;
    const rl = Math.hypot(fz, fx), rx = -fz / rl, rz = fx / rl;
    return {
      f: [fx, fy, fz], r: [rx, 0, rz], u: [-rz * fy, rz * fx - rx * fz, rx * fy],
      w, hgt, focal: (hgt / 2) / Math.tan((20 * Math.PI) / 180),
    };
  }

  // One layer's points as squares of their glow's core, added to the picture.
  function flatPoints(ctx, V, data) {
    const { p, ti, kinds, kind } = data;
    const n = p.length / 3, headNow = U.uHead.value, fade = U.uFade.value;
    const { f, r, u, focal } = V;
    let style = '';
    for (let i = 0; i < n; i++) {
      const k = kinds && kinds.length === n ? kinds[i] : kind;
      const dt = headNow - (ti && ti.length === n ? ti[i] : 0);
      let a, size;
      if (k < 0.5) { a = 0.5; size = 15; }
      else if (k < 1.5) { a = 0.22; size = 12; }
      else if (dt < 0) continue;
      else if (k < 2.5) { a = Math.exp(-dt / TRAIL); size = 20 + 34 * Math.exp(-1.5 * dt); }
      else { a = 1; size = 46 * (1 + 2.2 * Math.exp(-0.8 * dt)); }
      const A = a * (k > 1.5 ? fade : 1);
      if (A < 0.003) continue;
      const x = p[3 * i] - eye[0], y = p[3 * i + 1] - eye[1], z = p[3 * i + 2] - eye[2];
      const depth = x * f[0] + y * f[1] + z * f[2];
      if (depth < 10) continue;
      const sx = V.w / 2 + focal * (x * r[0] + z * r[2]) / depth;
      const sy = V.hgt / 2 - focal * (x * u[0] + y * u[1] + z * u[2]) / depth;
      const side = Math.max(1, 0.45 * size * U.uPx.value / depth);
      let rgb = FLAT_RGB[Math.min(4, Math.round(k))];
      if (!rgb) {
        const wt = Math.round(4 * Math.min(1, Math.max(0, 1.4 * a - 0.4))) / 4;
        rgb = [128 + 127 * wt, 179 + 76 * wt, 255];
      }
      const next = `rgb(${rgb[0] | 0},${rgb[1] | 0},${rgb[2] | 0})`;
      if (next !== style) { ctx.fillStyle = next; style = next; }
      ctx.globalAlpha = Math.min(1, A * A);
      ctx.fillRect(sx - side / 2, sy - side / 2, side, side);
    }
  }

  function drawFlat() {
    const { canvas, ctx } = flat;
    const V = flatView(canvas.width, canvas.height);
    ctx.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = 1;
    ctx.fillStyle = INK_CSS;
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.globalCompositeOperation = 'lighter';
    for (const name of ['cloud', 'hist', 'path', 'ev']) flatPoints(ctx, V, layers[name].userData);
    ctx.globalCompositeOperation = 'source-over';
    ctx.globalAlpha = 1;
    drawn = true;
    drewFrame();
  }

  // A drawn frame: the poster may go, and now and then the program hears of it.
  function drewFrame() {
    drawnFrames++;
    tellDrawn();
    if (!WALLPAPER) return;
    const now = perf.now() / 1000;
    if (now - lastBeat < BEAT_EVERY) return;
    lastBeat = now;
    tell('alive', { frames: drawnFrames });
  }

  function watchVisibility() {
    doc.addEventListener('visibilitychange', () => {
      if (!doc.hidden) return;
      lastBeat = -Infinity; // seen again, its first frame says so at once
      tell('hidden');
    });
  }

  // ================================================================ playback

  function loadErr() { text($('pname'), t('w_load_err')); tellDrawn(); if (S.ui) announce(t('w_load_err')); }

  async function loadMap(map, token) {
    const cloud = await json('cloud/' + map + '.json');
    if (token !== seq) return false;
    if (!cloud || !setFrame(cloud.lo, cloud.hi)) throw new Error('cloud/' + map + '.json: bad box');
    const start = perf.now();
    const pts = Array.isArray(cloud.pts) ? cloud.pts : [];
    const p = new Float32Array(pts.length - (pts.length % 3));
    for (let i = 0; i < p.length; i += 3) F.put(p, i, pts[i], pts[i + 1], pts[i + 2]);
    fill(layers && layers.cloud, p, null, null);
    span('cloud points', start);
    return true;
  }

  async function choose(sid, map, keepUrl) {
    const token = ++seq;
    const pros = D0.pros;
    const pro = pros.find((p) => String(p.sid) === String(sid)) || pros[0];
    const maps = orderMaps(pro);
    const pick = maps.find((m) => m.id === map) ? map : (maps[0] ? maps[0].id : null);
    S.sid = String(pro.sid);
    S.map = pick;
    syncPicker(pro, maps);
    let file;
    try {
      if (pick == null) throw new Error('no map');
      if (!(await loadMap(pick, token))) return;
      file = await json('p/' + S.sid + '/' + pick + '.json');
    } catch (e) {
      if (token === seq) { held = true; loadErr(); }
      return;
    }
    if (token !== seq) return; // a later choice wins
    held = false;
    D = file && Array.isArray(file.rounds) ? file : { name: file && file.name, map: file && file.map, rounds: [] };
    deck = [];
    history = [];
    cur = null;
    fill(layers && layers.hist, new Float32Array(0), null, null);
    nextRound();
    if (!cur) showEmpty();
    if (still) showStill();
    if (!keepUrl) updateUrl();
  }

  // Nothing playable in this file: no stale path of the previous pro stays up.
  function showEmpty() {
    fill(layers && layers.path, new Float32Array(0), null, null);
    fill(layers && layers.ev, new Float32Array(0), null, null);
    text($('ev'), '');
    text($('pname'), D.name);
    paint($('pline'), h`<span>${mapName(D.map || S.map)}</span>`);
  }

  function nextRound() {
    if (held || !D || !D.rounds.length) return;
    if (!deck.length) deck = shuffle(D.rounds.length);
    if (cur) {
      history.push(cur.pos);
      if (history.length > HISTORY) history.shift();
      if (F) fill(layers && layers.hist, historyPoints(history, F), null, null);
    }
    // Malformed records are skipped; at most two passes' worth of tries.
    const start = perf.now();
    let R1 = null;
    for (let tries = 0; !R1 && tries < 2 * D.rounds.length; tries++) {
      if (!deck.length) deck = shuffle(D.rounds.length);
      R1 = decodeRound(D.rounds[deck.pop()]);
    }
    if (!R1) { cur = null; return; }
    if (F) {
      const sm = smooth(R1.pos, R1.n, F);
      fill(layers && layers.path, sm.p, sm.ti, null);
      const ev = eventPoints(R1, F);
      fill(layers && layers.ev, ev.p, ev.ti, ev.kind);
    }
    span('round', start);
    cur = R1;
    head = 0;
    holdUntil = 0;
    plate(cur.r, false);
  }

  function frame(ts) {
    if (paused || still) { running = false; return; }
    root.requestAnimationFrame(frame);
    const t = (typeof ts === 'number' ? ts : root.performance.now()) / 1000;
    if ((WALLPAPER || flat) && t - lastDraw < drawGap() * (1 - CAP_SHARE) - CAP_SLACK) return;
    lastDraw = t;
    const dt = Math.min(STEP_CAP, Math.max(0, t - last));
    last = t;
    if (cur) {
      const end = cur.n - 1;
      if (head < end) {
        head = Math.min(end, head + dt * 2 * S.speed);
        if (head >= end) { holdUntil = t + HOLD; plate(cur.r, true); }
      } else if (t > holdUntil) {
        nextRound();
      }
      U.uFade.value = cur && head >= cur.n - 1 ? Math.max(0, (holdUntil - t) / HOLD) * 0.7 + 0.3 : 1;
    }
    U.uHead.value = head;
    if (flat) { orbit(dt, t); drawFlat(); return; }
    if (!R) return;
    aimCone(t);
    orbit(dt, t);
    render();
  }

  function aimCone(t) {
    if (!cur || !cur.yaw || !F) { coneU.uA.value = 0; return; }
    const { pos, n, yaw, r } = cur;
    const j = Math.min(n - 1, Math.floor(head)), k = Math.min(n - 1, j + 1), f = head - j;
    const a = [0, 0, 0], b = [0, 0, 0];
    F.put(a, 0, pos[3 * j], pos[3 * j + 1], pos[3 * j + 2]);
    F.put(b, 0, pos[3 * k], pos[3 * k + 1], pos[3 * k + 2]);
    cone.position.set(a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f + 6, a[2] + (b[2] - a[2]) * f);
    const y0 = yaw[j] * 2 * Math.PI / 256, y1 = yaw[k] * 2 * Math.PI / 256;
    cone.rotation.y = y0 + Math.atan2(Math.sin(y1 - y0), Math.cos(y1 - y0)) * f;
    cone.scale.setScalar(CONE_R * SC);
    if (head < n - 1) coneU.uA.value = 1;
    else coneU.uA.value = died(r) ? 0 : Math.max(0, (holdUntil - t) / HOLD);
  }

  function run() {
    if (running || paused) return;
    running = true;
    last = root.performance.now() / 1000;
    root.requestAnimationFrame(frame);
  }

  function setPaused(p) {
    const was = paused;
    paused = !!p;
    if (!still) run();
    else if (was !== paused) showStill();
  }

  async function start() {
    clock();
    root.setInterval(clock, CLOCK_EVERY);
    let index;
    try { index = await json('index.json'); } catch (e) { index = null; }
    if (!index || !Array.isArray(index.pros) || !index.pros.length) { loadErr(); return; }
    D0 = index;
    if (S.ui) { bindPicker(); setUi(true); }
    await choose(S.sid || D0.pros[0].sid, S.map, !S.ui);
    if (S.ui) updateUrl();
    live = true;
    if (still) showStill(); else run();
    if (WALLPAPER) {
      listen('wall:pause', (p) => setPaused(p));
      listen('wall:fps', (p) => { gap = frameGap(p); });
      listen('wall:still', (p) => { stillAsked = p === true; followStill(); });
      listen('wall:set', (p) => {
        if (!p || typeof p !== 'object') return;
        if (isNum(p.speed) && p.speed > 0) S.speed = p.speed;
        choose(p.sid, p.map, true);
      });
    }
  }

  // ============================================================ still picture

  // Less motion, asked for by the system (the media query) or by the program
  // (its start-up record and `wall:still`): each round is drawn whole, once,
  // and stays until the next round replaces it. No frame loop runs meanwhile.
  const motionQuery = root.matchMedia ? root.matchMedia('(prefers-reduced-motion: reduce)') : null;
  let stillAsked = first.still, still = false, stillTimer = 0, live = false;
  still = stillWanted();

  function stillWanted() {
    return stillAsked || !!(motionQuery && motionQuery.matches);
  }

  function followStill() {
    const on = stillWanted();
    if (on === still) return;
    still = on;
    if (!live) return;
    if (still) { showStill(); return; }
    root.clearTimeout(stillTimer);
    stillTimer = 0;
    U.uStill.value = 0;
    if (cur && !held) plate(cur.r, head >= cur.n - 1);
    run();
  }

  // Draws the current round whole and keeps it until the time it would have
  // taken to play and hold; nothing while paused (resuming shows it again).
  function showStill() {
    root.clearTimeout(stillTimer);
    stillTimer = 0;
    if (!still || !live || paused) return;
    if (cur && !held) plate(cur.r, true);
    drawStill();
    if (cur) stillTimer = root.setTimeout(stillNext, stillFor(cur) * 1000);
  }

  function stillFor(R1) {
    return Math.max(0, R1.n - 1 - head) / (2 * S.speed) + HOLD;
  }

  function stillNext() {
    stillTimer = 0;
    const before = cur;
    nextRound();
    // Held after a failed load, or nothing to play: the picture stays as it is
    // until the next choice.
    if (cur !== before) showStill();
  }

  function drawStill() {
    if (!R && !flat) return;
    U.uStill.value = 1;
    U.uHead.value = cur ? cur.n : 0;
    U.uFade.value = 1;
    if (flat) {
      // The 2D picture looks from the same still eye.
      eye[0] = 1380 * Math.cos(theta);
      eye[1] = 880;
      eye[2] = 1380 * Math.sin(theta);
      drawFlat();
      return;
    }
    coneU.uA.value = 0;
    camera.position.set(1380 * Math.cos(theta), 880, 1380 * Math.sin(theta));
    camera.lookAt(0, -40, 0);
    render();
  }

  if (motionQuery) {
    if (motionQuery.addEventListener) motionQuery.addEventListener('change', followStill);
    else if (motionQuery.addListener) motionQuery.addListener(followStill);
  }

  // ===================================================================== HUD

  let fmtTime = null, fmtDate = null;
  function formatters() {
    const opt = [{ hour: '2-digit', minute: '2-digit', hourCycle: 'h23' }, { month: 'short', day: 'numeric', weekday: 'short' }];
    try {
      return opt.map((o) => new Intl.DateTimeFormat(LANG, o));
    } catch (e) {
      return opt.map((o) => new Intl.DateTimeFormat(undefined, o));
    }
  }

  function clock() {
    if (!fmtTime) [fmtTime, fmtDate] = formatters();
    const now = new Date();
    text($('hm'), fmtTime.format(now));
    text($('dt'), fmtDate.format(now));
  }

  function plate(r, done) {
    if (held) return;
    text($('ev'), [r.ev, r.date].filter((s) => s).join(' · '));
    text($('pname'), D.name);
    const items = [
      h`<span>${mapName(D.map)}</span>`,
      h`<span>${tx('w_round', { n: r.rnd })}</span>`,
      h`<span class="${r.side === 'T' ? 't' : 'ct'}">${r.side}</span>`,
      h`<span>${r.sc[0]}–${r.sc[1]} ${tx('w_vs')} ${r.vs}</span>`,
    ];
    if (r.w) items.push(h`<span>${r.w}</span>`);
    if (r.k.length) items.push(h`<span>${tx('w_kills', { n: r.k.length })}</span>`);
    if (done) items.push(r.won ? h`<span class="w">${tx('w_won')}</span>` : h`<span class="l">${tx('w_lost')}</span>`);
    paint($('pline'), h`${items}`);
  }

  // ================================================================== picker

  function bindPicker() {
    const q = $('q'), list = $('pros');
    renderPros('');
    q.addEventListener('input', () => renderPros(q.value));
    const pickFrom = (target) => {
      const item = target.closest('[role="option"]');
      if (item && item.dataset.sid != null && item.getAttribute('aria-disabled') !== 'true') choose(item.dataset.sid, S.map);
    };
    list.addEventListener('click', (e) => pickFrom(e.target));
    list.addEventListener('keydown', (e) => {
      if ((e.key === 'Enter' || e.key === ' ') && e.target.closest('[role="option"]')) {
        e.preventDefault();
        pickFrom(e.target);
      }
    });
    $('map').addEventListener('change', (e) => choose(S.sid, e.target.value));
    const speed = $('speed');
    speed.value = String(S.speed);
    speed.addEventListener('change', () => { S.speed = Number(speed.value); updateUrl(); });
    $('copy').addEventListener('click', copyLink);
    $('pkHide').addEventListener('click', () => setUi(false));
    $('pkShow').addEventListener('click', () => setUi(true));
    bindListKeys();
    if (INSIDE) bindApp();
  }

  // The pro list is one stop of the Tab walk: Tab leaves it for the map list,
  // Shift+Tab for the search field, and the arrows, Home and End move inside.
  // Its items stay focusable, so a pointer or a screen reader reaches any of them.
  function bindListKeys() {
    const q = $('q'), list = $('pros'), map = $('map');
    const items = () => [...list.querySelectorAll('[data-sid]')];
    const entry = () => list.querySelector('[data-sid][aria-selected="true"]') || items()[0];
    const into = (e) => {
      const to = entry();
      if (!to) return; // only the no-match line: nothing to stop at
      e.preventDefault();
      to.focus();
    };
    q.addEventListener('keydown', (e) => { if (e.key === 'Tab' && !e.shiftKey) into(e); });
    map.addEventListener('keydown', (e) => { if (e.key === 'Tab' && e.shiftKey) into(e); });
    list.addEventListener('keydown', (e) => {
      const item = e.target.closest('[data-sid]');
      if (!item || e.altKey || e.ctrlKey || e.metaKey) return;
      if (e.key === 'Tab') {
        e.preventDefault();
        (e.shiftKey ? q : map).focus();
        return;
      }
      const all = items(), i = all.indexOf(item);
      const moves = { ArrowDown: i + 1, ArrowUp: i - 1, Home: 0, End: all.length - 1 };
      if (!has(moves, e.key)) return;
      e.preventDefault(); // the list does not scroll by itself: the focus carries it
      all[Math.max(0, Math.min(all.length - 1, moves[e.key]))].focus();
    });
  }

  // Said to screen readers once, politely: load errors in the picker.
  function announce(message) {
    const say = $('say');
    if (!say) return;
    text(say, '');
    root.setTimeout(() => text(say, message), 50);
  }

  function renderPros(filter) {
    const found = filterPros(D0.pros, filter);
    const item = (p) => h`<li role="option" tabindex="0" data-sid="${p.sid}" aria-selected="${String(p.sid) === S.sid ? 'true' : 'false'}"><b>${p.name}</b><small>${p.team || ''} · ${tx('w_rounds', { n: roundTotal(p) })}</small></li>`;
    paint($('pros'), found.length
      ? h`${found.map(item)}`
      : h`<li role="option" aria-disabled="true" class="pk-none"><small>${tx('w_no_match')}</small></li>`);
  }

  function syncPicker(pro, maps) {
    if (!S.ui) return;
    paint($('map'), h`${maps.map((m) => h`<option value="${m.id}">${mapName(m.id)} · ${tx('w_rounds', { n: m.count })}</option>`)}`);
    $('map').value = S.map == null ? '' : S.map;
    for (const li of $('pros').querySelectorAll('[data-sid]')) {
      li.setAttribute('aria-selected', li.dataset.sid === String(pro.sid) ? 'true' : 'false');
    }
  }

  function setUi(on) {
    $('picker').hidden = !on;
    $('pkShow').hidden = on || !S.ui;
    doc.body.classList.toggle('picking', !!on);
  }

  function updateUrl() {
    const path = '/' + LANG + '/wall?p=' + S.sid + '&m=' + S.map + '&s=' + S.speed;
    try { root.history.replaceState(null, '', path); } catch (e) { /* sandboxed frame */ }
    $('url').value = wallUrl(root.location.origin, LANG, S);
  }

  function copyLink() {
    const field = $('url'), button = $('copy');
    const fallback = () => {
      field.select();
      try { doc.execCommand('copy'); } catch (e) { /* nothing more to try */ }
    };
    Promise.resolve()
      .then(() => root.navigator.clipboard.writeText(field.value))
      .catch(fallback)
      .then(() => {
        text(button, t('w_copied'));
        root.setTimeout(() => text(button, t('w_copy')), COPIED_FOR);
      });
  }

  function bindApp() {
    $('pkUse').hidden = true;
    $('pkApp').hidden = false;
    const button = $('apply'), msg = $('applyMsg');
    button.addEventListener('click', () => {
      button.disabled = true;
      text(msg, ''); // the same outcome twice is still a change to announce
      call('apply_wallpaper', { sid: S.sid, map: S.map, speed: S.speed })
        .then(() => text(msg, t('w_applied', { name: D ? D.name : '', map: mapName(S.map) })))
        .catch((e) => text(msg, t('w_apply_err') + ' ' + errText(e)))
        .then(() => { button.disabled = false; });
    });
    // Escape closes the settings window, as it closes a dialog.
    doc.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && !e.defaultPrevented) call('close_settings', {}).catch(() => {});
    });
    // Site links open in the user's browser, never inside the program's window.
    doc.addEventListener('click', (e) => {
      const a = e.target.closest && e.target.closest('a[href]');
      const href = a && a.getAttribute('href');
      if (!href || href[0] !== '/') return;
      e.preventDefault();
      call('open_site', { path: href }).catch(() => {});
    });
  }

  // ================================================================= start-up

  // The program reads the files while this thread builds the scene and compiles
  // its shaders; a failed early request fails as it would later. On the web only
  // the index goes early: an old link would log a 404 for a file never used.
  for (const path of INSIDE ? firstPaths(first) : ['index.json']) json(path).catch(() => {});
  buildScene();
  if (!R) {
    startFlat();
    tell('no_webgl', { why: webglWhy });
  }
  resize();
  root.addEventListener('resize', resize);
  if (WALLPAPER) watchVisibility();
  start();
})(typeof window !== 'undefined' ? window : globalThis);
