#!/usr/bin/env node
// Writes the sample wallpaper data set (pro index, map clouds, round files)
// into a folder laid out like the web site's /wall/data/.
//   node tools/sample-data.js <out-dir> [--extra-pros N]
'use strict';

const crypto = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { build_dataset } = require('./sample/dataset');

const GENERATOR_FILES = [__filename, ...['rng', 'layout', 'movement', 'rounds', 'dataset'].map((m) => path.join(__dirname, 'sample', `${m}.js`))];

// Each file goes through a ".part" file and a rename, so a reader never sees
// half a document; the index comes last, so a folder with an index is whole.
function write_dataset(out_dir, files) {
  const order = [...files.keys()].filter((p) => p !== 'index.json');
  if (files.has('index.json')) order.push('index.json');
  let bytes = 0;
  for (const rel of order) {
    const target = path.join(out_dir, ...rel.split('/'));
    fs.mkdirSync(path.dirname(target), { recursive: true });
    const part = `${target}.${process.pid}.part`;
    const body = Buffer.from(files.get(rel), 'utf8');
    try {
      fs.writeFileSync(part, body);
      fs.renameSync(part, target);
    } catch (err) {
      fs.rmSync(part, { force: true });
      throw err;
    }
    bytes += body.length;
  }
  return { count: order.length, bytes };
}

function generate_sample_data(out_dir, options = {}) {
  const files = build_dataset(options);
  return { files, ...write_dataset(out_dir, files) };
}

// The data set for this version of the generator, made once and kept in a
// folder named after a digest of the generator's own sources: a changed
// generator gets a fresh folder, an unchanged one reuses its files.
function cached_sample_data(cache_root) {
  const digest = crypto.createHash('sha256');
  for (const file of GENERATOR_FILES) digest.update(fs.readFileSync(file));
  const name = digest.digest('hex').slice(0, 16);
  const dir = path.join(cache_root, name);
  if (fs.existsSync(path.join(dir, 'index.json'))) return dir;
  generate_sample_data(dir);
  // Sets of older generator versions are of no further use.
  for (const entry of fs.readdirSync(cache_root)) {
    if (entry !== name && /^[0-9a-f]{16}$/.test(entry)) fs.rmSync(path.join(cache_root, entry), { recursive: true, force: true });
  }
  return dir;
}

function parse_args(argv) {
  const args = { out: null, extra_pros: 0 };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--extra-pros') {
      const n = Number(argv[++i]);
      if (!Number.isInteger(n) || n < 0 || n > 5000) throw new Error('--extra-pros takes a whole number from 0 to 5000');
      args.extra_pros = n;
    } else if (a.startsWith('-')) {
      throw new Error(`unknown option ${a}`);
    } else if (args.out === null) {
      args.out = a;
    } else {
      throw new Error(`unexpected argument ${a}`);
    }
  }
  if (!args.out) throw new Error('missing output folder');
  return args;
}

function main() {
  let args;
  try {
    args = parse_args(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`${err.message}\nusage: node tools/sample-data.js <out-dir> [--extra-pros N]\n`);
    process.exit(2);
  }
  const started = process.hrtime.bigint();
  let written;
  try {
    written = generate_sample_data(args.out, { extra_pros: args.extra_pros });
  } catch (err) {
    process.stderr.write(`cannot write the sample data: ${err.message}\n`);
    process.exit(1);
  }
  const { count, bytes } = written;
  const ms = Number(process.hrtime.bigint() - started) / 1e6;
  process.stdout.write(`wrote ${count} files (${(bytes / 1048576).toFixed(1)} MiB) to ${args.out} in ${(ms / 1000).toFixed(1)} s\n`);
}

if (require.main === module) main();

module.exports = { generate_sample_data, cached_sample_data, write_dataset, parse_args };
