// The page's bridge in a Plasma wallpaper: defines window.egShell and
// window.EG_INIT before the page's scripts, as the program's own windows do,
// so the page runs unchanged. The wallpaper's QML hands over the start record
// in the address's fragment (JSON: the data folder's file URL and the EG_INIT
// record) and delivers events through window.__egShellDeliver(event, payloadText).
// Data come only from the program's cache folder, read-only, never the network.
(function (root) {
  'use strict';
  let start = {};
  try {
    start = JSON.parse(decodeURIComponent(root.location.hash.slice(1))) || {};
  } catch (e) { /* no record: no data, the page says it could not load */ }
  const folder = typeof start.data === 'string' && start.data.startsWith('file:///') ? start.data : '';
  root.EG_INIT = start.init || { ui: false };

  // The program's rule for data paths: relative, plain characters, no way out
  // of the folder.
  const SAFE_PATH = /^[A-Za-z0-9._-][A-Za-z0-9._\/-]{0,193}\.json$/;
  // The program fills its cache while the desktop starts: a file not there yet
  // is asked for again, for about a minute.
  const RETRY_MS = [500, 1000, 2000, 4000, 8000, 15000, 30000];

  function readOnce(path) {
    return new Promise((resolve, reject) => {
      const req = new root.XMLHttpRequest();
      req.open('GET', folder + path);
      req.responseType = 'text';
      req.onload = () => {
        // file: answers have status 0; an empty body is a missing file.
        if (req.status !== 0 && req.status !== 200) return reject(path + ': ' + req.status);
        if (!req.responseText) return reject(path + ': not in the cache yet');
        try { resolve(JSON.parse(req.responseText)); } catch (e) { reject(path + ': not JSON'); }
      };
      req.onerror = () => reject(path + ': not in the cache yet');
      req.send();
    });
  }

  async function wallData(path) {
    if (!folder) throw 'no data folder';
    if (typeof path !== 'string' || !SAFE_PATH.test(path) || path.includes('..')) throw 'bad path: ' + path;
    for (let i = 0; ; ++i) {
      try {
        return await readOnce(path);
      } catch (e) {
        if (i >= RETRY_MS.length) throw e;
        await new Promise((ok) => root.setTimeout(ok, RETRY_MS[i]));
      }
    }
  }

  // Events are state: the newest payload of each is kept for late listeners.
  const handlers = new Map();
  const newest = new Map();
  root.__egShellDeliver = (event, payloadText) => {
    let payload;
    try { payload = JSON.parse(payloadText); } catch (e) { return; }
    newest.set(event, payload);
    for (const fn of handlers.get(event) || []) {
      try { fn({ event, payload }); } catch (e) { /* one handler's fault stops no other */ }
    }
  };

  root.egShell = {
    invoke(command, args) {
      if (command === 'wall_data') {
        const load = wallData(args && args.path);
        // plasmashell's log says why a page shows its load error.
        load.catch((e) => console.error('wall_data: ' + e));
        return load;
      }
      if (command === 'page_drawn' || command === 'page_health') return Promise.resolve(undefined);
      return Promise.reject('command `' + command + '` is not allowed in this window');
    },
    listen(event, fn) {
      if (!handlers.has(event)) handlers.set(event, []);
      handlers.get(event).push(fn);
      if (newest.has(event)) {
        const payload = newest.get(event);
        root.setTimeout(() => { try { fn({ event, payload }); } catch (e) { /* as above */ } }, 0);
      }
    },
  };
})(window);
