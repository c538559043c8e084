// The main screen in the real window, against the reference panel, a real
// update host with the synthetic client and the fake game client: a first
// install from an empty folder with its dialog, progress, pause and resume;
// PLAY; the server menu; updates blocked while a game runs; verification; and
// an update to the next version. Screenshots of each state go to the test output.
import { test, before, after, describe } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';
import {
  startDriver, openSession, waitFor, startPanel, withoutBonus, makePanelInstall, pageCall,
  withTimeout, publishClient, startUpdateHost,
  js, visible, shot,
  toasts, pageErrors,
} from './lib.mjs';

const LONG = { timeout: 60000 };
const BOUND = { timeout: 180000 };

const text = (session, id) => js(session, `document.getElementById('${id}').textContent`);

describe('the main screen from an empty folder to an update', { timeout: 600000 }, () => {
  let dir;
  let panel;
  let host;
  let hostDir;
  let install;
  let driver;
  let session;
  let texts;

  async function startWindow() {
    driver = await startDriver({ env: install.env, cwd: install.game });
    session = await openSession(driver.url, install.binary);
    await waitFor(() => js(session, `window.__bootstrapCompleteDone === true
      && document.getElementById('preload-screen').hidden`),
    { what: 'the boot and the shell', ...LONG });
    texts = (await pageCall(session, 'window.backend.App.GetLauncherTexts()')).value;
  }

  async function stopWindow() {
    if (session) assert.deepEqual(await pageErrors(session), []);
    await withTimeout(session.quit(), 10000, 'the session to end').catch(() => {});
    driver.stop();
    session = null;
  }

  const label = async () => {
    lastLabel = await text(session, 'btn-main-text');
    return lastLabel;
  };
  const waitForLabel = (key, what, timeout = LONG.timeout) =>
    waitFor(async () => (await label()) === texts[key], { what, timeout }).catch((e) => {
    throw new Error(`${e.message} (the button says "${lastLabel}")`);
  });
  let lastLabel = '';

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'corvane-main-'));
    hostDir = join(dir, 'host');
    mkdirSync(hostDir);
    await publishClient(dir, hostDir, 1, 1);
    // The full package comes slowly enough to be watched and paused on a loaded
    // machine (about 24 s for its 12 MiB).
    host = await startUpdateHost(hostDir,
      [['/full_v1.vpak', 512 * 1024], ['/update_v2.vpak', 96 * 1024]]);
    panel = await startPanel(dir, [], { update_server_url: host.url });
    await withoutBonus(panel);
    install = makePanelInstall(panel, undefined, { updateURL: host.url, client: false });
    await startWindow();
  });

  after(async () => {
    if (session) await stopWindow().catch(() => {});
    host?.stop();
    panel?.stop();
    install?.remove();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test('first start: install with the disk line, progress with speed and time, pause, resume, PLAY',
      BOUND, async () => {
    await waitForLabel('btn_state_install', 'the install button');
    await waitFor(async () => (await text(session, 'ver-remote')) === '1',
      { what: 'the host\'s version', ...LONG });
    assert.equal(await text(session, 'ver-local'), '0');
    // Nothing installed: nothing to verify, set up or patch by hand.
    assert.deepEqual(await js(session, `['tool-verify', 'tool-settings', 'tool-manual', 'tool-auto']
      .map((id) => document.getElementById(id).disabled)`), [true, true, true, false]);
    await shot(session, 'main-install');

    await session.findElement(By.id('btn-main')).click();
    await waitFor(() => visible(session, 'installModal'), { what: 'the install dialog' });
    assert.equal(await text(session, 'installPathDisplay'), join(install.game, 'element'));
    await waitFor(async () => (await text(session, 'installSpaceInfo')).trim() !== '',
      { what: 'the disk line' });
    await shot(session, 'install-dialog');
    // A double click on the confirm starts one run: the second click finds
    // the confirm held while its disk check runs.
    await js(session, `(() => {
      window.__updateStarts = 0;
      window.runtime.EventsOn('launcher-start-update', () => { window.__updateStarts += 1; });
      return true;
    })()`);
    await js(session, `(() => {
      const confirm = document.getElementById('btnConfirmInstall');
      confirm.click();
      confirm.click();
      return true;
    })()`);

    await waitForLabel('btn_state_pause', 'the download');
    assert.equal(await js(session, 'window.__updateStarts'), 1);
    await waitFor(async () => /\d/.test(await text(session, 'speed-text'))
      && (await text(session, 'speed-text')) !== '0 KB/s'
      && (await text(session, 'eta-text')) !== '00:00:00',
      { what: 'speed and time left', ...LONG });
    assert.equal(await visible(session, 'tech-details-container'), true);
    assert.equal(await js(session, `document.getElementById('headerCloseBtn').disabled`), true);
    await shot(session, 'main-downloading');

    // Pause and resume through the button's own click: on a loaded display a
    // pointer click during the download's repaints was sometimes not delivered.
    // The pause keeps the bars where they were, and the button stays held
    // until the pause is answered, whatever progress is still on its way.
    const atPause = await js(session, `(() => {
      const bars = () => ['bar-file', 'bar-total']
        .map((id) => document.getElementById(id).style.width);
      const label = document.getElementById('btn-main-text');
      window.__labels = [];
      new MutationObserver(() => window.__labels.push(label.textContent))
        .observe(label, { childList: true, characterData: true, subtree: true });
      const before = bars();
      document.getElementById('btn-main').click();
      return { before, after: bars(), held: document.getElementById('btn-main').disabled };
    })()`);
    assert.notEqual(atPause.before[1], '0%');
    assert.deepEqual(atPause.after, atPause.before);
    assert.equal(atPause.held, true);
    await waitForLabel('btn_state_resume', 'the pause');
    assert.match(await text(session, 'status-text'), /paus/i);
    assert.deepEqual(await js(session, `['bar-file', 'bar-total']
      .map((id) => document.getElementById(id).style.width)`), atPause.before);
    assert.equal((await js(session, 'window.__labels')).includes(texts.btn_state_pause), false);
    await shot(session, 'main-paused');

    await js(session, `(document.getElementById('btn-main').click(), true)`);
    await waitForLabel('btn_state_pause', 'the download to go on');

    // A language switch in the middle of the run changes its texts and nothing else.
    const runLook = () => js(session, `(() => {
      const b = document.getElementById('btn-main');
      return {
        enabled: !b.disabled, pause: b.classList.contains('is-pause'),
        idle: document.getElementById('updateProgressWrap').classList.contains('is-idle'),
        details: !document.getElementById('tech-details-container').hidden,
        locked: ['tool-verify', 'tool-settings', 'tool-auto', 'tool-manual', 'headerCloseBtn']
          .every((id) => document.getElementById(id).disabled),
      };
    })()`);
    const look = await runLook();
    assert.deepEqual(look,
      { enabled: true, pause: true, idle: false, details: true, locked: true });
    const switchTo = (code) => js(session, `(() => {
      document.getElementById('langTrigger').click();
      document.querySelector('#langMenu [data-lang="${code}"]').click();
      return true;
    })()`);
    await switchTo('en-us');
    await waitFor(async () => (await label()) === 'PAUSE',
      { what: 'the English label', ...LONG });
    assert.deepEqual(await runLook(), look);
    assert.notEqual(await text(session, 'status-text'), 'Checking connection...');
    await switchTo('pt-br');
    await waitForLabel('btn_state_pause', 'the Portuguese label');

    await waitForLabel('btn_state_play', 'the install to end on PLAY', 120000);
    assert.equal(await text(session, 'ver-local'), '1');
    assert.equal(await js(session, `document.getElementById('headerCloseBtn').disabled`), false);
    await shot(session, 'main-play');
  });

  test('the server menu lists the host\'s groups; a choice is saved in currentserver.ini', BOUND,
      async () => {
    await session.findElement(By.id('serverTrigger')).click();
    await waitFor(() => visible(session, 'serverListDropdown'), { what: 'the server menu' });
    const groups = await js(session,
      `Array.from(document.querySelectorAll('#serverListDropdown .server-group'))
        .map((g) => g.textContent)`);
    assert.deepEqual(groups, ['Corvane', 'PvP', '亚洲']);
    await shot(session, 'server-menu');
    await session.findElement(
      By.css('#serverListDropdown .server-row[data-line^="Ashfall"]')).click();
    await waitFor(async () => (await text(session, 'headerServerName')).includes('Ashfall'),
      { what: 'the choice' });
    const ini = join(install.game, 'element', 'userdata', 'currentserver.ini');
    await waitFor(() => existsSync(ini) && readFileSync(ini, 'latin1').includes('Ashfall'),
      { what: 'currentserver.ini' });
  });

  test('PLAY on a server that did not answer asks once, then starts the game on it; '
      + 'the tools lock while it runs', BOUND, async () => {
    await waitFor(async () => (await text(session, 'headerPingText')) === '· Off',
      { what: 'Ashfall\'s ping', ...LONG });
    await session.findElement(By.id('btn-main')).click();
    await waitFor(() => visible(session, 'serverOffModal'), { what: 'the question' });
    assert.match(await text(session, 'serverOffDesc'), /Ashfall/);
    assert.equal(await text(session, 'btnServerOffPlay'), texts.btn_play_anyway);
    await shot(session, 'server-off');
    await session.findElement(By.id('btnServerOffPlay')).click();
    await waitFor(async () => (await toasts(session, 'success'))
      .some((t) => t.includes(texts.status_game_started)), { what: 'the game to start', ...LONG });
    const log = join(install.game, 'element', 'x64', 'fakeclient.log');
    await waitFor(() => existsSync(log) && readFileSync(log, 'utf8').includes('area:Ashfall'),
      { what: 'the fake client' });
    await waitFor(() => js(session, `document.getElementById('tool-verify').disabled`),
      { what: 'the tools locked' });
    // While the game runs the page reads the status once per change of the
    // running clients and pings on its own schedule: over ten quiet seconds
    // that is next to nothing (a loop once made it hundreds a second).
    const before = await js(session, 'window.__launcherCallCounts()');
    await new Promise((resolve) => { setTimeout(resolve, 10000); });
    const after = await js(session, 'window.__launcherCallCounts()');
    const made = (name) => (after[name] ?? 0) - (before[name] ?? 0);
    assert.ok(made('CheckSystemStatus') <= 2, JSON.stringify({ before, after }));
    assert.ok(made('PingServer') <= 10, JSON.stringify({ before, after }));
    await pageCall(session, `window.backend.App.KillAllGameSessions()`);
    await waitFor(
      async () => !(await js(session, `document.getElementById('tool-verify').disabled`)),
      { what: 'the tools unlocked', ...LONG });
  });

  test('verification shows its progress and ends on PLAY', BOUND, async () => {
    await session.findElement(By.id('tool-verify')).click();
    await waitFor(() => visible(session, 'maintenanceConfirmModal'), { what: 'the confirmation' });
    assert.equal(await text(session, 'maintenanceTitle'), texts.modal_verify_title);
    await shot(session, 'verify-confirm');
    await session.findElement(By.id('btnConfirmMaintenance')).click();
    await waitFor(async () => (await toasts(session, 'info'))
      .some((t) => t.includes(texts.notify_integrity)), { what: 'the verification to start' });
    await waitForLabel('btn_state_play', 'the verification to end');
  });

  test('an update to the next version: "update", paused, blocked while a game runs, '
      + 'resumed to PLAY on version 2', BOUND, async () => {
    await stopWindow();
    await publishClient(dir, hostDir, 2, 2);
    await startWindow();
    await waitForLabel('btn_state_update', 'the update button');
    await waitFor(async () => (await text(session, 'ver-remote')) === '2',
      { what: 'the host\'s version', ...LONG });
    await shot(session, 'main-update');

    await session.findElement(By.id('btn-main')).click();
    await waitFor(() => visible(session, 'maintenanceConfirmModal'), { what: 'the confirmation' });
    await session.findElement(By.id('btnConfirmMaintenance')).click();
    await waitForLabel('btn_state_pause', 'the download');
    await js(session, `(document.getElementById('btn-main').click(), true)`);
    await waitForLabel('btn_state_resume', 'the pause');

    // A game started meanwhile: resuming is refused with the text, and nothing starts.
    await pageCall(session, `window.backend.App.AuthLogin('ana', 'senha-da-ana', false, '')`);
    await pageCall(session,
      `window.backend.App.RequestAutoLogin('ana', 'Duskmere\\t127.0.0.1:29000', 'Aninha')`);
    await waitFor(() => js(session, `document.getElementById('tool-auto').disabled`),
      { what: 'the tools locked', ...LONG });
    // The fake client's window may lie over the launcher's on the virtual
    // display: the click goes to the button itself.
    await js(session, `(document.getElementById('btn-main').click(), true)`);
    await waitFor(async () => (await toasts(session, 'warning'))
      .some((t) => t.includes(texts.msg_updates_blocked_game_running)),
    { what: 'the blocked text' });
    await shot(session, 'main-update-blocked');
    assert.equal(await text(session, 'ver-local'), '1');
    await pageCall(session, `window.backend.App.KillAllGameSessions()`);
    await waitFor(async () => !(await js(session, `document.getElementById('tool-auto').disabled`)),
      { what: 'the tools unlocked', ...LONG });

    // Resumed, the update ends on PLAY.
    await js(session, `(document.getElementById('btn-main').click(), true)`);
    await waitForLabel('btn_state_play', 'the update to end on PLAY', 120000);
    assert.equal(await text(session, 'ver-local'), '2');
  });
});
