// The window shell itself, on a small host program with test operations.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { shellHostExe, makeInstall, startDriver, openSession, pageCall, waitFor } from './lib.mjs';

const install = makeInstall(shellHostExe, 'corvane-shell-host');
let driver;
let session;

const events = (name) =>
  session.executeScript(`return window.__events.filter((e) => e.name === ${JSON.stringify(name)})`);

before(async () => {
  driver = await startDriver({ env: install.env, cwd: install.game });
  session = await openSession(driver.url, install.binary);
  await waitFor(() => session.executeScript("return document.readyState === 'complete'"),
    { what: 'the page' });
});

after(async () => {
  await session?.quit().catch(() => {});
  driver?.stop();
  install.remove();
});

test('an event emitted before the page existed is delivered once it listens', async () => {
  const early = await waitFor(async () => (await events('early')).length > 0 && events('early'),
    { what: 'early' });
  assert.deepEqual(early, [{ name: 'early', args: ['before the page loaded'] }]);
});

test('an event emitted from a back-end worker thread reaches the page', async () => {
  const payload = { n: 1, text: 'ação 龍 🐉', list: [1, 2, 3] };
  assert.deepEqual(
    await pageCall(session,
      `window.backend.App.EmitFromWorker('from-worker', ${JSON.stringify(payload)}, 50)`),
    { value: null });
  const got = await waitFor(async () => {
    const e = await events('from-worker');
    return e.length > 0 && e;
  }, { what: 'from-worker' });
  assert.deepEqual(got, [{ name: 'from-worker', args: [payload] }]);
});

test('a page event reaches a back-end listener, which answers with an event', async () => {
  await session.executeScript("window.runtime.EventsEmit('ping', 7, 'x')");
  const got = await waitFor(async () => {
    const e = await events('pong');
    return e.length > 0 && e;
  }, { what: 'pong' });
  assert.deepEqual(got, [{ name: 'pong', args: [7, 'x'] }]);
});

test('calls carry JSON both ways and run off the UI thread', async () => {
  const value = { nested: { a: [1, 'two', null, true] }, text: 'çãõ "quoted" \\ \n' };
  assert.deepEqual(await pageCall(session, `window.backend.App.Echo(${JSON.stringify(value)})`),
    { value });
  assert.deepEqual(await pageCall(session, 'window.backend.App.Add(2, 3)'), { value: 5 });
  assert.deepEqual(await pageCall(session, 'window.backend.App.RunsOnUIThread()'),
    { value: false });
  const many = await pageCall(session,
    'Promise.all(Array.from({ length: 200 }, (_, i) => window.backend.App.Echo(i)))');
  assert.deepEqual(many, { value: Array.from({ length: 200 }, (_, i) => i) });
});

test('a failing operation or bad arguments reject the Promise with the reason', async () => {
  assert.deepEqual(await pageCall(session, 'window.backend.App.Fail()'),
    { error: 'falha de teste' });
  assert.deepEqual(await pageCall(session, "window.backend.App.Add('x', 1)"),
    { error: 'argumento 1 inválido' });
  assert.deepEqual(await pageCall(session, 'window.backend.App.Missing()'),
    { error: 'operação desconhecida: App.Missing' });
});

test('a message with a member of the wrong type is refused and the shell lives on', async () => {
  const post = (msg) => `window.webkit.messageHandlers.corvane.postMessage(${JSON.stringify(msg)})`;
  const refused = [
    { kind: 5 },
    { kind: 'call', object: 'App', method: 42, args: [] },
    { kind: 'call', object: ['App'], method: 'Add', args: [1, 2] },
    { kind: 'call', object: 'App', method: 'Add', args: { a: 1 } },
    { kind: 'emit', name: { n: 1 }, args: [] },
    { kind: 'window', op: 7 },
    'not an object',
  ];
  for (const msg of refused) {
    assert.deepEqual(await pageCall(session, post(msg)), { error: 'mensagem inválida' },
      JSON.stringify(msg));
  }
  assert.deepEqual(await pageCall(session, 'window.backend.App.Add(2, 3)'), { value: 5 });
});
