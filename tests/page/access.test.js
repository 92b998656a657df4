// The settings page for keyboard and screen-reader users: axe-core in each language,
// the Tab walk with the pro list as one stop, the arrow keys in the list, Escape,
// the announced load error, and forced colours.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const H = require('./harness.js');
const { baseData, SID_A, SID_B } = require('./fixtures.js');

let server, browser;
test.before(async () => {
  server = await H.startServer(baseData());
  browser = await H.launch();
});
test.after(async () => {
  await browser.close();
  await server.close();
});

const PICK = { m: 'de_mirage', p: SID_A, paused: false, s: 2, ui: true };
const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const openSettings = (lang = 'en') => H.openStill(browser, `${server.url}/${lang}/wall.html`, { shell: true, init: PICK });

// Where the focus is: an element id, or "pros" for any item of the pro list.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (el && el.closest('#pros')) return 'pros';
  return el && el.id ? el.id : el ? el.tagName.toLowerCase() : null;
});

test('axe-core finds nothing serious or critical in the settings page and the web page', async (t) => {
  for (const lang of ['en', 'zh-cn', 'zh-tw']) {
    for (const inside of [true, false]) {
      await t.test(`${lang} ${inside ? 'settings window' : 'web'}`, async () => {
        const { page, context } = inside ? await openSettings(lang) : await H.openStill(browser, `${server.url}/${lang}/wall`);
        // axe-core waits on timers of its own: the page's clock runs on from here.
        await page.clock.resume();
        // Evaluated, not added as a script tag: the page's content policy would refuse it.
        await page.evaluate(AXE);
        const found = await page.evaluate(async () => {
          const r = await window.axe.run(document, { resultTypes: ['violations'] });
          return r.violations.filter((v) => v.impact === 'serious' || v.impact === 'critical')
            .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
        });
        assert.deepEqual(found, []);
        await context.close();
      });
    }
  }
});

// Every text in the panel, the clock and the plate against what lies under it: the
// backgrounds of its ancestors over the ink the picture is drawn on (axe-core cannot
// see through the canvas, so it leaves these undecided).
function lowestContrast() {
  const rgba = (c) => { const m = c.match(/[\d.]+/g).map(Number); return [m[0], m[1], m[2], m.length > 3 ? m[3] : 1]; };
  const lum = ([r, g, b]) => [r, g, b].map((v) => { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4; })
    .reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
  const under = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) layers.unshift(rgba(getComputedStyle(e).backgroundColor));
    return layers.reduce((b, [r, g, bl, a]) => [r * a + b[0] * (1 - a), g * a + b[1] * (1 - a), bl * a + b[2] * (1 - a)], [8, 11, 16]);
  };
  const found = [];
  for (const el of document.querySelectorAll('#picker *, #hud *')) {
    const own = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
    if (!own || !el.getClientRects().length || el.closest('[hidden]')) continue;
    const a = lum(rgba(getComputedStyle(el).color)), b = lum(under(el));
    found.push([(Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05), el.id || el.className || el.tagName]);
  }
  found.sort((x, y) => x[0] - y[0]);
  return found[0];
}

test('every text of the panel, the clock and the plate has a contrast of at least 4.5:1', async (t) => {
  for (const lang of ['en', 'zh-tw']) {
    for (const inside of [true, false]) {
      const { page, context } = inside ? await openSettings(lang) : await H.openStill(browser, `${server.url}/${lang}/wall`);
      await page.clock.runFor(200);
      await page.hover(`#pros [data-sid="${SID_B}"]`);
      const [ratio, where] = await page.evaluate(lowestContrast);
      t.diagnostic(`${lang} ${inside ? 'settings' : 'web'}: lowest ${ratio.toFixed(2)} at ${where}`);
      assert.ok(ratio >= 4.5, `${ratio.toFixed(2)} at ${where}`);
      await context.close();
    }
  }
});

test('Tab walks search, pro list (one stop), map, speed and Apply, each with a focus ring', async () => {
  const { page, context, errors } = await openSettings();
  const walk = [];
  while (walk.length < 12 && walk[walk.length - 1] !== 'apply') {
    await page.keyboard.press('Tab');
    const at = await focused(page);
    const ring = await page.evaluate(() => getComputedStyle(document.activeElement).outlineStyle);
    walk.push(at);
    if (['q', 'pros', 'map', 'speed', 'apply'].includes(at)) assert.notEqual(ring, 'none', `focus ring on ${at}`);
  }
  assert.deepEqual(walk.filter((id) => ['q', 'pros', 'map', 'speed', 'apply'].includes(id)), ['q', 'pros', 'map', 'speed', 'apply']);
  assert.deepEqual(walk.slice(0, 2), ['a', 'pkHide'], 'the brand link and Hide come first, in reading order');

  // back again: Shift+Tab from the map lands on the list, then on the search field
  await page.focus('#map');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'pros');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(page), 'q');
  assert.deepEqual(errors, []);
  await context.close();
});

test('in the pro list the arrows, Home and End move, Enter and Space pick', async () => {
  const { page, context, errors } = await openSettings();
  const at = () => page.evaluate(() => document.activeElement.dataset.sid);
  const selected = () => page.evaluate(() => document.querySelector('#pros [aria-selected="true"]').dataset.sid);
  await page.focus('#q');
  await page.keyboard.press('Tab');
  assert.equal(await at(), SID_A, 'entering the list lands on the chosen pro');
  await page.keyboard.press('ArrowDown');
  assert.equal(await at(), SID_B);
  assert.equal(await selected(), SID_A, 'moving does not pick');
  await page.keyboard.press('End');
  const last = await at();
  await page.keyboard.press('ArrowDown');
  assert.equal(await at(), last, 'the last item stays');
  await page.keyboard.press('Home');
  assert.equal(await at(), SID_A);
  await page.keyboard.press('ArrowUp');
  assert.equal(await at(), SID_A, 'the first item stays');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  await H.until(page, (sid) => document.querySelector('#pros [aria-selected="true"]').dataset.sid === sid, SID_B);
  await page.keyboard.press('ArrowUp');
  await page.keyboard.press(' ');
  await H.until(page, (sid) => document.querySelector('#pros [aria-selected="true"]').dataset.sid === sid, SID_A);
  // an item still takes the focus from a pointer
  await page.click(`#pros [data-sid="${SID_B}"]`);
  assert.equal(await at(), SID_B);
  assert.deepEqual(errors, []);
  await context.close();
});

test('Escape asks the program to close the settings window', async () => {
  const { page, context } = await openSettings();
  await page.focus('#speed');
  await page.keyboard.press('Escape');
  await H.until(page, () => window.__calls.some((c) => c.command === 'close_settings'));
  const calls = await page.evaluate(() => window.__calls.filter((c) => c.command === 'close_settings'));
  assert.deepEqual(calls, [{ command: 'close_settings', args: {} }]);
  await context.close();
});

test('a load error is announced in the polite status region', async () => {
  const data = baseData();
  delete data[`p/${SID_B}/de_mirage.json`];
  server.setData(data);
  const { page, context } = await openSettings('zh-cn');
  assert.equal(await page.getAttribute('#say', 'aria-live'), 'polite');
  await page.click(`#pros [data-sid="${SID_B}"]`);
  await page.clock.runFor(100);
  await H.until(page, () => document.getElementById('say').textContent.length > 0);
  assert.equal(await page.textContent('#say'), '数据加载失败，刷新再试一次。');
  server.setData(baseData());
  await context.close();
});

test('under forced colours every control keeps a visible edge', async () => {
  const { page, context } = await openSettings();
  await page.emulateMedia({ forcedColors: 'active' });
  const edges = await page.evaluate(() => {
    const edge = (el) => {
      const s = getComputedStyle(el), r = el.getBoundingClientRect();
      const border = parseFloat(s.borderTopWidth) > 0 && s.borderTopStyle !== 'none';
      const outline = s.outlineStyle !== 'none' && parseFloat(s.outlineWidth) > 0;
      return { shown: r.width > 0 && r.height > 0 && s.visibility === 'visible', edge: border || outline, text: s.color !== s.backgroundColor };
    };
    const out = {};
    for (const id of ['pkHide', 'q', 'pros', 'map', 'speed', 'apply']) out[id] = edge(document.getElementById(id));
    out.chosen = edge(document.querySelector('#pros [aria-selected="true"]'));
    return out;
  });
  for (const [id, e] of Object.entries(edges)) assert.deepEqual(e, { shown: true, edge: true, text: true }, id);
  await context.close();
});
