#!/usr/bin/env node
// Writes the three language pages (dist/<lang>/wall.html) and the root page from one
// template and the texts of each language, so the pages cannot drift apart in
// structure. `node tools/make-pages.js --check` fails when a committed page differs.
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const DIST = path.join(__dirname, '..', 'dist');

const LANGS = {
  en: {
    htmlLang: 'en',
    title: 'Pro live wallpaper · EMBERGLOW',
    description: 'Pick a pro and a map. Your desktop replays their real rounds from Majors and ESL Pro League, one at a time, never the same twice in a row.',
    legend: ['Path', 'Kill', 'Death', 'View'],
    hide: 'Hide',
    heading: 'Pro live wallpaper',
    lede: 'Pick a pro and a map. Every round is a real one from a Major or ESL Pro League; earlier rounds stay behind as dust, so the map slowly fills with their habits.',
    proLabel: 'Pro',
    search: 'Search name or team',
    prosLabel: 'Pro',
    mapLabel: 'Map',
    speedLabel: 'Playback speed',
    webHeading: 'Set it as your live wallpaper',
    webIntro: 'Get the free EMBERGLOW desktop app. The pro and map you pick play right behind your desktop icons, and pause on their own while a game or video is full screen, so they cost no GPU in game.',
    dlMac: 'Download for Mac',
    dlWin: 'Download for Windows (beta)',
    dlNote: 'Mac: macOS 11 or later, Apple silicon and Intel, notarized by Apple. Windows: 10/11 64-bit, code-signed.',
    webSub: 'Rather not install? Use the web link',
    webSubText: 'Copy this link into a wallpaper app. It runs on your computer and is free.',
    urlLabel: 'Wallpaper link',
    copy: 'Copy link',
    howMac: 'Mac: install Plash (free, Mac App Store), choose Add Website and paste the link.',
    howWin: 'Windows: install Lively Wallpaper (free, Microsoft Store), choose Add Wallpaper → Enter URL and paste the link. Wallpaper Engine works too via a web wallpaper.',
    appHeading: 'Set as desktop wallpaper',
    appText: 'Plays the pro and map you picked behind the desktop icons on every screen. It pauses on its own while a game or video is full screen, so it costs no GPU in game. Change pro or pause from the EMBERGLOW icon in the menu bar (bottom right on Windows).',
    apply: 'Apply to desktop',
    fine: 'Positions and facing come from official tournament demos, every half second. The fan shows where the player faces and their field of view; walls block sight, so it shows direction, not what they could actually see. Map shapes are drawn from where players stood, not from Valve’s map art.',
    show: 'Change pro',
    T: {
      w_round: 'Round {n}',
      w_vs: 'vs',
      w_kills: '{n} kills',
      w_won: 'Round won',
      w_lost: 'Round lost',
      w_rounds: '{n} rounds',
      w_no_match: 'No pro matches that search.',
      w_load_err: 'Couldn’t load the data. Refresh to try again.',
      w_copy: 'Copy link',
      w_copied: 'Copied',
      w_applied: 'Applied: {name} · {map}',
      w_apply_err: 'Couldn’t apply:',
    },
  },
  'zh-cn': {
    htmlLang: 'zh-Hans-CN',
    title: '职业选手动态壁纸 · EMBERGLOW',
    description: '选一位职业选手和一张地图，桌面会一回合一回合重播他在 Major 和 ESL Pro League 的真实走位，不会连续重复。',
    legend: ['走位', '击杀', '阵亡', '视角'],
    hide: '隐藏',
    heading: '职业选手动态壁纸',
    lede: '选一位选手和一张地图。每一回合都是 Major 或 ESL Pro League 的真实比赛；播过的回合会留下淡淡的轨迹，地图慢慢被他的习惯填满。',
    proLabel: '选手',
    search: '搜索选手或战队',
    prosLabel: '选手',
    mapLabel: '地图',
    speedLabel: '播放速度',
    webHeading: '设成动态壁纸',
    webIntro: '下载 EMBERGLOW 桌面程序（免费）。安装后，选好的选手和地图会直接播在桌面图标后面；玩游戏或看视频全屏幕时自动暂停，不占显卡。',
    dlMac: '下载 Mac 版',
    dlWin: '下载 Windows 版（测试版）',
    dlNote: 'Mac：macOS 11 以上，Apple 芯片与 Intel 都可以，已通过 Apple 公证。Windows：10／11 64 比特，已数字签章。',
    webSub: '不想安装？用网页链接',
    webSubText: '把这个链接贴进壁纸 App。在你自己的电脑上播放，免费。',
    urlLabel: '壁纸链接',
    copy: '复制链接',
    howMac: 'Mac：安装 Plash（免费，Mac App Store），选「Add Website」粘贴链接。',
    howWin: 'Windows：安装 Lively Wallpaper（免费，Microsoft Store），选「添加壁纸 → 输入网址」粘贴链接。Wallpaper Engine 用网页壁纸也可以。',
    appHeading: '设成桌面壁纸',
    appText: '按下后，目前选的选手和地图会在每个屏幕的桌面图标后面播放。玩游戏或看视频全屏幕时会自动暂停，不占显卡。之后从菜单列（Windows 是右下角）的 EMBERGLOW 图标换选手或暂停。',
    apply: '套用到桌面',
    fine: '位置和视角来自官方赛事 demo，每 0.5 秒一笔。扇形是选手面向的方向和画面范围；墙会挡住视线，所以它只表示朝向，不代表真的看得到。地图形状是用选手站过的位置画出来的，不是 Valve 的地图图档。',
    show: '换选手',
    T: {
      w_round: '第 {n} 回合',
      w_vs: '对',
      w_kills: '{n} 杀',
      w_won: '赢下这回合',
      w_lost: '输掉这回合',
      w_rounds: '{n} 回合',
      w_no_match: '找不到符合的选手。',
      w_load_err: '数据加载失败，刷新再试一次。',
      w_copy: '复制链接',
      w_copied: '已复制',
      w_applied: '已套用：{name} · {map}',
      w_apply_err: '套用失败：',
    },
  },
  'zh-tw': {
    htmlLang: 'zh-Hant-TW',
    title: '職業選手動態桌布 · EMBERGLOW',
    description: '選一位職業選手和一張地圖，桌面會一回合一回合重播他在 Major 和 ESL Pro League 的真實走位，不會連續重複。',
    legend: ['走位', '擊殺', '陣亡', '視角'],
    hide: '隱藏',
    heading: '職業選手動態桌布',
    lede: '選一位選手和一張地圖。每一回合都是 Major 或 ESL Pro League 的真實比賽；播過的回合會留下淡淡的軌跡，地圖慢慢被他的習慣填滿。',
    proLabel: '選手',
    search: '搜尋選手或隊伍',
    prosLabel: '選手',
    mapLabel: '地圖',
    speedLabel: '播放速度',
    webHeading: '設成動態桌布',
    webIntro: '下載 EMBERGLOW 桌面程式（免費）。安裝後，選好的選手和地圖會直接播在桌面圖示後面；玩遊戲或看影片全螢幕時自動暫停，不佔顯示卡。',
    dlMac: '下載 Mac 版',
    dlWin: '下載 Windows 版（測試版）',
    dlNote: 'Mac：macOS 11 以上，Apple 晶片與 Intel 都可以，已通過 Apple 公證。Windows：10／11 64 位元，已數位簽章。',
    webSub: '不想安裝？用網頁連結',
    webSubText: '把這個連結貼進桌布 App。在你自己的電腦上播放，免費。',
    urlLabel: '桌布連結',
    copy: '複製連結',
    howMac: 'Mac：安裝 Plash（免費，Mac App Store），選「Add Website」貼上連結。',
    howWin: 'Windows：安裝 Lively Wallpaper（免費，Microsoft Store），選「新增桌布 → 輸入網址」貼上連結。Wallpaper Engine 用網頁桌布也可以。',
    appHeading: '設成桌面桌布',
    appText: '按下後，目前選的選手和地圖會在每個螢幕的桌面圖示後面播放。玩遊戲或看影片全螢幕時會自動暫停，不佔顯示卡。之後從選單列（Windows 是右下角）的 EMBERGLOW 圖示換選手或暫停。',
    apply: '套用到桌面',
    fine: '位置和視角來自官方賽事 demo，每 0.5 秒一筆。扇形是選手面向的方向和畫面範圍；牆會擋住視線，所以它只表示朝向，不代表真的看得到。地圖形狀是用選手站過的位置畫出來的，不是 Valve 的地圖圖檔。',
    show: '換選手',
    T: {
      w_round: '第 {n} 回合',
      w_vs: '對',
      w_kills: '{n} 殺',
      w_won: '贏下這回合',
      w_lost: '輸掉這回合',
      w_rounds: '{n} 回合',
      w_no_match: '找不到符合的選手。',
      w_load_err: '資料載入失敗，重新整理再試一次。',
      w_copy: '複製連結',
      w_copied: '已複製',
      w_applied: '已套用：{name} · {map}',
      w_apply_err: '套用失敗：',
    },
  },
};

function esc(v) {
  return String(v).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);
}

// JSON that cannot close the inline script it stands in.
function inlineJson(v) {
  return JSON.stringify(v).replace(/</g, '\\u003c').replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
}

// Only the page's own origin may supply scripts, styles, fonts, images and
// data; the one inline script (the texts) is allowed by its hash.
function contentPolicy(inlineScript) {
  const hash = crypto.createHash('sha256').update(inlineScript, 'utf8').digest('base64');
  return [
    "default-src 'self'",
    `script-src 'self' 'sha256-${hash}'`,
    "style-src 'self'",
    "font-src 'self'",
    "img-src 'self'",
    "connect-src 'self'",
    "object-src 'none'",
    "frame-src 'none'",
    "base-uri 'self'",
    "form-action 'none'",
  ].join('; ');
}

function page(lang, L) {
  const e = (k) => esc(L[k]);
  const [cPath, cKill, cDeath, cView] = L.legend.map(esc);
  const texts = `window.T = ${inlineJson(L.T)}; window.LANG = ${inlineJson(lang)};`;
  return `<!doctype html>
<html lang="${L.htmlLang}">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="${contentPolicy(texts)}">
<title>${e('title')}</title>
<meta name="description" content="${e('description')}">
<meta name="theme-color" content="#080b10">
<link rel="icon" href="/img/icon.svg" type="image/svg+xml">
<link rel="stylesheet" href="/site.css">
<link rel="stylesheet" href="/wall.css">
</head>
<body class="wall">
<canvas id="gl" aria-hidden="true"></canvas>
<div id="hud">
  <div id="clock" class="clock">
    <div id="hm" class="hm">--:--</div>
    <div id="dt" class="dt"></div>
    <div class="mark">
      <span class="c-path">${cPath}</span>
      <span class="c-kill">${cKill}</span>
      <span class="c-death">${cDeath}</span>
      <span class="c-view">${cView}</span>
      <span class="brand-s"><img src="/img/mark.svg" alt="" width="20" height="20"><span>EMBER<b>GLOW</b></span></span>
    </div>
  </div>
  <div id="plate" class="plate">
    <div id="ev" class="pl-ev"></div>
    <div id="pname" class="pl-name"></div>
    <div id="pline" class="pl-line"></div>
  </div>
</div>
<aside id="picker" class="pk" hidden>
  <div class="pk-top">
    <a class="brand" href="/${lang}/"><img src="/img/mark.svg" alt="" width="30" height="30"><span>EMBER<b>GLOW</b></span></a>
    <button id="pkHide" class="pk-btn" type="button" aria-label="${e('hide')}">${e('hide')}</button>
  </div>
  <h1>${e('heading')}</h1>
  <p class="lede">${e('lede')}</p>
  <div class="pk-f">
    <label for="q">${e('proLabel')}</label>
    <input id="q" type="search" placeholder="${e('search')}" autocomplete="off" spellcheck="false">
    <ul id="pros" class="pk-pros" role="listbox" aria-label="${e('prosLabel')}"></ul>
  </div>
  <div class="pk-f">
    <label for="map">${e('mapLabel')}</label>
    <select id="map"></select>
  </div>
  <div class="pk-f">
    <label for="speed">${e('speedLabel')}</label>
    <select id="speed">
      <option value="1">1×</option>
      <option value="2" selected>2×</option>
      <option value="4">4×</option>
    </select>
  </div>
  <section id="pkUse" class="pk-use">
    <h2>${e('webHeading')}</h2>
    <p>${e('webIntro')}</p>
    <div class="pk-dl">
      <a class="pk-apply" href="/download/mac">${e('dlMac')}</a>
      <a class="pk-dl2" href="/download/windows">${e('dlWin')}</a>
    </div>
    <p class="pk-dl-note">${e('dlNote')}</p>
    <h3>${e('webSub')}</h3>
    <p>${e('webSubText')}</p>
    <div class="pk-link">
      <input id="url" type="text" readonly aria-label="${e('urlLabel')}">
      <button id="copy" class="pk-copy" type="button">${e('copy')}</button>
    </div>
    <ul class="pk-how">
      <li>${e('howMac')}</li>
      <li>${e('howWin')}</li>
    </ul>
  </section>
  <section id="pkApp" class="pk-app" hidden>
    <h2>${e('appHeading')}</h2>
    <p>${e('appText')}</p>
    <button id="apply" class="pk-apply" type="button">${e('apply')}</button>
    <p id="applyMsg" class="pk-msg" role="status" aria-live="polite"></p>
  </section>
  <p class="fine">${e('fine')}</p>
  <p id="say" class="sr" role="status" aria-live="polite"></p>
</aside>
<button id="pkShow" class="pk-btn pk-show" type="button" hidden>${e('show')}</button>
<script>${texts}</script>
<script src="/vendor/three.min.js" defer></script>
<script src="/wall.js" defer></script>
</body>
</html>
`;
}

const ROOT_PAGE = `<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'">
<meta http-equiv="refresh" content="0; url=en/wall.html">
<title>EMBERGLOW</title>
</head>
<body></body>
</html>
`;

function outputs() {
  const files = { 'index.html': ROOT_PAGE };
  for (const [lang, L] of Object.entries(LANGS)) files[lang + '/wall.html'] = page(lang, L);
  return files;
}

function main() {
  const check = process.argv.includes('--check');
  let stale = 0;
  for (const [rel, body] of Object.entries(outputs())) {
    const file = path.join(DIST, rel);
    if (check) {
      const now = fs.existsSync(file) ? fs.readFileSync(file, 'utf8') : null;
      if (now !== body) { console.error('stale: dist/' + rel); stale++; }
      continue;
    }
    fs.mkdirSync(path.dirname(file), { recursive: true });
    const tmp = file + '.part';
    fs.writeFileSync(tmp, body);
    fs.renameSync(tmp, file);
  }
  if (stale) {
    console.error('run: node tools/make-pages.js');
    process.exit(1);
  }
}

if (require.main === module) main();
module.exports = { LANGS, outputs };
