// The Windows launcher (corvane-launcher.exe, run by Wine) with its window as
// Windows has it: an app window of a browser over the launcher's page server,
// shown by this machine's Chromium. A player signs in against the reference
// panel, installs the game client from the update host and plays a character:
// the Windows stand-in game client starts signed in.
//
// Wine starts a program of this system (Chromium) without a Windows process
// to wait on, and the launcher takes a browser it cannot wait on for one that
// has ended. So the browser's process the launcher starts and follows is a
// Windows one, the stand-in client under a browser's name: it takes the
// browser's command line, keeps a window the launcher can close, and ends when
// it is closed. Chromium is then started with that same command line through
// wine-chromium, which gives it this system's paths for the Windows ones.
// Wine cannot see Chromium's windows through Win32: the window's own
// operations (minimise, bring to front) are not shown here; the page, its
// calls and its events are.
//
// Runs on a display with a Wine server up (the Windows stage of scripts/test),
// with CORVANE_LAUNCHER_EXE and CORVANE_FAKECLIENT_EXE naming the Windows builds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import {
  copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, renameSync,
  rmSync, writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { Builder, By, Key } from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';
import {
  launcherExe, fakeClientExe, startPanel, withoutBonus, makePanelInstall,
  startUpdateHost, startProgram, waitFor, withTimeout, pageCall, js, text, visible, shot,
  pageErrors, processesOf, unusedPort, sleep, screenshot,
} from './lib.mjs';

const execFileAsync = promisify(execFile);
const LONG = { timeout: 60000 };
const PLAYER = { user: 'ana', password: 'senha-da-ana', character: 'Aninha' };

// A folder of this system as the launcher under Wine names it: on the Z:
// drive, which is this system's root.
const windowsPath = (path) => `Z:${path.replaceAll('/', '\\')}`;
const browserScript = join(dirname(fileURLToPath(import.meta.url)), 'wine-chromium');
// Running as root, Chromium needs its sandbox off.
const browserFlags = ['--disable-gpu', '--test-type',
  ...(process.getuid() === 0 ? ['--no-sandbox'] : [])];

let dir;
let panel;
let host;
let install;
let launcher;
let launcherEnd = null;
let chromedriver;
let chromium;
let session;

// Everything still running from the game folder: Chromium names it on its
// command line, the Windows programs Wine runs name it as a Windows path.
function leftovers() {
  if (!install) return [];
  return [...processesOf(install.root, { byCommandLine: true }),
    ...processesOf(windowsPath(install.root), { byCommandLine: true })]
    .map((line) => Number(line.split(' ')[0]));
}

// chromedriver on a free port; it cannot pick its own, so a port taken
// between our look and its start means another try.
async function startChromeDriver() {
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await unusedPort();
    const proc = spawn('chromedriver', [`--port=${port}`], { stdio: 'ignore' });
    let exited = false;
    proc.on('exit', () => { exited = true; });
    const url = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 200 && !exited; i++) {
      try {
        if ((await fetch(`${url}/status`)).ok && !exited) return { url, proc };
      } catch { /* not listening yet */ }
      await sleep(50);
    }
    proc.kill();
  }
  throw new Error('chromedriver did not start');
}

// A WebDriver session on the browser the launcher started, through the
// debugging port it wrote into its profile.
async function attach() {
  const portFile = join(install.game, 'corvane_data', 'browser', 'DevToolsActivePort');
  await waitFor(() => existsSync(portFile) && readFileSync(portFile, 'utf8').includes('\n'),
    { timeout: 90000, interval: 200, what: 'the browser\'s DevToolsActivePort' });
  const port = readFileSync(portFile, 'utf8').split('\n')[0].trim();
  chromedriver = await startChromeDriver();
  const options = new chrome.Options().debuggerAddress(`127.0.0.1:${port}`);
  return new Builder().forBrowser('chrome').setChromeOptions(options)
    .usingServer(chromedriver.url).build();
}

// The stand-in clients started from `folder` so far, one line each in the
// fakeclient.log beside them (a line still being written is not one yet).
function started(folder) {
  const log = join(folder, 'fakeclient.log');
  if (!existsSync(log)) return [];
  return readFileSync(log, 'utf8').split('\n').flatMap((line) => {
    try {
      return [JSON.parse(line)];
    } catch {
      return [];
    }
  });
}

// Version 1 of the synthetic client on the update host, its game executable
// the Windows stand-in client. Without the client's placeholder DLLs: beside
// the game they would be loaded in place of Wine's own (Wine's user32 needs a
// zlib1.dll), and the game would not start.
async function publishForWine(folder, hostDir) {
  const client = join(folder, 'client-v1');
  const tool = (name, args) => execFileAsync(process.env[`CORVANE_${name}_EXE`], args,
    { timeout: 60000 });
  await tool('SYNTHCLIENT', ['client', client, '--version', '1', '--files', '60', '--mib', '12',
    '--game-exe', fakeClientExe]);
  for (const file of readdirSync(join(client, 'x64')).filter((f) => f.endsWith('.dll'))) {
    rmSync(join(client, 'x64', file));
  }
  await tool('PUBLISH', [client, hostDir, '--version', '1']);
  await tool('SYNTHCLIENT', ['serverlist', join(hostDir, 'serverlist.txt'), '--version', '1',
    '--zip']);
}

const openAccountMenu = () => js(session, `(document.getElementById('accMenu').hidden
  && document.getElementById('accTrigger').click(), true)`);

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'corvane-wine-window-'));
  const hostDir = join(dir, 'host');
  mkdirSync(hostDir);
  await publishForWine(dir, hostDir);
  host = await startUpdateHost(hostDir);
  panel = await startPanel(dir, [], { update_server_url: host.url });
  await withoutBonus(panel);
  // The bonus campaign's request answers late: the preload screen stays up
  // long enough to be seen however slowly Wine and the browser start.
  await panel.control('delay /api/launcher/bonuses 4000');
  install = makePanelInstall(panel, launcherExe, { updateURL: host.url, client: false });
  renameSync(install.binary, `${install.binary}.exe`);
  install.binary = `${install.binary}.exe`;
});

after(async () => {
  if (session) await withTimeout(session.quit(), 10000, 'the session to end').catch(() => {});
  chromedriver?.proc.kill();
  chromium?.kill();
  if (launcher) launcher.proc.kill('SIGKILL');
  for (const pid of leftovers()) {
    try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
  }
  host?.stop();
  panel?.stop();
  install?.remove();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

test('the Windows launcher\'s page in Chromium: sign-in, a first install, a character played',
    { timeout: 240000 }, async () => {
  try {
    await journey();
  } catch (e) {
    if (session) await screenshot(session, 'wine-window-failure').catch(() => {});
    // A launcher that is gone explains whatever the page then failed to do.
    if (launcherEnd) e.message += ` (the launcher had ended: ${JSON.stringify(launcherEnd)})`;
    throw e;
  }
});

async function journey() {
  // The browser's process: the stand-in client, alone in a folder of its own,
  // ending by itself at the latest when the test's time is up.
  const browserDir = join(install.root, 'browser');
  mkdirSync(browserDir);
  copyFileSync(fakeClientExe, join(browserDir, 'msedge.exe'));
  writeFileSync(join(browserDir, 'fakeclient.ini'), 'exit_after_ms=240000\n');
  launcher = startProgram('wine', [install.binary, '--automation'], {
    env: {
      ...install.env,
      CORVANE_BROWSER: windowsPath(join(browserDir, 'msedge.exe')),
      CORVANE_BROWSER_FLAGS: browserFlags.join(' '),
    },
    cwd: install.game,
  });
  launcher.exited.then((end) => { launcherEnd = end; });
  const browser = await waitFor(() => started(browserDir)[0],
    { what: 'the launcher to start its browser', timeout: 90000, interval: 200 });
  assert.ok(browser.args.some((a) => a.startsWith('--app=file:///Z:/')));
  chromium = spawn(browserScript, browser.args, { stdio: 'ignore' });
  session = await withTimeout(attach(), 120000, 'the browser window');

  // The page came from the Windows launcher's page server; its bound object
  // answers through it.
  await waitFor(() => js(session, "document.readyState === 'complete' && !!window.runtime"),
    { what: 'the page loaded', ...LONG });
  assert.equal(await js(session, 'window.runtime.SystemFrame'), true);
  await waitFor(() => visible(session, 'preload-screen'), { what: 'the preload screen' });
  await shot(session, 'wine-window-preload');
  await panel.control('delay /api/launcher/bonuses 0');
  await waitFor(() => js(session, `window.__bootstrapCompleteDone === true
    && document.getElementById('preload-screen').hidden`), { what: 'the main screen', ...LONG });
  const texts = (await pageCall(session, 'window.backend.App.GetLauncherTexts()')).value;
  const label = () => text(session, 'btn-main-text');

  // The main screen of a first start: nothing installed, the host's version 1.
  await waitFor(async () => (await label()) === texts.btn_state_install,
    { what: 'the install button', ...LONG });
  await waitFor(async () => (await text(session, 'ver-remote')) === '1',
    { what: 'the host\'s version', ...LONG });
  await shot(session, 'wine-window-main');

  // Sign-in through the dialog.
  await openAccountMenu();
  await session.findElement(By.id('btnOpenLogin')).click();
  await waitFor(() => visible(session, 'loginModal'), { what: 'the sign-in dialog' });
  await session.findElement(By.id('loginUser')).sendKeys(PLAYER.user);
  await session.findElement(By.id('loginPass')).sendKeys(PLAYER.password);
  await shot(session, 'wine-window-sign-in');
  await session.findElement(By.id('loginPass')).sendKeys(Key.ENTER);
  await waitFor(async () => (await text(session, 'header-account-label')) === PLAYER.user,
    { what: 'the sign-in', ...LONG });

  // The first install, from the update host into the Windows game folder.
  await js(session, `(document.getElementById('btn-main').click(), true)`);
  await waitFor(() => visible(session, 'installModal'), { what: 'the install dialog' });
  assert.equal(await text(session, 'installPathDisplay'),
    `${windowsPath(install.game)}\\element`);
  await session.findElement(By.id('btnConfirmInstall')).click();
  await waitFor(async () => (await label()) === texts.btn_state_play,
    { what: 'PLAY after the install', timeout: 120000 });
  assert.equal(await text(session, 'ver-local'), '1');
  const x64 = join(install.game, 'element', 'x64');
  assert.ok(readFileSync(join(x64, 'ElementClient_64.exe'))
    .equals(readFileSync(join(dir, 'client-v1', 'x64', 'ElementClient_64.exe'))));
  // However the test ends, the client ends by itself soon after.
  writeFileSync(join(x64, 'fakeclient.ini'), 'exit_after_ms=120000\n');
  await shot(session, 'wine-window-ready');

  // A server from the installed list, then the character's play: the Windows
  // client starts signed in to the account with the character.
  await session.findElement(By.id('serverTrigger')).click();
  await waitFor(() => js(session,
    `document.querySelectorAll('#serverListDropdown .server-row').length > 0`),
  { what: 'the server menu' });
  await session.findElement(By.css('#serverListDropdown .server-row')).click();
  await waitFor(async () => !(await visible(session, 'serverListDropdown')),
    { what: 'the server menu to close' });
  await openAccountMenu();
  await waitFor(() => visible(session, 'view-logged-in'), { what: 'the signed-in view', ...LONG });
  await session.findElement(By.css(
    `#mainAccountContainer .char-slot[data-character="${PLAYER.character}"]`)).click();
  const game = await waitFor(() => started(x64)[0], { what: 'the game client', ...LONG });
  assert.equal(game.args[1], `user:${PLAYER.user}`);
  // The one-time token stays out of the test's output.
  assert.ok(/^\w+:./.test(game.args[2]), 'the client was given no token');
  assert.equal(game.args[3], `role:${PLAYER.character}`);
  await openAccountMenu();
  await waitFor(() => js(session,
    `Boolean(document.querySelector('#mainAccountContainer .acc-card.online'))`),
  { what: 'the account online', ...LONG });

  // The launcher follows the Windows process and ends it.
  await openAccountMenu();
  await session.findElement(By.id('btnKillAllSessions')).click();
  await openAccountMenu();
  await waitFor(() => js(session, `document.querySelectorAll('.acc-card.online').length === 0`),
    { what: 'the game client ended', ...LONG });
  assert.deepEqual(await pageErrors(session), []);

  // The page's quit ends the launcher.
  await js(session, '(window.runtime.Quit(), true)');
  assert.deepEqual(await withTimeout(launcher.exited, 30000, 'the quit'),
    { code: 0, signal: null });
}
