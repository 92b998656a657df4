// The first choice in the browser: address parameters, the start-up record and the
// rules that settle an unknown pro or map.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const H = require('./harness.js');
const { baseData, SID_A, SID_B, SID_C } = require('./fixtures.js');

let server, browser;
test.before(async () => {
  server = await H.startServer(baseData());
  browser = await H.launch();
});
test.after(async () => {
  await browser.close();
  await server.close();
});

// What the page settled on: pro on the plate, map from the detail line, picker shown.
async function settled(url, opts) {
  const { page, context, errors } = await H.openStill(browser, server.url + url, opts);
  const r = await page.evaluate(() => ({
    name: document.getElementById('pname').textContent,
    map: document.querySelector('#pline span') ? document.querySelector('#pline span').textContent : null,
    picker: !document.getElementById('picker').hidden,
    address: location.pathname + location.search,
  }));
  await context.close();
  assert.deepEqual(errors, []);
  return r;
}

test('address and start-up record settle pro, map and mode', async () => {
  const cases = [
    // [address, options, want]
    ['/en/wall', {}, { name: 'Falcon', map: 'Nuke', picker: true }],
    [`/en/wall?p=${SID_C}&m=de_custom`, {}, { name: 'Marker', map: 'custom', picker: true }],
    ['/en/wall?p=999&m=de_custom', {}, { name: 'Falcon', map: 'Nuke', picker: true }],       // unknown pro: the first
    [`/en/wall?p=${SID_C}&m=de_dust2`, {}, { name: 'Marker', map: 'Inferno', picker: true }], // map the pro lacks: his top map
    ['/en/wall?ui=0', {}, { name: 'Falcon', map: 'Nuke', picker: false }],
    ['/en/wall?ui=false', {}, { name: 'Falcon', map: 'Nuke', picker: true }],
    [`/en/wall?p=${SID_A}&ui=1`, { init: { m: 'de_mirage', p: SID_B, paused: false, s: 2, ui: false } }, { name: 'Quiet <b>One</b>', map: 'Mirage', picker: false }],
    [`/en/wall?p=${SID_C}&m=de_custom`, { init: { m: null, p: null, paused: false, s: 2, ui: true } }, { name: 'Marker', map: 'custom', picker: true }],
  ];
  for (const [url, opts, want] of cases) {
    const got = await settled(url, opts);
    assert.deepEqual({ name: got.name, map: got.map, picker: got.picker }, want, url + ' ' + JSON.stringify(opts));
    // the picker rewrites the address to the settled choice; the wallpaper leaves it
    if (!got.picker) assert.equal(got.address, url);
  }
});

test('the picker writes the settled choice and clamped speed into the address', async () => {
  const got = await settled(`/zh-tw/wall?p=999&m=de_nuke&s=20`, {});
  assert.equal(got.address, `/zh-tw/wall?p=${SID_A}&m=de_nuke&s=8`);
});

test('the root page forwards to the English page', async () => {
  const { page, context } = await H.openPage(browser, server.url + '/');
  await page.waitForURL(/\/en\/wall\.html/);
  await H.until(page, () => document.getElementById('pname').textContent === 'Falcon');
  await context.close();
});
