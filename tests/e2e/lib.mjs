// Helpers for the real-window tests: a private copy of the launcher in a game
// folder of its own, WebDriver sessions, X11 window queries, screenshots.
//
// The sessions drive the launcher's window as Linux shows it (WebKitGTK,
// through WebKitWebDriver) or, with CORVANE_E2E_SHELL=browser, as Windows
// does: the browser window (--shell=browser), Chromium through chromedriver,
// attached to the browser the launcher started. The same tests then show each
// page behaviour on both shells.
import { spawn, execFile } from 'node:child_process';
import {
  mkdtempSync, mkdirSync, copyFileSync, readdirSync, readFileSync, readlinkSync,
  writeFileSync, rmSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { Builder, By } from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';

const execFileAsync = promisify(execFile);
// Every X11 helper is bounded: xwininfo and friends wait for a mouse click when
// they are given no usable window, which would stall a test run forever.
const exec = (cmd, args) => execFileAsync(cmd, args, { timeout: 5000 });
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const launcherExe = process.env.CORVANE_LAUNCHER_EXE;
export const browserShell = process.env.CORVANE_E2E_SHELL === 'browser';
// The machine's Chromium; running as root, it needs its sandbox off.
export const chromiumFlags = ['--disable-gpu', '--test-type',
  ...(process.getuid() === 0 ? ['--no-sandbox'] : [])];
export const shellHostExe = process.env.CORVANE_SHELL_HOST_EXE;
export const outputDir = process.env.CORVANE_TEST_OUTPUT || join(tmpdir(), 'corvane-test-output');
mkdirSync(outputDir, { recursive: true });

// A game folder holding a copy of `exe`, and a private runtime folder so that the
// single-instance lock of one test never meets another's.
export function makeInstall(exe, name = 'corvane-launcher') {
  const root = mkdtempSync(join(tmpdir(), 'corvane-e2e-'));
  const game = join(root, 'game');
  const runtimeDir = join(root, 'run');
  mkdirSync(game, { recursive: true });
  mkdirSync(runtimeDir, { mode: 0o700 });
  const binary = join(game, name);
  copyFileSync(exe, binary);
  return {
    root, game, runtimeDir, binary,
    env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir },
    remove: () => rmSync(root, { recursive: true, force: true }),
  };
}

// Starts the driver of the shell under test; the program it drives inherits
// `env` and `cwd`. Neither WebKitWebDriver nor chromedriver can be asked to
// pick its own port, so a port that another program took between our look and
// its start makes it exit: then it starts again on another.
const drivenPrograms = new Map(); // driver address → { env, cwd }
export async function startDriver({ env, cwd }) {
  const program = browserShell ? 'chromedriver' : 'WebKitWebDriver';
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await unusedPort();
    const proc = spawn(program, [`--port=${port}`],
      { env, cwd, stdio: ['ignore', 'ignore', browserShell ? 'ignore' : 'inherit'] });
    let exited = false;
    proc.on('exit', () => { exited = true; });
    const url = `http://127.0.0.1:${port}`;
    for (let i = 0; i < 200 && !exited; i++) {
      try {
        const r = await fetch(`${url}/status`);
        if (r.ok && !exited) {
          drivenPrograms.set(url, { env, cwd });
          return { url, stop: () => proc.kill() };
        }
      } catch { /* not listening yet */ }
      await sleep(50);
    }
    proc.kill();
  }
  throw new Error(`${program} did not start`);
}

// A port nothing listens on at this moment (the caller must cope with losing it).
export function unusedPort() {
  return new Promise((resolve, reject) => {
    const srv = createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// A WebDriver session on `binary` started with --automation. Its quit() ends
// the launcher, as closing the window would.
export async function openSession(driverUrl, binary, args = []) {
  if (browserShell) return openBrowserSession(driverUrl, binary, args);
  return new Builder()
    .usingServer(driverUrl)
    .withCapabilities({
      browserName: 'corvane-launcher',
      'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
    })
    .build();
}

// The launcher started with the browser window; the session attaches to the
// browser through the debugging port it wrote into its profile.
async function openBrowserSession(driverUrl, binary, args) {
  const { env, cwd } = drivenPrograms.get(driverUrl);
  const portFile = join(dirname(binary), 'corvane_data', 'browser', 'DevToolsActivePort');
  rmSync(portFile, { force: true }); // an earlier launcher's, in the same folder
  const launcher = startProgram(binary, ['--shell=browser', '--automation', ...args],
    { env: { ...env, CORVANE_BROWSER_FLAGS: chromiumFlags.join(' ') }, cwd });
  const port = await waitFor(() => {
    try {
      return readFileSync(portFile, 'utf8').split('\n')[0].trim();
    } catch {
      return ''; // not written yet
    }
  }, { timeout: 60000, what: 'the browser\'s debugging port' });
  const session = await new Builder().forBrowser('chrome').usingServer(driverUrl)
    .setChromeOptions(new chrome.Options().debuggerAddress(`127.0.0.1:${port}`)).build();
  const detach = session.quit.bind(session);
  session.quit = async () => {
    await detach().catch(() => {});
    launcher.proc.kill('SIGTERM'); // the launcher's polite stop closes the browser
    await withTimeout(launcher.exited, 30000, 'the launcher\'s end').catch(() => {
      launcher.proc.kill('SIGKILL');
    });
  };
  return session;
}

// Runs an async page expression and returns its value, or {error} when it rejects.
export async function pageCall(session, expression) {
  return session.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    Promise.resolve().then(() => ${expression})
      .then((value) => done({ value }), (e) => done({ error: String(e && e.message || e) }));`);
}

export async function waitFor(check, { timeout = 10000, interval = 50, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  for (;;) {
    const v = await check();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(interval);
  }
}

// The browser window's screenshots lie beside the web view's, named apart.
export async function screenshot(session, name) {
  const file = join(outputDir, browserShell ? `${name}.browser.png` : `${name}.png`);
  writeFileSync(file, Buffer.from(await session.takeScreenshot(), 'base64'));
  return file;
}

// --- the page, through a session --------------------------------------------------

export const js = (session, expr) => session.executeScript(`return ${expr}`);
// The element's text, trimmed.
export const text = (session, id) => js(session,
  `document.getElementById('${id}').textContent.trim()`);
export const visible = (session, id) => js(session,
  `(() => { const e = document.getElementById('${id}');
  return Boolean(e) && !e.closest('[hidden]') && e.getClientRects().length > 0; })()`);

// The texts of the toasts shown (of one kind: 'error', 'success', ...), trimmed.
export const toasts = (session, kind = '') => js(session,
  `Array.from(document.querySelectorAll('.iziToast${kind ? `.corvane-${kind}` : ''}'))`
  + '.map((t) => t.textContent.trim())');
// Closes every toast and waits until they are gone.
export async function clearToasts(session) {
  await js(session, `(() => { document.querySelectorAll('.iziToast').forEach((t) =>
    window.iziToast.hide({ transitionOut: 'fadeOut' }, t)); return true; })()`);
  await waitFor(async () => (await toasts(session)).length === 0, { what: 'the toasts to go' });
}
// The errors the page caught.
export const pageErrors = (session) => js(session, 'window.__pageErrors || []');

// Waits for the page's finite animations (dialogs, menus, toasts) to end. The
// progress bars' width transitions and endless animations do not count.
export async function settle(session) {
  await waitFor(() => js(session, `document.getAnimations().every((a) =>
    a.playState !== 'running' || a.effect.getComputedTiming().iterations === Infinity
    || (typeof CSSTransition === 'function' && a instanceof CSSTransition
      && a.transitionProperty === 'width'))`),
  { what: 'the animations' });
}

// Two painted frames: the window paints slowly on a loaded machine, and a
// screenshot shows the last frame painted, not the page's state.
export const painted = (session) => session.executeAsyncScript(
  `const done = arguments[arguments.length - 1];
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);

// A screenshot of the page as the player sees it: its animations have ended,
// its fonts are loaded and the result is painted. A frame first: an element
// shown a moment ago has its opening animation only once the page has been
// styled again.
export async function shot(session, name) {
  await painted(session);
  await settle(session);
  // Faces are loaded when text first needs them (the Chinese face for a
  // server name, say): the picture waits for them rather than show boxes.
  await session.executeAsyncScript(`const done = arguments[arguments.length - 1];
    document.fonts.ready.then(() => done(true), () => done(false));`);
  await painted(session);
  return screenshot(session, name);
}

// --- X11, through xdotool and xprop -----------------------------------------------

export async function findWindows(title) {
  try {
    const { stdout } = await exec('xdotool', ['search', '--name', `^${title}$`]);
    return stdout.split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export async function windowGeometry(id) {
  const { stdout } = await exec('xdotool', ['getwindowgeometry', '--shell', id]);
  return Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('='))
    .map(([k, v]) => [k, Number(v)]));
}

export async function isViewable(id) {
  if (!id) throw new Error('isViewable: no window id');
  const { stdout } = await exec('xwininfo', ['-id', id]);
  return /Map State: IsViewable/.test(stdout);
}

export async function isMinimised(id) {
  const { stdout } = await exec('xprop', ['-id', id, '_NET_WM_STATE']);
  return stdout.includes('_NET_WM_STATE_HIDDEN');
}

export async function minimise(id) {
  await exec('xdotool', ['windowminimize', id]);
}

// The processes that run a program from `dir` ("<pid> <program or command
// line>"), and with byCommandLine also those that name it on their command line.
export function processesOf(dir, { byCommandLine = false } = {}) {
  const found = [];
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`);
      if (exe.startsWith(`${dir}/`)) {
        found.push(`${pid} ${exe}`);
      } else if (byCommandLine) {
        const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8').replaceAll('\0', ' ');
        if (cmdline.includes(dir)) found.push(`${pid} ${cmdline}`);
      }
    } catch { /* gone, or not ours to read */ }
  }
  return found;
}

// Starts a program directly (no WebDriver); resolves `exited` with its exit code.
export function startProgram(binary, args, { env, cwd }) {
  const proc = spawn(binary, args, { env, cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  proc.stdout.on('data', () => {});
  const exited = new Promise((resolve) =>
    proc.on('exit', (code, signal) => resolve({ code, signal })));
  return { proc, exited, stderr: () => stderr };
}

export async function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, limit]);
  } finally {
    clearTimeout(timer);
  }
}

// --- the reference panel and a launcher that uses it ------------------------------

export const devpanelExe = process.env.CORVANE_DEVPANEL_EXE;
export const fakeClientExe = process.env.CORVANE_FAKECLIENT_EXE;
export const fixturesDir = process.env.CORVANE_FIXTURES;

// The reference panel on a free port with the shared fixture, driven through its
// standard input (control(line) resolves with the panel's answer).
// configPatch replaces keys of the fixture's launcher configuration (for
// example the update host's address, which the panel's answer decides).
export async function startPanel(dir, extraArgs = [], configPatch = null) {
  let fixture = join(fixturesDir, 'devpanel.json');
  if (configPatch) {
    const data = JSON.parse(readFileSync(fixture, 'utf8'));
    data.config = { ...data.config, ...configPatch };
    fixture = join(dir, 'devpanel-fixture.json');
    writeFileSync(fixture, JSON.stringify(data));
  }
  const keyFile = join(dir, 'client-key');
  const caFile = join(dir, 'panel-ca.pem');
  const clientKey = 'e2e-client-key-0123456789abcdef';
  writeFileSync(keyFile, clientKey);
  const proc = spawn(devpanelExe, ['--port', '0', '--fixture', fixture,
    '--client-key-file', keyFile, '--ca-file', caFile, '--control-stdin', ...extraArgs],
  { stdio: ['pipe', 'pipe', 'inherit'] });
  let out = '';
  const waiters = [];
  proc.stdout.on('data', (chunk) => {
    out += chunk;
    for (const w of [...waiters]) w();
  });
  const line = (re, ms = 10000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the panel did not print ${re}`)), ms);
    const check = () => {
      const m = out.match(re);
      if (!m) return;
      waiters.splice(waiters.indexOf(check), 1);
      clearTimeout(timer);
      resolve(m);
    };
    waiters.push(check);
    check();
  });
  const [, url] = await line(/devpanel listening on (\S+)/);
  const [, pin] = await line(/leaf-spki-sha256 (\S+)/);
  let asked = 0;
  return {
    url, pin, caFile, clientKey,
    control: async (command) => {
      asked += 1;
      proc.stdin.write(`${command}\n`);
      const answers = () => (out.match(/^(ok|error) .*$/gm) || []);
      await waitFor(() => answers().length >= asked, { what: `the panel's answer to ${command}` });
      const answer = answers()[asked - 1];
      if (!answer.startsWith('ok ')) throw new Error(answer);
    },
    stop: () => { proc.stdin.end(); proc.kill(); },
  };
}

// No bonus campaign on the panel: its pop-up would cover the screens a test
// drives. Call it before the launcher starts.
export async function withoutBonus(panel) {
  await panel.control('fixture-part bonuses {"active":false,"items":[]}');
}

// A launcher install that signs in to `panel`: its launcher.env with the pin,
// the fake game client as the client's executable, and a server list.
// With updateURL the launcher uses that update host; with client false the
// game folder starts empty (a first install).
export function makePanelInstall(panel, exe = launcherExe, { updateURL = '', client = true } = {}) {
  const install = makeInstall(exe);
  writeFileSync(join(install.game, 'launcher.env'),
    `PANEL_URL=${panel.url}\nLAUNCHER_CLIENT_KEY=${panel.clientKey}\n`
    + `PANEL_TLS_PIN_SHA256=sha256/${panel.pin}\n${
      updateURL ? `UPDATE_SERVER_URL=${updateURL}\n` : ''}`);
  install.env = { ...install.env, SSL_CERT_FILE: panel.caFile, CORVANE_LAUNCHER_DEBUG: '1' };
  if (!client) return install;
  const x64 = join(install.game, 'element', 'x64');
  mkdirSync(x64, { recursive: true });
  copyFileSync(fakeClientExe, join(x64, 'ElementClient_64.exe'));
  const serverDir = join(install.game, 'element', 'userdata', 'server');
  mkdirSync(serverDir, { recursive: true });
  writeFileSync(join(serverDir, 'serverlist.txt'),
    'Corvane\r\nAlpha\t127.0.0.1:29000\r\nBeta\t127.0.0.1:29001\r\n');
  return install;
}

// --- an update host with the synthetic client --------------------------------------

const toolExe = (name) => process.env[`CORVANE_${name}_EXE`];

// Publishes versions from..to of a small synthetic client (its executable is the
// fake game client) into host, with the host's server list.
export async function publishClient(dir, host, from, to) {
  for (let v = from; v <= to; v++) {
    const client = join(dir, `client-v${v}`);
    await execFileAsync(toolExe('SYNTHCLIENT'), ['client', client, '--version', String(v),
      '--files', '60', '--mib', '12', '--game-exe', fakeClientExe], { timeout: 60000 });
    const previous = v > 1 ? ['--previous', join(dir, `client-v${v - 1}`)] : [];
    await execFileAsync(toolExe('PUBLISH'), [client, host, '--version', String(v), ...previous],
      { timeout: 60000 });
    await execFileAsync(toolExe('SYNTHCLIENT'),
      ['serverlist', join(host, 'serverlist.txt'), '--version', String(v), '--zip'],
      { timeout: 60000 });
  }
}

// Serves host on loopback; drips: [[path, bytesPerSecond]] sent slowly.
export async function startUpdateHost(host, drips = []) {
  const args = [host, ...drips.flatMap(([path, rate]) => ['--drip', path, String(rate)])];
  const proc = spawn(toolExe('UPDATEHOST'), args, { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  proc.stdout.on('data', (chunk) => { out += chunk; });
  const url = await waitFor(() => /updatehost listening on (\S+)/.exec(out)?.[1],
    { what: 'the update host' });
  return { url, stop: () => proc.kill() };
}

// Clicks PLAY once the chosen server's ping has answered, and answers the
// question a server that did not answer asks ("play anyway") when it comes.
export async function clickPlay(session) {
  await waitFor(() => visible(session, 'headerPingText'), { what: 'the chosen server\'s ping' });
  await session.findElement(By.id('btn-main')).click();
  const off = await js(session,
    `document.getElementById('headerPingText').textContent.includes('Off')`);
  if (!off) return false;
  await waitFor(() => visible(session, 'serverOffModal'),
    { what: 'the question about a server that did not answer' });
  await session.findElement(By.id('btnServerOffPlay')).click();
  return true;
}
