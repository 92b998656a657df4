// The page shell: committed pages match their generator, each language page carries
// its own texts, table, clock format and links, and the page works without its fonts.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const H = require('./harness.js');
const { baseData } = require('./fixtures.js');

const REPO = path.join(__dirname, '..', '..');
const KEYS = ['w_round', 'w_vs', 'w_kills', 'w_won', 'w_lost', 'w_rounds', 'w_no_match', 'w_load_err', 'w_copy', 'w_copied', 'w_applied', 'w_apply_err'];

let server, browser;
test.before(async () => {
  server = await H.startServer(baseData());
  browser = await H.launch();
});
test.after(async () => {
  await browser.close();
  await server.close();
});

test('the committed language pages are what the generator writes', () => {
  execFileSync(process.execPath, [path.join(REPO, 'tools', 'make-pages.js'), '--check'], { stdio: 'pipe' });
});

test('each language page has its language, texts, table and links', async () => {
  const want = {
    en: { lang: 'en', title: 'Pro live wallpaper · EMBERGLOW', legend: ['Path', 'Kill', 'Death', 'View'], apply: 'Apply to desktop', hm: '21:07', dt: 'Tue, Mar 5' },
    'zh-cn': { lang: 'zh-Hans-CN', title: '职业选手动态壁纸 · EMBERGLOW', legend: ['走位', '击杀', '阵亡', '视角'], apply: '套用到桌面', hm: '21:07', dt: /3月5日.*周二/ },
    'zh-tw': { lang: 'zh-Hant-TW', title: '職業選手動態桌布 · EMBERGLOW', legend: ['走位', '擊殺', '陣亡', '視角'], apply: '套用到桌面', hm: '21:07', dt: /3月5日.*週二/ },
  };
  let structure = null;
  for (const [code, w] of Object.entries(want)) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
    await context.clock.setFixedTime(new Date(2024, 2, 5, 21, 7, 30));
    const page = await context.newPage();
    await page.goto(`${server.url}/${code}/wall`);
    await H.until(page, () => document.getElementById('pname').textContent !== '');
    const got = await page.evaluate(() => ({
      lang: document.documentElement.lang,
      title: document.title,
      LANG: window.LANG,
      keys: Object.keys(window.T),
      legend: [...document.querySelectorAll('.mark > span[class^="c-"]')].map((e) => e.textContent),
      apply: document.getElementById('apply').textContent,
      brand: document.querySelector('.pk-top .brand').getAttribute('href'),
      theme: document.querySelector('meta[name="theme-color"]').content,
      hm: document.getElementById('hm').textContent,
      dt: document.getElementById('dt').textContent,
      ids: [...document.querySelectorAll('[id]')].map((e) => e.id + ':' + e.tagName + ':' + e.className).join(' '),
    }));
    assert.equal(got.lang, w.lang);
    assert.equal(got.title, w.title);
    assert.equal(got.LANG, code);
    assert.deepEqual(got.keys.sort(), [...KEYS].sort());
    assert.deepEqual(got.legend, w.legend);
    assert.equal(got.apply, w.apply);
    assert.equal(got.brand, `/${code}/`);
    assert.equal(got.theme, '#080b10');
    assert.equal(got.hm, w.hm);
    if (w.dt instanceof RegExp) assert.match(got.dt, w.dt); else assert.equal(got.dt, w.dt);
    structure = structure || got.ids;
    assert.equal(got.ids, structure, 'the same ids and classes in every language');
    await context.close();
  }
});

test('without its web fonts the page still plays', async () => {
  const context = await browser.newContext({ viewport: { width: 640, height: 360 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.route('**/fonts/**', (route) => route.abort());
  await page.goto(`${server.url}/en/wall?ui=0`);
  await H.until(page, () => document.getElementById('pname').textContent === 'Falcon');
  await page.evaluate(() => document.fonts.ready);
  const faces = await page.evaluate(() => [...document.fonts].map((f) => f.status));
  assert.ok(faces.length === 2 && faces.every((s) => s === 'error'), `font faces: ${faces}`);
  assert.ok(await page.$('#pline span'), 'the plate shows the round');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the page loads only its own files', async () => {
  const context = await browser.newContext();
  const page = await context.newPage();
  const foreign = [];
  page.on('request', (r) => { if (!r.url().startsWith(server.url) && !r.url().startsWith('data:')) foreign.push(r.url()); });
  await page.goto(`${server.url}/zh-tw/wall`);
  await H.until(page, () => document.getElementById('pname').textContent !== '');
  assert.deepEqual(foreign, []);
  await context.close();
});

test('a content policy lets only the page\'s own files run, and the page works under it', async () => {
  for (const lang of ['en', 'zh-cn', 'zh-tw']) {
    const { page, context, errors } = await H.openPage(browser, `${server.url}/${lang}/wall?ui=1`);
    await page.evaluate(() => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
    });
    await H.until(page, () => document.querySelectorAll('#pros li').length > 0);
    await page.locator('#pros li').nth(1).click();
    await H.until(page, () => document.getElementById('pline').textContent !== '');
    assert.equal(await page.evaluate(() => typeof window.T.w_round), 'string', `${lang}: the texts script ran`);
    assert.deepEqual(await page.evaluate(() => window.__violations), [], lang);
    assert.deepEqual(errors, [], lang);

    // What the policy is for: script that is not the page's own does not run.
    const ran = await page.evaluate(async () => {
      window.__ran = [];
      const inline = document.createElement('script');
      inline.textContent = 'window.__ran.push("inline")';
      document.body.appendChild(inline);
      const other = document.createElement('script');
      other.src = 'http://203.0.113.9/x.js';
      const refused = new Promise((resolve) => { other.onerror = resolve; });
      document.body.appendChild(other);
      await refused;
      return { ran: window.__ran, violations: window.__violations };
    });
    assert.deepEqual(ran.ran, [], lang);
    assert.deepEqual(ran.violations.sort(), ['script-src-elem', 'script-src-elem'], lang);
    await context.close();
  }
});
