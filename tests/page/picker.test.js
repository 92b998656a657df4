// The picker panel on the web page: search and its no-match item, the 200 limit, map
// order and the choice rules, the speed list, the address, copy link, hide and show,
// and the narrow-window layout.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const H = require('./harness.js');
const { baseData, round, SID_A, SID_B, SID_C } = require('./fixtures.js');

let server, browser;
test.before(async () => {
  server = await H.startServer(baseData());
  browser = await H.launch();
});
test.after(async () => {
  await browser.close();
  await server.close();
});

const items = (page) => page.evaluate(() => [...document.querySelectorAll('#pros li')].map((li) => ({
  sid: li.dataset.sid, selected: li.getAttribute('aria-selected'), disabled: li.getAttribute('aria-disabled'),
  name: li.querySelector('b') ? li.querySelector('b').textContent : null, small: li.querySelector('small').textContent,
})));
const mapOptions = (page) => page.evaluate(() => [...document.querySelectorAll('#map option')].map((o) => [o.value, o.textContent, o.selected]));
const addressOf = (page) => page.evaluate(() => location.pathname + location.search);

test('the pro list: items, search by name or team, and the no-match item', async (t) => {
  server.setData(baseData());
  const { page, context, errors } = await H.openStill(browser, server.url + '/en/wall');
  assert.deepEqual(await items(page), [
    { sid: SID_A, selected: 'true', disabled: null, name: 'Falcon', small: 'Northern Lights · 8 rounds' },
    { sid: SID_B, selected: 'false', disabled: null, name: 'Quiet <b>One</b>', small: ' · 2 rounds' },
    { sid: SID_C, selected: 'false', disabled: null, name: 'Marker', small: 'Zeta & Co · 3 rounds' },
  ]);
  const cases = [
    ['', [SID_A, SID_B, SID_C]], ['   ', [SID_A, SID_B, SID_C]], ['LIGHTS', [SID_A]],
    ['  zeta & ', [SID_C]], ['<b>', [SID_B]], ['o', [SID_A, SID_B, SID_C]], ['undefined', []],
  ];
  for (const [q, want] of cases) {
    await page.fill('#q', q);
    const got = await items(page);
    if (want.length) assert.deepEqual(got.map((i) => i.sid), want, `search "${q}"`);
    else assert.deepEqual(got, [{ sid: undefined, selected: null, disabled: 'true', name: null, small: 'No pro matches that search.' }]);
  }
  await t.test('the no-match item cannot be picked', async () => {
    await page.clock.runFor(6000);   // Falcon's 24-sample round has finished: a pick would restart it
    assert.ok(await page.$('#pline .w'));
    const before = server.requests.length;
    await page.click('#pros li', { force: true });
    await page.dispatchEvent('#pros li', 'keydown', { key: 'Enter', bubbles: true });
    await page.dispatchEvent('#pros li small', 'click');
    assert.equal(server.requests.length, before);
    assert.ok(await page.$('#pline .w'), 'the finished round is still on the plate');
  });
  // the search result stays while a pick marks the selection
  await page.fill('#q', 'm');
  await page.click(`#pros li[data-sid="${SID_C}"]`);
  await H.until(page, () => document.getElementById('pname').textContent === 'Marker');
  assert.deepEqual((await items(page)).map((i) => [i.sid, i.selected]), [[SID_C, 'true']]);
  assert.equal(await page.inputValue('#q'), 'm');
  assert.deepEqual(errors, []);
  await context.close();
});

test('at most 200 pros are listed, in index order', async () => {
  const data = baseData();
  const pros = Array.from({ length: 230 }, (_, i) => ({ sid: String(5000 + i), name: `Filler ${i}`, team: i % 2 ? 'Odd' : 'Even', maps: { de_mirage: 1 } }));
  data['index.json'] = { pros: [...data['index.json'].pros, ...pros] };
  server.setData(data);
  const { page, context } = await H.openStill(browser, server.url + '/en/wall');
  const all = await items(page);
  assert.equal(all.length, 200);
  assert.equal(all[199].name, 'Filler 196');
  await page.fill('#q', 'odd');
  const odd = await items(page);
  assert.equal(odd.length, 115);
  assert.equal(odd[0].name, 'Filler 1');
  await context.close();
});

test('maps by round count, and the choice rules when picking', async () => {
  server.setData(baseData());
  const { page, context } = await H.openStill(browser, `${server.url}/en/wall?p=${SID_A}&m=de_mirage`);
  assert.deepEqual(await mapOptions(page), [['de_nuke', 'Nuke · 5 rounds', false], ['de_mirage', 'Mirage · 3 rounds', true]]);
  const pick = async (sid, name) => {
    await page.click(`#pros li[data-sid="${sid}"]`);
    await H.until(page, (n) => document.getElementById('pname').textContent === n, name);
  };
  // Marker has Mirage: the map stays. Ties keep the file's order.
  await pick(SID_C, 'Marker');
  assert.deepEqual(await mapOptions(page), [['de_inferno', 'Inferno · 1 rounds', false], ['de_mirage', 'Mirage · 1 rounds', true], ['de_custom', 'custom · 1 rounds', false]]);
  assert.equal(await addressOf(page), `/en/wall?p=${SID_C}&m=de_mirage&s=2`);
  await page.selectOption('#map', 'de_custom');
  await H.until(page, () => document.getElementById('pline').textContent.startsWith('custom'));
  assert.equal(await addressOf(page), `/en/wall?p=${SID_C}&m=de_custom&s=2`);
  // Falcon lacks de_custom: his map with the most rounds
  await pick(SID_A, 'Falcon');
  assert.deepEqual((await mapOptions(page)).find((o) => o[2]), ['de_nuke', 'Nuke · 5 rounds', true]);
  assert.equal(await page.inputValue('#url'), `${server.url}/en/wall?p=${SID_A}&m=de_nuke&s=2&ui=0`);
  // keyboard: Enter and Space pick too
  await page.focus(`#pros li[data-sid="${SID_B}"]`);
  await page.keyboard.press('Enter');
  await H.until(page, () => document.getElementById('pname').textContent === 'Quiet <b>One</b>');
  await page.focus(`#pros li[data-sid="${SID_A}"]`);
  await page.keyboard.press(' ');
  await H.until(page, () => document.getElementById('pname').textContent === 'Falcon');
  await context.close();
});

test('picking the pro already shown starts the round over', async () => {
  const data = baseData();
  data[`p/${SID_B}/de_mirage.json`].rounds = [round({ n: 9, rnd: 4 })];
  server.setData(data);
  const { page, context } = await H.openStill(browser, `${server.url}/en/wall?p=${SID_B}&s=4`);
  await page.clock.runFor(1100);
  assert.ok(await page.$('#pline .w'), 'the round finished');
  await page.click(`#pros li[data-sid="${SID_B}"]`);
  await H.until(page, () => !document.querySelector('#pline .w'));
  await context.close();
});

test('the speed list follows the address and changes speed without a restart', async () => {
  server.setData(baseData());
  const cases = [['3', null, '3'], ['4', '4', '4'], ['20', null, '8'], ['', '2', '2'], ['0.5', '1', '1']];
  for (const [s, selected, inUrl] of cases) {
    const { page, context } = await H.openStill(browser, `${server.url}/en/wall?p=${SID_A}&m=de_mirage&s=${s}`);
    const sel = await page.evaluate(() => { const o = document.getElementById('speed').selectedOptions[0]; return o ? o.value : null; });
    assert.equal(sel, selected, `s=${s}`);
    assert.equal(await page.inputValue('#url'), `${server.url}/en/wall?p=${SID_A}&m=de_mirage&s=${inUrl}&ui=0`);
    await context.close();
  }
  const { page, context } = await H.openStill(browser, `${server.url}/en/wall?p=${SID_A}&m=de_mirage`);
  const plate = await H.plateOf(page);
  const requests = server.requests.length;
  await page.selectOption('#speed', '4');
  assert.equal(await addressOf(page), `/en/wall?p=${SID_A}&m=de_mirage&s=4`);
  assert.deepEqual(await H.plateOf(page), plate, 'the same round goes on');
  assert.equal(server.requests.length, requests);
  await context.close();
});

test('copy link: clipboard, or the selected field when refused; the label comes back', async () => {
  server.setData(baseData());
  for (const refuse of [false, true]) {
    const { page, context } = await H.openStill(browser, `${server.url}/zh-cn/wall?p=${SID_A}&m=de_mirage`, { permissions: ['clipboard-read', 'clipboard-write'] });
    if (refuse) await page.evaluate(() => { navigator.clipboard.writeText = () => Promise.reject(new Error('denied')); });
    const url = await page.inputValue('#url');
    assert.equal(url, `${server.url}/zh-cn/wall?p=${SID_A}&m=de_mirage&s=2&ui=0`);
    await page.click('#copy');
    await H.until(page, () => document.getElementById('copy').textContent === '已复制');
    if (refuse) {
      const sel = await page.evaluate(() => { const f = document.getElementById('url'); return [document.activeElement.id, f.selectionStart, f.selectionEnd]; });
      assert.deepEqual(sel, ['url', 0, url.length]);
    } else {
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), url);
    }
    await page.clock.runFor(1500);
    assert.equal(await page.textContent('#copy'), '已复制');
    await page.clock.runFor(150);
    assert.equal(await page.textContent('#copy'), '复制链接');
    await context.close();
  }
});

test('hide and show the panel; never in wallpaper mode', async () => {
  server.setData(baseData());
  const { page, context } = await H.openStill(browser, `${server.url}/en/wall`);
  const state = () => page.evaluate(() => ({ picker: !document.getElementById('picker').hidden, show: !document.getElementById('pkShow').hidden, picking: document.body.classList.contains('picking') }));
  assert.deepEqual(await state(), { picker: true, show: false, picking: true });
  await page.click('#pkHide');
  assert.deepEqual(await state(), { picker: false, show: true, picking: false });
  await page.click('#pkShow');
  assert.deepEqual(await state(), { picker: true, show: false, picking: true });
  await context.close();

  const wall = await H.openStill(browser, `${server.url}/en/wall?ui=0`);
  assert.deepEqual(await wall.page.evaluate(() => [document.getElementById('picker').hidden, document.getElementById('pkShow').hidden]), [true, true]);
  await wall.context.close();
});

test('narrow windows hide the plate behind the open panel; wide ones move it aside', async () => {
  server.setData(baseData());
  const geometry = (page) => page.evaluate(() => {
    const plate = document.getElementById('plate').getBoundingClientRect();
    const pk = document.getElementById('picker').getBoundingClientRect();
    return { plate: getComputedStyle(document.getElementById('plate')).display, plateLeft: Math.round(plate.left), pkTop: Math.round(pk.top), pkWidth: Math.round(pk.width), legend: getComputedStyle(document.querySelector('.mark')).display, hm: getComputedStyle(document.getElementById('hm')).fontSize };
  });
  const wide = await H.openStill(browser, `${server.url}/en/wall`, { viewport: { width: 1000, height: 600 } });
  assert.deepEqual(await geometry(wide.page), { plate: 'block', plateLeft: 380 + 40, pkTop: 0, pkWidth: 380, legend: 'flex', hm: '70px' });
  await wide.page.click('#pkHide');
  assert.equal((await geometry(wide.page)).plateLeft, 40);
  await wide.context.close();

  const narrow = await H.openStill(browser, `${server.url}/en/wall`, { viewport: { width: 700, height: 800 } });
  const g = await geometry(narrow.page);
  assert.deepEqual(g, { plate: 'none', plateLeft: 0, pkTop: Math.round(800 - 0.62 * 800), pkWidth: 700, legend: 'none', hm: '44px' });
  await narrow.page.click('#pkHide');
  assert.equal((await geometry(narrow.page)).plate, 'block');
  await narrow.context.close();
});
