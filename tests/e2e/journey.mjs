// A player's whole journey through the real launcher window, for scripts/run on
// a machine without a display: start-up, the bonus pop-up, a first install from
// the update host, the server menu, sign-in, automatic login into a character
// (the fake game client starts), the quick bar, the settings, and the end of
// the game. Each step saves a screenshot; the report says what each step saw.
//
//   node journey.mjs <game folder> <output folder>
//
// The game folder holds the launcher and its launcher.env; the panel and the
// update host it names are running. Runs on the current DISPLAY (scripts/run
// gives it a virtual one) and ends everything it started, also on failure.
import { execFile } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { By, Key } from 'selenium-webdriver';

const [gameArg, outArg] = process.argv.slice(2);
if (!gameArg || !outArg) {
  console.error('usage: node journey.mjs <game folder> <output folder>');
  process.exit(2);
}
const game = resolve(gameArg);
const out = resolve(outArg);
mkdirSync(out, { recursive: true });
process.env.CORVANE_TEST_OUTPUT = out; // where lib.mjs saves screenshots
const {
  startDriver, openSession, waitFor, screenshot, pageCall, withTimeout, findWindows, js, text,
  visible, shot, processesOf,
} = await import('./lib.mjs');

const LIMIT_MS = 6 * 60 * 1000; // the whole journey, whatever the window does
const LONG = { timeout: 90000 };
const PLAYER = { user: 'ana', password: 'senha-da-ana', character: 'Aninha' };
const exec = promisify(execFile);

// The whole screen (the launcher, the game's window and the quick bar together).
async function screenShot(name) {
  const file = join(out, `${name}.png`);
  await exec('import', ['-window', 'root', file], { timeout: 15000 });
  return file;
}

const report = [];
async function step(title, run) {
  const started = Date.now();
  const entry = { title, seconds: 0, shots: [], note: '' };
  report.push(entry);
  try {
    const result = (await run()) || {};
    entry.shots = [].concat(result.shots || []);
    entry.note = result.note || '';
    entry.ok = true;
  } catch (e) {
    entry.ok = false;
    entry.note = `${e.name}: ${e.message}`;
    throw e;
  } finally {
    entry.seconds = (Date.now() - started) / 1000;
    console.log(`journey: ${entry.ok ? 'ok  ' : 'FAIL'} ${title} (${entry.seconds.toFixed(1)} s)`
      + `${entry.note ? ` - ${entry.note}` : ''}`);
  }
}

async function journey(session) {
  let texts = {};
  const label = () => text(session, 'btn-main-text');
  const openAccountMenu = () => js(session, `(document.getElementById('accMenu').hidden
    && document.getElementById('accTrigger').click(), true)`);
  const closeMenus = async () => {
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await visible(session, 'accMenu'))
      && !(await visible(session, 'serverListDropdown')),
      { what: 'the menus to close' });
  };

  await step('Start-up screen: the launcher checks the panel, itself and the game client',
      async () => {
    await waitFor(() => visible(session, 'preload-screen'),
      { what: 'the start-up screen', ...LONG });
    const shots = [await shot(session, '01-start-up')];
    await waitFor(() => js(session, `window.__bootstrapCompleteDone === true
      && document.getElementById('preload-screen').hidden`), { what: 'the main screen', ...LONG });
    texts = (await pageCall(session, 'window.backend.App.GetLauncherTexts()')).value;
    return { shots };
  });

  await step('Main screen: news, and the game client not installed yet', async () => {
    await waitFor(async () => (await label()) === texts.btn_state_install,
      { what: 'the install button', ...LONG });
    await waitFor(async () => (await text(session, 'ver-remote')) !== '',
      { what: 'the host\'s version', ...LONG });
    return { shots: [await shot(session, '02-main-install')],
      note: `host version ${await text(session, 'ver-remote')}` };
  });

  await step('Install dialog: where the client goes and the disk space', async () => {
    await session.findElement(By.id('btn-main')).click();
    await waitFor(() => visible(session, 'installModal'), { what: 'the install dialog' });
    await waitFor(async () => (await text(session, 'installSpaceInfo')) !== '',
      { what: 'the disk line' });
    const shots = [await shot(session, '03-install-dialog')];
    const note = await text(session, 'installSpaceInfo');
    await session.findElement(By.id('btnConfirmInstall')).click();
    return { shots, note };
  });

  await step('Installing: progress, speed and time left', async () => {
    const state = await waitFor(async () => {
      const now = await label();
      if (now === texts.btn_state_play) return 'done';
      const speed = await text(session, 'speed-text');
      return now === texts.btn_state_pause && /[1-9]/.test(speed) ? 'installing' : '';
    }, { what: 'the download', ...LONG });
    if (state === 'done') return { note: 'the install ended before a picture could be taken' };
    const shots = [await shot(session, '04-installing')];
    return { shots,
      note: `${await text(session, 'progress-percent')} at ${await text(session, 'speed-text')}: `
        + `${await text(session, 'status-text')}` };
  });

  await step('Bonus pop-up: the campaign, once the client is installed', async () => {
    await waitFor(async () => (await label()) === texts.btn_state_play,
      { what: 'PLAY', timeout: 240000 });
    const decided = await waitFor(
      () => js(session, `document.getElementById('bonusModal').dataset.decision || ''`),
      { what: 'the bonus decision', ...LONG });
    if (decided !== 'shown') return { note: `no campaign shown (${decided})` };
    await waitFor(() => visible(session, 'bonusModal'), { what: 'the bonus pop-up' });
    const shots = [await shot(session, '05-bonus')];
    await session.findElement(By.id('bonusCloseBtn')).click();
    await waitFor(async () => !(await visible(session, 'bonusModal')),
      { what: 'the pop-up to close' });
    return { shots, note: await text(session, 'bonusTitle') };
  });

  await step('Ready to play', async () => {
    return { shots: [await shot(session, '06-ready')],
      note: `installed version ${await text(session, 'ver-local')}` };
  });

  await step('Server menu: groups and pings; the first server chosen', async () => {
    await session.findElement(By.id('serverTrigger')).click();
    await waitFor(
      () => js(session, `document.querySelectorAll('#serverListDropdown .server-row').length > 0`),
      { what: 'the server menu' });
    const shots = [await shot(session, '07-server-menu')];
    const row = await session.findElement(By.css('#serverListDropdown .server-row'));
    await row.click();
    await waitFor(async () => !(await visible(session, 'serverListDropdown')),
      { what: 'the menu to close' });
    return { shots, note: await text(session, 'headerServerName') };
  });

  await step(`Sign-in as ${PLAYER.user}`, async () => {
    await openAccountMenu();
    await session.findElement(By.id('btnOpenLogin')).click();
    await waitFor(() => visible(session, 'loginModal'), { what: 'the sign-in dialog' });
    await session.findElement(By.id('loginUser')).sendKeys(PLAYER.user);
    await session.findElement(By.id('loginPass')).sendKeys(PLAYER.password);
    const shots = [await shot(session, '08-sign-in')];
    await session.findElement(By.id('loginPass')).sendKeys(Key.ENTER);
    await waitFor(async () => (await text(session, 'header-account-label')) === PLAYER.user,
      { what: 'the sign-in', ...LONG });
    return { shots };
  });

  await step('Account menu: the game accounts and their characters', async () => {
    await openAccountMenu();
    await waitFor(() => js(session, `document.querySelectorAll('#accMenu .acc-card').length > 0`),
      { what: 'the account cards', ...LONG });
    const cards = await js(session, `document.querySelectorAll('#accMenu .acc-card').length`);
    return { shots: [await shot(session, '09-account-menu')], note: `${cards} game accounts` };
  });

  await step(`Play: automatic login into ${PLAYER.character}`, async () => {
    await session.findElement(
      By.css(`#mainAccountContainer .char-slot[data-character="${PLAYER.character}"]`)).click();
    await openAccountMenu();
    await waitFor(() => js(session,
      `Boolean(document.querySelector('#mainAccountContainer .acc-card.online'))`),
    { what: 'the game client to run', ...LONG });
    // The game's window took the focus and the menu may have closed with it.
    await openAccountMenu();
    await waitFor(() => visible(session, 'accMenu'), { what: 'the account menu' });
    const shots = [await shot(session, '10-playing')];
    await closeMenus();
    return { shots };
  });

  await step('Quick bar: the running clients, beside the game', async () => {
    await waitFor(async () => (await findWindows('CW QuickBar')).length > 0,
      { what: 'the quick bar', ...LONG });
    await waitFor(async () => (await findWindows(PLAYER.character)).length > 0,
      { what: 'the game window', ...LONG });
    return { shots: [await screenShot('11-quick-bar')] };
  });

  await step('Settings: the game\'s video, audio and game options', async () => {
    await session.findElement(By.id('tool-settings')).click();
    await waitFor(() => visible(session, 'settingsModal'),
      { what: 'the settings dialog', ...LONG });
    const shots = [await shot(session, '12-settings')];
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await visible(session, 'settingsModal')),
      { what: 'the dialog to close' });
    return { shots };
  });

  await step('End the game from the account menu', async () => {
    await openAccountMenu();
    await waitFor(() => visible(session, 'btnKillAllSessions'), { what: 'the end-all button' });
    await session.findElement(By.id('btnKillAllSessions')).click();
    await openAccountMenu();
    await waitFor(() => js(session, `document.querySelectorAll('.acc-card.online').length === 0`),
      { what: 'every client to end', ...LONG });
    const shots = [await shot(session, '13-game-ended')];
    await closeMenus();
    const errors = await js(session, 'window.__pageErrors || []');
    if (errors.length) throw new Error(`the page reported errors: ${errors.join('; ')}`);
    return { shots };
  });
}

function writeReport(outcome) {
  const lines = [`Corvane Launcher: a player's journey (${outcome})`, ''];
  report.forEach((s, i) => {
    lines.push(`${String(i + 1).padStart(2)}. ${s.ok ? 'ok  ' : 'FAIL'} ${s.title} `
      + `(${s.seconds.toFixed(1)} s)`);
    if (s.note) lines.push(`      ${s.note}`);
    for (const f of s.shots) lines.push(`      ${f}`);
  });
  const text = `${lines.join('\n')}\n`;
  writeFileSync(join(out, 'report.txt'), text);
  return text;
}

const env = { ...process.env };
const driver = await startDriver({ env, cwd: game });
let session = null;
let outcome = 'completed';
let failed = false;
try {
  await withTimeout((async () => {
    session = await openSession(driver.url, join(game, 'corvane-launcher'));
    await journey(session);
  })(), LIMIT_MS, 'the journey');
} catch (e) {
  failed = true;
  outcome = `stopped: ${e.name}: ${e.message}`;
  if (session) await screenshot(session, 'failure').catch(() => {});
} finally {
  if (session) await withTimeout(session.quit(), 15000, 'the launcher to close').catch(() => {});
  driver.stop();
}
// The launcher ends its quick bar and leaves the games it did not end; after a
// failure, end whatever is left so that nothing outlives the journey.
const left = await waitFor(() => processesOf(game).length === 0,
  { timeout: 15000, what: 'the launcher\'s processes to end' })
  .then(() => [], () => processesOf(game));
for (const p of left) {
  try { process.kill(Number(p.split(' ')[0]), 'SIGKILL'); } catch { /* already gone */ }
}
if (left.length) {
  failed = true;
  outcome += `; left running and ended: ${left.join(', ')}`;
}
process.stdout.write(`\n${writeReport(outcome)}`);
process.exit(failed ? 1 : 0);
