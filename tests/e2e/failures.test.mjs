// What a first-time player sees when something on the way is wrong: the panel
// unreachable, a panel that is not the one the launcher trusts, a launcher the
// panel does not accept, the update host down, too little disk space, and no
// Wine for the Windows game. Each shows a message that says what happened and
// what to do; a screenshot of each goes to the test output (fault-*.png).
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import {
  startDriver, openSession, waitFor, startPanel, withoutBonus, makePanelInstall, pageCall,
  withTimeout, publishClient, startUpdateHost, js, text, visible, shot,
  toasts, clickPlay,
} from './lib.mjs';

const LONG = { timeout: 60000 };
const BOUND = { timeout: 180000 };

// A launcher on its own panel (and update host when `host` is set), with the
// fault that `prepare` puts in place before the window opens.
async function withLauncher({ host = false, client = true, configPatch = null, prepare = () => {} },
    drive) {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-fault-'));
  const stops = [() => rmSync(dir, { recursive: true, force: true })];
  try {
    let hostURL = '';
    if (host) {
      const hostDir = join(dir, 'host');
      mkdirSync(hostDir);
      await publishClient(dir, hostDir, 1, 1);
      const h = await startUpdateHost(hostDir);
      stops.unshift(() => h.stop());
      hostURL = h.url;
    }
    const panel = await startPanel(dir, [],
      { ...(hostURL ? { update_server_url: hostURL } : {}), ...configPatch });
    stops.unshift(() => panel.stop());
    await withoutBonus(panel);
    const install = makePanelInstall(panel, undefined, { updateURL: hostURL, client });
    stops.unshift(() => install.remove());
    delete install.env.CORVANE_LAUNCHER_DEBUG; // what a player sees, without the developer's detail
    await prepare({ panel, install, dir });
    const driver = await startDriver({ env: install.env, cwd: install.game });
    stops.unshift(() => driver.stop());
    const session = await openSession(driver.url, install.binary);
    stops.unshift(() => withTimeout(session.quit(), 10000, 'the session to end').catch(() => {}));
    const texts = (await pageCall(session, 'window.backend.App.GetLauncherTexts()')).value;
    await drive(session, texts, { panel, install });
  } finally {
    for (const stop of stops) await stop();
  }
}

// The install's launcher.env for `panel`, with `change` over its values.
const rewriteEnv = ({ panel, install }, change) => {
  const values = {
    PANEL_URL: panel.url, LAUNCHER_CLIENT_KEY: panel.clientKey,
    PANEL_TLS_PIN_SHA256: `sha256/${panel.pin}`, ...change,
  };
  const lines = Object.entries(values).map(([k, v]) => `${k}=${v}`);
  writeFileSync(join(install.game, 'launcher.env'), `${lines.join('\n')}\n`);
};

// The preload screen's error: its message and its advice, once Retry is offered.
async function preloadFailure(session) {
  await waitFor(() => visible(session, 'preloadRetryBtn'), { what: 'the start-up error', ...LONG });
  return { message: await text(session, 'preloadStatus'),
    hint: await text(session, 'preloadHint') };
}

// Waits until the main screen is up.
async function shell(session) {
  await waitFor(() => js(session, `window.__bootstrapCompleteDone === true
    && document.getElementById('preload-screen').hidden`), { what: 'the main screen', ...LONG });
}

describe('a first-time player meets a fault', { timeout: 900000 }, () => {
  test('the panel cannot be reached: check the connection, the server may be down', BOUND,
      async () => {
    await withLauncher({ prepare: ({ panel }) => panel.stop() }, async (session, t) => {
      const shown = await preloadFailure(session);
      assert.deepEqual(shown, { message: t.preload_failed, hint: t.preload_hint_connection });
      await shot(session, 'fault-panel-unreachable');
    });
  });

  test('a panel whose key is not the pinned one: '
      + 'the launcher refuses it and says to get the current launcher', BOUND, async () => {
    await withLauncher({
      prepare: (ctx) => rewriteEnv(ctx, { PANEL_TLS_PIN_SHA256: `sha256/${'0'.repeat(64)}` }),
    }, async (session, t) => {
      const shown = await preloadFailure(session);
      assert.deepEqual(shown,
        { message: t.preload_failed_identity, hint: t.preload_hint_identity });
      await shot(session, 'fault-pin-mismatch');
    });
  });

  test('a client key the panel does not accept: download the current launcher', BOUND, async () => {
    await withLauncher({
      prepare: (ctx) => rewriteEnv(ctx, { LAUNCHER_CLIENT_KEY: 'not-the-panels-key' }),
    }, async (session) => {
      // Its text is the panel's API text, with what to do in it: no hint below.
      const api = JSON.parse(readFileSync(
        join(import.meta.dirname, '..', '..', 'locales', 'pt-br.json'), 'utf8')).api;
      assert.deepEqual(await preloadFailure(session),
        { message: api.err_launcher_client_auth, hint: '' });
      await shot(session, 'fault-client-key');
    });
  });

  test('the update host is down: the install says so and what to do', BOUND, async () => {
    await withLauncher({
      client: false,
      configPatch: { update_server_url: 'http://127.0.0.1:9/' },
      prepare: (ctx) => rewriteEnv(ctx, { UPDATE_SERVER_URL: 'http://127.0.0.1:9/' }),
    }, async (session, t) => {
      await shell(session);
      const status = await waitFor(async () => {
        const s = await text(session, 'status-text');
        return s !== '' && s !== t.status_checking_connection ? s : '';
      }, { what: 'the main screen to settle', ...LONG });
      assert.equal(status, t.status_install_needed);
      await session.findElement(By.id('btn-main')).click();
      await waitFor(() => visible(session, 'installModal'), { what: 'the install dialog' });
      await session.findElement(By.id('btnConfirmInstall')).click();
      const seen = async () => [await text(session, 'status-text'), ...await toasts(session)];
      await waitFor(async () => (await seen())
        .some((m) => m.includes(t.error_update_host_unreachable)), { what: 'the message', ...LONG })
        .catch(async (e) => { throw new Error(`${e.message}: ${JSON.stringify(await seen())}`); });
      // The run stopped: the button offers to try again.
      await waitFor(async () => (await text(session, 'btn-main-text')) === t.btn_state_resume,
        { what: 'the button to offer a retry', ...LONG })
        .catch(async (e) => {
          throw new Error(`${e.message}: "${await text(session, 'btn-main-text')}", `
            + `"${await text(session, 'status-text')}"`);
        });
      await shot(session, 'fault-update-host-down');
    });
  });

  test('too little disk space: the install dialog says how much is free and needed, '
      + 'and installs nothing', BOUND, async () => {
    await withLauncher({ host: true, client: false, configPatch: { required_space_gb: 1000000 } },
        async (session, t, { install }) => {
      await shell(session);
      await waitFor(async () => (await text(session, 'btn-main-text')) === t.btn_state_install,
        { what: 'the install button', ...LONG });
      await session.findElement(By.id('btn-main')).click();
      await waitFor(() => visible(session, 'installModal'), { what: 'the install dialog' });
      const line = await waitFor(async () => text(session, 'installSpaceInfo'),
        { what: 'the disk line' });
      // "1000000.0 GB" stays on one line; the confirm cannot be pressed.
      assert.match(line, /1000000(\.\d+)?\u00a0GB/);
      assert.equal(await session.findElement(By.id('btnConfirmInstall')).isEnabled(), false);
      await session.findElement(By.id('btnConfirmInstall')).click().catch(() => {});
      assert.equal(await visible(session, 'installModal'), true);
      await shot(session, 'fault-disk-full');
      assert.equal(existsSync(join(install.game, 'element', 'version.sw')), false);
    });
  });

  test('no Wine for the Windows game: the message names the package and the setting', BOUND,
      async () => {
    await withLauncher({
      prepare: ({ install }) => {
        // A Windows program as the game, and no Wine where the launcher looks.
        writeFileSync(join(install.game, 'element', 'x64', 'ElementClient_64.exe'),
          Buffer.concat([Buffer.from('MZ'), Buffer.alloc(510)]));
        install.env.CORVANE_WINE = join(install.root, 'no-such-wine');
      },
    }, async (session, t) => {
      await shell(session);
      await waitFor(async () => (await text(session, 'btn-main-text')) === t.btn_state_play,
        { what: 'PLAY', ...LONG });
      await clickPlay(session);
      await waitFor(async () => (await toasts(session))
        .some((m) => m.includes(t.error_wine_missing)), { what: 'the message', ...LONG });
      await shot(session, 'fault-wine-missing');
    });
  });
});
