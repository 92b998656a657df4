// Checks the bridge, the start-up script and the page policies from inside
// the web view, then reports every result through the bridge.
'use strict';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Key order is not part of a JSON value: compare with keys sorted.
const canonical = (value) => JSON.stringify(value, (key, v) =>
  v && typeof v === 'object' && !Array.isArray(v)
    ? Object.fromEntries(Object.keys(v).sort().map((k) => [k, v[k]])) : v);
const same = (a, b) => canonical(a) === canonical(b);

async function rejection(promise) {
  try {
    await promise;
    return { resolved: true };
  } catch (error) {
    return { type: typeof error, text: error };
  }
}

const checks = [
  ['start-up record exists before page scripts', async () =>
    same(window.seenAtParse.init, { m: null, p: '1', paused: false, s: 2, ui: true }) &&
    window.seenAtParse.shell === 'object'],
  ['start-up script runs in its own scope', async () => typeof window.leaked === 'undefined'],
  ['bridge has invoke and listen and is frozen', async () =>
    typeof egShell.invoke === 'function' && typeof egShell.listen === 'function' &&
    Object.isFrozen(egShell)],
  ['echo returns the same JSON value', async () => {
    const value = { s: '選擇 \u2028 "q" \\', n: [1, 2.5, -3], t: true, z: null, o: { a: {} } };
    return same(await egShell.invoke('echo', value), value);
  }],
  ['no value resolves undefined', async () =>
    (await egShell.invoke('nothing', {})) === undefined],
  ['missing args send an empty object', async () => same(await egShell.invoke('echo'), {})],
  ['an error rejects with the plain string', async () =>
    same(await rejection(egShell.invoke('fail', { why: 'x' })),
      { type: 'string', text: 'it failed: x' })],
  ['an unknown command is declined by the shell', async () =>
    same(await rejection(egShell.invoke('nope', {})),
      { type: 'string', text: 'unknown command `nope`' })],
  ['argument errors come before the command', async () => {
    const cases = [
      [{ name: 'a', speed: 2.5 }, 'invalid args `speed` for command `typed`: expected an integer from 0 to 255'],
      [{ name: 'a', speed: 300 }, 'invalid args `speed` for command `typed`: expected an integer from 0 to 255'],
      [{ name: 'a', speed: -1 }, 'invalid args `speed` for command `typed`: expected an integer from 0 to 255'],
      [{ speed: 1 }, 'invalid args `name` for command `typed`: missing key'],
      [{ name: 5, speed: 1 }, 'invalid args `name` for command `typed`: expected a string'],
    ];
    for (const [args, text] of cases) {
      if (!same(await rejection(egShell.invoke('typed', args)), { type: 'string', text })) return false;
    }
    return same(await egShell.invoke('typed', { name: 'a', speed: 255 }), { name: 'a', speed: 255 });
  }],
  ['a throwing command rejects instead of crashing', async () =>
    same(await rejection(egShell.invoke('throws', {})),
      { type: 'string', text: 'throws failed: boom' })],
  ['blocking work runs off the GTK thread', async () =>
    same(await egShell.invoke('where', {}), { main_thread: false })],
  ['several calls at once all settle', async () => {
    const all = await Promise.all([...Array(20).keys()].map((i) => egShell.invoke('echo', { i })));
    return all.every((value, i) => value.i === i);
  }],
  ['a large reply arrives whole', async () => {
    const list = await egShell.invoke('big', { count: 150000 });
    return list.length === 150000 && list[149999].i === 149999 && list[7].s === '選擇選手';
  }],
  ['events reach listeners with event and payload', async () => {
    const got = [];
    const unlisten = await egShell.listen('t:one', (e) => got.push(e));
    await egShell.listen('t:end', (e) => got.push(e));
    await egShell.invoke('emit', { event: 't:one', payload: { a: [1, 'x'], b: '選' } });
    await egShell.invoke('emit', { event: 't:other', payload: 1 });
    unlisten();
    await egShell.invoke('emit', { event: 't:one', payload: 'after unlisten' });
    await egShell.invoke('emit', { event: 't:end', payload: false });
    for (let i = 0; i < 50 && got.length < 2; i++) await sleep(20);
    return same(got, [{ event: 't:one', payload: { a: [1, 'x'], b: '選' } },
      { event: 't:end', payload: false }]);
  }],
  ['packed files are served with their types', async () => {
    const css = await fetch('/data.json');
    const root = await fetch('/nothing/here');
    const folder = await fetch('/sub');
    const noExt = await fetch('/check');
    return css.ok && css.headers.get('content-type') === 'application/json; charset=utf-8' &&
      (await css.json()).name === '選擇' &&
      (await root.text()).includes('root page') &&
      (await folder.text()).includes('folder index') &&
      (await noExt.text()).includes('shell check');
  }],
  ['only the main frame\'s bridge is heard', async () => {
    // A direct post that skips the bridge script is refused, from this frame...
    const handlers = window.webkit.messageHandlers;
    // The raw channel rejects with an Error whose message is the text.
    const refusal = async (promise) => {
      try {
        await promise;
        return 'resolved';
      } catch (error) {
        return error && error.message !== undefined ? error.message : String(error);
      }
    };
    const direct = await refusal(handlers.egShell.postMessage(JSON.stringify({ command: 'echo', args: {} })));
    // ...and from a frame, which gets no bridge of its own either.
    const frame = document.createElement('iframe');
    frame.src = '/sub';
    const loaded = new Promise((resolve) => { frame.onload = resolve; });
    document.body.appendChild(frame);
    await loaded;
    const inner = frame.contentWindow;
    const channel = inner.webkit && inner.webkit.messageHandlers && inner.webkit.messageHandlers.egShell;
    const fromFrame = channel
      ? await refusal(channel.postMessage(JSON.stringify({ command: 'echo', args: {} })))
      : 'not allowed from this page';
    frame.remove();
    return inner.egShell === undefined && direct === 'not allowed from this page' &&
      fromFrame === 'not allowed from this page';
  }],
  ['the page is a secure context with a clipboard', async () =>
    window.isSecureContext && !!navigator.clipboard && location.origin === 'emberglow://app'],
  ['the clipboard cannot be read', async () => {
    // A read may wait for the user's consent forever: no answer is no read.
    const read = await Promise.race([
      navigator.clipboard.readText().then(() => 'read', () => 'refused'),
      sleep(1500).then(() => 'no answer')]);
    return read !== 'read' && document.execCommand('paste') === false;
  }],
  ['no file access', async () =>
    (await rejection(fetch('file:///etc/hostname'))).resolved !== true],
  ['no new windows', async () => window.open('https://example.com/', '_blank') === null],
  ['no navigation away from the program', async () => {
    const link = document.createElement('a');
    link.href = 'https://example.com/';
    document.body.appendChild(link);
    link.click();
    location.href = 'file:///etc/hostname';
    await sleep(700);
    // Still here: the checks would never report if the page had been replaced.
    return location.href.startsWith('emberglow://app/check');
  }],
];

(async () => {
  const results = [{ name: 'page loaded after start', ok: true, ms: Math.round(performance.now()) }];
  for (const [name, run] of checks) {
    let ok = false;
    let error;
    const started = performance.now();
    try {
      ok = (await run()) === true;
    } catch (e) {
      error = String(e && e.message !== undefined ? e.message : e);
    }
    const ms = Math.round(performance.now() - started);
    results.push(error === undefined ? { name, ok, ms } : { name, ok, ms, error });
  }
  await egShell.invoke('report', { ok: results.every((r) => r.ok), results });
})();
