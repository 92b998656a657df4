// The local web server: page lookup like the web site, data under
// /wall/data/, content types, and no way out of the served folders.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { describe, test, before, after } = require('node:test');

const TOOL = path.resolve(__dirname, '../../tools/serve-web.js');
const { create_web_server } = require(TOOL);

// A small site: every kind of page file, plus a secret next to the folders
// that no request may reach.
const DIST_FILES = {
  'index.html': '<meta http-equiv="refresh" content="0; url=en/wall.html">root',
  'en/wall.html': 'english page',
  'zh-tw/wall.html': 'traditional page',
  'docs/index.html': 'docs index',
  'wall.js': 'console.log(1)',
  'wall.css': 'body{}',
  'img/icon.svg': '<svg/>',
  'fonts/display-900.woff2': 'wOF2',
  'icons/128x128.png': '\x89PNG',
  'notes.txt': 'plain',
};
const DATA_FILES = {
  'index.json': JSON.stringify({ pros: [{ sid: '76561198000000001', name: 'A', maps: { de_x: 1, de_y: 3 } }] }),
  'cloud/de_y.json': '{"lo":[0,0,0],"hi":[1,1,0],"pts":[]}',
};
const SECRET = 'top secret';

let root;
let base;
let server;

function write_tree(dir, files) {
  for (const [rel, body] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, rel)), { recursive: true });
    fs.writeFileSync(path.join(dir, rel), body, 'latin1');
  }
}

// Raw paths go out exactly as written (no client-side normalising).
function request(pathname, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = http.request(`${base}/`, { method, path: pathname }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString('latin1') }));
    });
    req.on('error', reject);
    req.end();
  });
}

before(async () => {
  root = fs.mkdtempSync(path.join(os.tmpdir(), 'eg-serve-'));
  write_tree(path.join(root, 'dist'), DIST_FILES);
  write_tree(path.join(root, 'data'), DATA_FILES);
  fs.writeFileSync(path.join(root, 'secret.txt'), SECRET);
  fs.writeFileSync(path.join(root, 'data', '.hidden.json'), '{}');
  server = create_web_server({ dist: path.join(root, 'dist'), data: path.join(root, 'data') });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
});

after(async () => {
  await new Promise((resolve) => server.close(resolve));
  fs.rmSync(root, { recursive: true, force: true });
});

describe('page lookup', () => {
  // [request, file that answers]
  const cases = [
    ['/en/wall?p=76561198000000001&m=de_y&s=2', 'en/wall.html'],
    ['/en/wall.html', 'en/wall.html'],
    ['/en/wall?ui=0#x', 'en/wall.html'],
    ['/zh-tw/wall', 'zh-tw/wall.html'],
    ['/en/wal%6C', 'en/wall.html'],
    ['/docs', 'docs/index.html'],
    ['/docs/', 'docs/index.html'],
    ['/', 'index.html'],
    ['/nothing', 'index.html'],
    ['/fr/wall.html', 'index.html'],
    ['//en//wall', 'en/wall.html'],
  ];
  for (const [url, file] of cases) {
    test(`${url} serves ${file}`, async () => {
      const res = await request(url);
      assert.equal(res.status, 200);
      assert.equal(res.body, DIST_FILES[file]);
    });
  }
});

describe('content types', () => {
  const cases = [
    ['/en/wall', 'text/html; charset=utf-8'],
    ['/wall.js', 'text/javascript; charset=utf-8'],
    ['/wall.css', 'text/css; charset=utf-8'],
    ['/img/icon.svg', 'image/svg+xml'],
    ['/fonts/display-900.woff2', 'font/woff2'],
    ['/icons/128x128.png', 'image/png'],
    ['/wall/data/index.json', 'application/json'],
    ['/notes.txt', 'application/octet-stream'],
  ];
  for (const [url, type] of cases) {
    test(`${url} is ${type}`, async () => {
      const res = await request(url);
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], type);
      assert.equal(Number(res.headers['content-length']), Buffer.byteLength(res.body, 'latin1'));
      assert.equal(res.headers['x-content-type-options'], 'nosniff');
    });
  }
});

describe('data files', () => {
  test('are served by their exact path', async () => {
    for (const [rel, body] of Object.entries(DATA_FILES)) {
      const res = await request(`/wall/data/${rel}`);
      assert.equal(res.status, 200, rel);
      assert.equal(res.body, body);
    }
  });

  // Unknown data must fail the page's load, never fall back to a page.
  for (const url of ['/wall/data/nope.json', '/wall/data/cloud', '/wall/data/cloud/', '/wall/data/', '/wall/data', '/wall/data/index', '/wall/data/.hidden.json']) {
    test(`${url} is 404`, async () => {
      const res = await request(url);
      assert.equal(res.status, 404);
      assert.equal(res.headers['content-type'], 'text/plain; charset=utf-8');
    });
  }
});

describe('requests that try to leave the served folders', () => {
  const cases = [
    '/../secret.txt',
    '/wall/data/../../secret.txt',
    '/wall/data/../../../secret.txt',
    '/%2e%2e/secret.txt',
    '/%2E%2E/%2e%2e/secret.txt',
    '/wall/data/%2e%2e/%2e%2e/secret.txt',
    '/..%2fsecret.txt',
    '/en/..%2f..%2fsecret.txt',
    '/..%5csecret.txt',
    '/en/wall%00.html',
    '/%E0%A4%A',
    '/./en/wall',
    'secret.txt',
  ];
  for (const url of cases) {
    test(`${url} is refused`, async () => {
      const res = await request(url);
      assert.equal(res.status, 400);
      assert.ok(!res.body.includes(SECRET));
    });
  }
});

describe('methods', () => {
  test('HEAD answers the headers without a body', async () => {
    const res = await request('/wall/data/index.json', 'HEAD');
    assert.equal(res.status, 200);
    assert.equal(Number(res.headers['content-length']), DATA_FILES['index.json'].length);
    assert.equal(res.body, '');
  });

  test('anything but GET and HEAD is 405', async () => {
    for (const method of ['POST', 'PUT', 'DELETE']) {
      const res = await request('/en/wall', method);
      assert.equal(res.status, 405, method);
      assert.equal(res.headers.allow, 'GET, HEAD');
    }
  });
});

describe('command line', () => {
  test('serves on a free port and prints a page address for the first pro', async () => {
    const child = spawn(process.execPath, [TOOL, '--port', '0', '--dist', path.join(root, 'dist'), '--data', path.join(root, 'data')]);
    try {
      const url = await new Promise((resolve, reject) => {
        let out = '';
        child.stdout.on('data', (c) => {
          out += c;
          const m = out.match(/^(http:\/\/127\.0\.0\.1:\d+\/\S*)$/m);
          if (m) resolve(m[1]);
        });
        child.on('exit', (code) => reject(new Error(`exited ${code}: ${out}`)));
      });
      assert.match(url, /\/en\/wall\?p=76561198000000001&m=de_y&s=2$/);
      const res = await fetch(url);
      assert.equal(res.status, 200);
      assert.equal(await res.text(), DIST_FILES['en/wall.html']);
      const data = await fetch(new URL('/wall/data/index.json', url));
      assert.deepEqual(await data.json(), JSON.parse(DATA_FILES['index.json']));
    } finally {
      const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
      child.kill('SIGTERM');
      assert.deepEqual(await exited, { code: 0, signal: null });
    }
  });

  test('refuses bad arguments with usage', async () => {
    for (const args of [['--port', 'x'], ['--port', '70000'], ['--bogus'], ['--data']]) {
      const child = spawn(process.execPath, [TOOL, ...args]);
      let err = '';
      child.stderr.on('data', (c) => (err += c));
      const code = await new Promise((resolve) => child.on('exit', resolve));
      assert.equal(code, 2, `${args}`);
      assert.match(err, /usage: node tools\/serve-web\.js/);
    }
  });
});
