// The launcher's window as a browser's app window (--shell=browser, the
// window Windows has), with Chromium on a display with a window manager: the
// page through the page server, what the server refuses, a second start,
// and the three ways the window ends.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Builder } from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';
import {
  launcherExe, makeInstall, startProgram, waitFor, withTimeout, findWindows, isMinimised,
  isViewable, minimise, pageCall, js, shot, sleep, processesOf, unusedPort,
} from './lib.mjs';

const LAUNCHER_TITLE = 'Launcher - Corvane World Duskmere';
const installs = [];
const running = [];
const sessions = [];
after(async () => {
  for (const s of sessions) await s.quit().catch(() => {});
  for (const p of running) p.proc.kill('SIGKILL');
  for (const i of installs) {
    for (const line of processesOf(i.root, { byCommandLine: true })) {
      try { process.kill(Number(line.split(' ')[0]), 'SIGKILL'); } catch { /* gone */ }
    }
    i.remove();
  }
});

// The machine's Chromium; running as root, it needs its sandbox off.
const flags = ['--disable-gpu', '--test-type', ...(process.getuid() === 0 ? ['--no-sandbox'] : [])];

function start(args = [], i = null) {
  const install = i || makeInstall(launcherExe);
  if (!i) installs.push(install);
  const env = { ...install.env, CORVANE_BROWSER_FLAGS: flags.join(' ') };
  const p = startProgram(install.binary, ['--shell=browser', ...args], { env, cwd: install.game });
  running.push(p);
  return { install, p };
}

// No launcher window is left from an earlier test.
const noWindow = () => waitFor(async () => (await findWindows(LAUNCHER_TITLE)).length === 0,
  { timeout: 20000, what: 'no launcher window' });

const launcherWindow = () =>
  waitFor(async () => (await findWindows(LAUNCHER_TITLE))[0],
    { timeout: 30000, what: 'the launcher window' });

// chromedriver on a free port; like WebKitWebDriver it cannot pick its own,
// so a port taken between our look and its start means another try.
async function startChromeDriver() {
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await unusedPort();
    const proc = spawn('chromedriver', [`--port=${port}`], { stdio: 'ignore' });
    running.push({ proc });
    let exited = false;
    proc.on('exit', () => { exited = true; });
    const url = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 200 && !exited; i++) {
      try {
        if ((await fetch(`${url}/status`)).ok && !exited) return url;
      } catch { /* not listening yet */ }
      await sleep(50);
    }
    proc.kill();
  }
  throw new Error('chromedriver did not start');
}

// A WebDriver session on the running browser, through the debugging port it
// wrote into its profile.
async function attach(install) {
  const portFile = join(install.game, 'corvane_data', 'browser', 'DevToolsActivePort');
  await waitFor(() => existsSync(portFile), { timeout: 30000, what: 'DevToolsActivePort' });
  const port = readFileSync(portFile, 'utf8').split('\n')[0].trim();
  const url = await startChromeDriver();
  const options = new chrome.Options().debuggerAddress(`127.0.0.1:${port}`);
  const session = await new Builder().forBrowser('chrome').setChromeOptions(options)
    .usingServer(url).build();
  sessions.push(session);
  return session;
}

test('the page runs in the browser window and only that window gets in', async () => {
  const { install, p } = start(['--automation']);
  await launcherWindow();
  const session = await attach(install);
  await waitFor(() => js(session, "document.readyState === 'complete' && !!window.runtime"),
    { timeout: 30000, what: 'the page loaded' });

  // The browser's frame is the window's: the page hides its own buttons.
  assert.equal(await js(session, 'window.runtime.SystemFrame'), true);
  assert.equal(await js(session, `Array.from(document.querySelectorAll('.window-controls'))
    .every((e) => getComputedStyle(e).display === 'none')`), true);
  assert.equal(await js(session, 'document.title'), LAUNCHER_TITLE);
  // A call of the bound object goes to the back end and its answer comes back.
  const texts = await pageCall(session, 'window.backend.App.GetLauncherTexts()');
  assert.equal(texts.error, undefined);
  assert.equal(typeof texts.value, 'object');
  // The preload screen shows its (expected) failure: no panel is configured.
  await waitFor(() => js(session, `!!document.querySelector('#preload-screen')
    && document.querySelector('#preload-screen').getClientRects().length > 0`),
  { what: 'the preload screen' });
  await shot(session, 'browser-window-preload');

  // Another client of the page's address gets nothing: no cookie, or the
  // used key again.
  const origin = new URL(await session.getCurrentUrl()).origin;
  for (const path of ['/index.html', '/__corvane/runtime.js', '/__corvane/events']) {
    assert.equal((await fetch(origin + path)).status, 403, path);
  }
  const posted = await fetch(`${origin}/__corvane/message`, {
    method: 'POST', headers: { Origin: origin }, body: '{"id":1,"kind":"ready"}',
  });
  assert.equal(posted.status, 403);

  // The page's quit closes the browser's window and ends the launcher.
  await js(session, '(window.runtime.Quit(), true)');
  assert.deepEqual(await withTimeout(p.exited, 20000, 'the quit'), { code: 0, signal: null });
  await noWindow();
});

test('a second start brings the window back; the player closing it ends the launcher', async () => {
  await noWindow();
  const { install, p } = start();
  const win = await launcherWindow();
  await waitFor(() => isViewable(win), { timeout: 20000, what: 'the window shown' });
  await waitFor(async () => {
    await minimise(win);
    return isMinimised(win);
  }, { timeout: 20000, interval: 200, what: 'minimised' });

  const second = start([], install);
  assert.deepEqual(await withTimeout(second.p.exited, 20000, 'second start'),
    { code: 0, signal: null });
  await waitFor(async () => !(await isMinimised(win)) && (await isViewable(win)),
    { timeout: 20000, what: 'the window restored' });

  // The player closes the window: the window manager asks the browser to
  // close it (Alt+F4, as its close button does).
  const close = spawn('xdotool', ['windowactivate', '--sync', String(win), 'key',
    '--clearmodifiers', 'alt+F4']);
  await new Promise((resolve) => close.on('exit', resolve));
  assert.deepEqual(await withTimeout(p.exited, 20000, 'the window closed'),
    { code: 0, signal: null });
});

test('a polite stop of the launcher closes its window', async () => {
  await noWindow();
  const { p } = start();
  const win = await launcherWindow();
  await waitFor(() => isViewable(win), { timeout: 20000, what: 'the window shown' });
  p.proc.kill('SIGTERM');
  assert.deepEqual(await withTimeout(p.exited, 20000, 'the polite stop'),
    { code: 0, signal: null });
  await noWindow();
});
