#!/usr/bin/env node
// Serves the page (dist/) and a wallpaper data folder under /wall/data/ on
// 127.0.0.1, the way the web site does, so that
// /en/wall?p=<sid>&m=<map>&s=<speed> works in a local browser.
//   node tools/serve-web.js [--port N] [--data DIR] [--dist DIR]
// Without --data the sample data set is generated once into .cache/.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { cached_sample_data } = require('./sample-data');

const REPO = path.resolve(__dirname, '..');
const DEFAULT_PORT = 8088;
const DATA_PREFIX = ['wall', 'data'];

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
  '.png': 'image/png',
};

function content_type(file) {
  return MIME[path.extname(file).toLowerCase()] || 'application/octet-stream';
}

// The request path as folder names, or a refusal. Anything that could step
// outside the served folder (a ".." segment, a NUL, a backslash, an encoded
// form of them) is refused before any file name is built.
function request_segments(url) {
  const raw = String(url).split(/[?#]/, 1)[0];
  if (!raw.startsWith('/')) return { status: 400 };
  let decoded;
  try {
    decoded = decodeURIComponent(raw);
  } catch {
    return { status: 400 };
  }
  if (decoded.includes('\0') || decoded.includes('\\')) return { status: 400 };
  const segments = decoded.split('/').filter((s) => s !== '');
  if (segments.some((s) => s === '..' || s === '.')) return { status: 400 };
  // Hidden files (editor leftovers, ".part" files being written) are not served.
  if (segments.some((s) => s.startsWith('.') || s.endsWith('.part'))) return { status: 404 };
  return { segments };
}

function inside(root, rel) {
  const full = path.resolve(root, rel);
  const back = path.relative(root, full);
  return back === '' || (!back.startsWith('..') && !path.isAbsolute(back)) ? full : null;
}

async function regular_file(full) {
  if (!full) return null;
  try {
    const st = await fs.promises.stat(full);
    return st.isFile() ? { full, size: st.size } : null;
  } catch {
    return null;
  }
}

// Which file answers a request: data files by their exact path only; page
// files by the path, the path + ".html", the path + "/index.html", else the
// root index.html (which forwards to the English page).
async function resolve_request(roots, url) {
  const req = request_segments(url);
  if (!req.segments) return { status: req.status };
  const segs = req.segments;
  if (segs.length >= DATA_PREFIX.length && DATA_PREFIX.every((s, i) => segs[i] === s)) {
    const rel = segs.slice(DATA_PREFIX.length).join('/');
    const found = rel === '' ? null : await regular_file(inside(roots.data, rel));
    return found ? { status: 200, ...found } : { status: 404 };
  }
  const rel = segs.join('/');
  const candidates = rel === '' ? ['index.html'] : [rel, `${rel}.html`, `${rel}/index.html`, 'index.html'];
  for (const candidate of candidates) {
    const found = await regular_file(inside(roots.dist, candidate));
    if (found) return { status: 200, ...found };
  }
  return { status: 404 };
}

const REASONS = { 400: 'Bad request', 404: 'Not found', 405: 'Method not allowed', 500: 'Server error' };

function send_status(res, status, head_only) {
  const body = `${status} ${REASONS[status] || ''}\n`;
  res.writeHead(status, {
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Length': Buffer.byteLength(body),
    'X-Content-Type-Options': 'nosniff',
    ...(status === 405 ? { Allow: 'GET, HEAD' } : {}),
  });
  res.end(head_only ? undefined : body);
}

function create_web_server(roots) {
  const resolved = { dist: path.resolve(roots.dist), data: path.resolve(roots.data) };
  return http.createServer(async (req, res) => {
    const head_only = req.method === 'HEAD';
    if (req.method !== 'GET' && !head_only) return send_status(res, 405, false);
    let found;
    try {
      found = await resolve_request(resolved, req.url);
    } catch {
      return send_status(res, 500, head_only);
    }
    if (found.status !== 200) return send_status(res, found.status, head_only);
    res.writeHead(200, {
      'Content-Type': content_type(found.full),
      'Content-Length': found.size,
      'Cache-Control': 'no-cache',
      'X-Content-Type-Options': 'nosniff',
    });
    if (head_only) return res.end();
    const stream = fs.createReadStream(found.full);
    stream.on('error', () => res.destroy());
    stream.pipe(res);
  });
}

function parse_args(argv) {
  const args = { port: DEFAULT_PORT, data: null, dist: path.join(REPO, 'dist') };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) throw new Error(`${a} needs a value`);
      return argv[++i];
    };
    if (a === '--port') {
      const n = Number(value());
      if (!Number.isInteger(n) || n < 0 || n > 65535) throw new Error('--port takes a number from 0 to 65535');
      args.port = n;
    } else if (a === '--data') {
      args.data = value();
    } else if (a === '--dist') {
      args.dist = value();
    } else {
      throw new Error(`unknown argument ${a}`);
    }
  }
  return args;
}

// A page address that shows something: the index's first pro on its map with
// the most rounds.
function example_page(data_dir) {
  try {
    const index = JSON.parse(fs.readFileSync(path.join(data_dir, 'index.json'), 'utf8'));
    const pro = index.pros[0];
    const map = Object.entries(pro.maps).sort((a, b) => b[1] - a[1])[0][0];
    return `/en/wall?p=${encodeURIComponent(pro.sid)}&m=${encodeURIComponent(map)}&s=2`;
  } catch {
    return '/en/wall';
  }
}

function main() {
  let args;
  try {
    args = parse_args(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`${err.message}\nusage: node tools/serve-web.js [--port N] [--data DIR] [--dist DIR]\n`);
    process.exit(2);
  }
  const data = args.data || cached_sample_data(path.join(REPO, '.cache', 'sample-data'));
  if (!fs.existsSync(path.join(args.dist, 'index.html'))) {
    process.stderr.write(`note: ${args.dist} has no index.html; page requests will fail\n`);
  }
  const server = create_web_server({ dist: args.dist, data });
  server.on('error', (err) => {
    process.stderr.write(`cannot serve: ${err.message}\n`);
    process.exit(1);
  });
  server.listen(args.port, '127.0.0.1', () => {
    const base = `http://127.0.0.1:${server.address().port}`;
    process.stdout.write(`serving ${path.resolve(args.dist)} and data ${path.resolve(data)}\n${base}${example_page(data)}\n`);
  });
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => {
    server.close(() => process.exit(0));
    server.closeAllConnections();
  });
}

if (require.main === module) main();

module.exports = { create_web_server, resolve_request, request_segments, content_type, parse_args };
