#!/usr/bin/env node
// Benchmark of the page's three.js (prints figures, fails nothing): the size of
// npm's whole minified build and of the page's bundle of the parts it uses
// (tools/copy-vendor.sh), and the time Debian's Chromium takes to parse, compile
// and run each one's top level, median of fresh pages.
//   node tools/bench-three.js [--runs 15]
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');
const { chromium } = require('playwright-core');

const REPO = path.resolve(__dirname, '..');
const ARGS = ['--no-sandbox', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--use-angle=swiftshader', '--enable-unsafe-swiftshader'];
const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 15;
const median = (xs) => xs.slice().sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function scriptTime(browser, source) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><title>t</title>');
    // An inline script runs as it is inserted: the time covers parse, compile and its top level.
    times.push(await page.evaluate((text) => {
      const script = document.createElement('script');
      script.textContent = text;
      const start = performance.now();
      document.head.appendChild(script);
      return performance.now() - start;
    }, source));
    await page.close();
  }
  return median(times);
}

(async () => {
  const files = [
    ['npm three.min.js (whole library)', path.join(REPO, 'node_modules/three/build/three.min.js')],
    ['page bundle (parts used)', path.join(REPO, 'dist/vendor/three.min.js')],
  ];
  const browser = await chromium.launch({ executablePath: process.env.EG_CHROMIUM || '/usr/bin/chromium', args: ARGS });
  const results = [];
  for (const [name, file] of files) {
    const source = fs.readFileSync(file, 'utf8');
    results.push({ name, bytes: Buffer.byteLength(source), brotli: zlib.brotliCompressSync(source).length, ms: await scriptTime(browser, source) });
  }
  await browser.close();
  console.log(`three.js for the page (median of ${runs} fresh pages, Chromium):`);
  for (const r of results) {
    console.log(`  ${r.name.padEnd(34)} ${(r.bytes / 1024).toFixed(0).padStart(5)} KB  (Brotli ${(r.brotli / 1024).toFixed(0)} KB)  parse+run ${r.ms.toFixed(1)} ms`);
  }
  const [whole, bundle] = results;
  console.log(`  bundle / whole: size ${(bundle.bytes / whole.bytes).toFixed(2)} x, parse+run ${(bundle.ms / whole.ms).toFixed(2)} x`);
})().catch((e) => { console.error(e); process.exitCode = 0; });
