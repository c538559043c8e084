// The quick bar's own process and page in a real window on a display with a
// window manager: what the launcher's state file shows, the window fitted to
// the row, focus requests by click and by keys, collapse, close and place kept
// in the prefs file, and the end of the bar after its launcher's.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, renameSync, rmSync, statSync,
  writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import {
  launcherExe, makeInstall, startDriver, openSession, waitFor, screenshot, findWindows,
} from './lib.mjs';

const TITLE = 'CW QuickBar';
// A hung WebDriver call fails its test instead of the whole run.
const TEST_LIMIT_MS = 120000;
const execFileAsync = promisify(execFile);
const x11 = (cmd, args) => execFileAsync(cmd, args, { timeout: 5000 });

const installs = [];
const sleepers = [];
let driver;

before(async () => {
  // One driver for every bar: each session names its own binary.
  driver = await startDriver({ env: process.env, cwd: process.cwd() });
});

after(() => {
  driver?.stop();
  for (const p of sleepers) p.kill('SIGKILL');
  for (const i of installs) i.remove();
});

// --- the install and its exchange files --------------------------------------------

function install() {
  const i = makeInstall(launcherExe);
  i.data = join(i.game, 'corvane_data');
  mkdirSync(i.data, { recursive: true });
  installs.push(i);
  return i;
}

// A real process whose id stands for a running game client (or a launcher).
function sleeper() {
  const p = spawn('sleep', ['300'], { stdio: 'ignore' });
  sleepers.push(p);
  return p;
}

// Replaced in one step, as the launcher does: the bar polls while we write.
function writeState(i, state) {
  const file = join(i.data, 'quickbar_state.json');
  writeFileSync(`${file}.tmp`, JSON.stringify(state));
  renameSync(`${file}.tmp`, file);
}

function readJSON(i, name) {
  try {
    return JSON.parse(readFileSync(join(i.data, name), 'utf8'));
  } catch {
    return null; // missing, or caught between two writes
  }
}

const prefs = (i) => readJSON(i, 'quickbar_prefs.json');
const command = (i) => readJSON(i, 'quickbar_commands.json');
const clearCommand = (i) => rmSync(join(i.data, 'quickbar_commands.json'), { force: true });

function threeClients() {
  const [a, b, c] = [sleeper(), sleeper(), sleeper()];
  return {
    visible: true,
    active_account: 'bia',
    sessions: [
      { account: 'Ana', character: 'Aninha', pid: a.pid, online: true, class_icon: 'mage' },
      { account: 'Bia', character: 'Bianca', pid: b.pid, online: true,
        class_icon: 'D:\\Jogo\\ui\\ARCHER.PNG' },
      // Texts from the files are shown as text, never as markup.
      { account: '<i>Caio</i>', character: '<b>Cai</b>', pid: c.pid, online: true, class_icon: '' },
    ],
  };
}

// --- the bar's window ------------------------------------------------------------------

async function geometry(id) {
  const { stdout } = await x11('xwininfo', ['-id', id]);
  const n = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return {
    x: n('Absolute upper-left X'),
    y: n('Absolute upper-left Y'),
    width: n('Width'),
    height: n('Height'),
    viewable: /Map State: IsViewable/.test(stdout),
  };
}

// Starts a bar process through WebDriver and waits for its page to run.
async function openBar(i, args = []) {
  await waitFor(async () => (await findWindows(TITLE)).length === 0,
    { timeout: 20000, what: 'no bar left over' });
  const session = await openSession(driver.url, i.binary, ['--quickbar', ...args]);
  const id = await waitFor(async () => (await findWindows(TITLE))[0],
    { timeout: 20000, what: 'the bar window' });
  await waitFor(() => session.executeScript('return window.__quickBarReady === true'),
    { timeout: 20000, what: 'the page' });
  return { session, id };
}

async function closeBar(bar) {
  await bar.session.quit().catch(() => {});
}

async function clickOnScreen(bar, selector) {
  const r = await bar.session.executeScript(`
    const r = document.querySelector(arguments[0]).getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
  selector);
  const g = await geometry(bar.id);
  await x11('xdotool', ['mousemove', '--sync', String(g.x + r.x), String(g.y + r.y)]);
  await x11('xdotool', ['click', '1']);
}

const polls = (bar) => bar.session.executeScript('return window.__quickBarPolls || 0');
const rowWidth = (bar) => bar.session.executeScript(
  "return document.getElementById('quickBar').getBoundingClientRect().width");

// Shown and sized to the row: resolves the geometry once the window manager and
// the page agree.
async function shownFitted(bar, width) {
  return waitFor(async () => {
    const g = await geometry(bar.id);
    const row = await rowWidth(bar);
    return g.viewable && row === width && g.width === row && g.height === 48 ? g : null;
  }, { timeout: 15000, what: `the bar shown ${width} x 48` });
}

async function hiddenThroughPolls(bar, what) {
  await waitFor(async () => !(await geometry(bar.id)).viewable, { timeout: 10000, what });
  const seen = await polls(bar);
  await waitFor(async () => (await polls(bar)) >= seen + 2,
    { timeout: 10000, what: 'two more polls' });
  assert.equal((await geometry(bar.id)).viewable, false, `${what}: still hidden after two polls`);
}

// Row widths: 8 + grip 6 + 4 + slots + 4 + 22 + 4 + 22 + 8 with 32-pixel slots 4 apart.
const EXPANDED_3 = 8 + 6 + 4 + (3 * 32 + 2 * 4) + 4 + 22 + 4 + 22 + 8;
const COLLAPSED = 8 + 6 + 4 + 22 + 4 + 22 + 8;

// ---------------------------------------------------------------------------------------

test('the bar shows the clients in a row its window fits exactly, '
    + 'and asks for focus by click and by keys', { timeout: TEST_LIMIT_MS }, async () => {
  const i = install();
  writeState(i, threeClients());
  const bar = await openBar(i);
  const { session } = bar;
  try {
    const g = await shownFitted(bar, EXPANDED_3);
    assert.equal(g.height, 48);

    const slots = await session.executeScript(`
      return [...document.querySelectorAll('#quickBarSlots .qb-slot')].map((b) => {
        const img = b.querySelector('img');
        return { digit: b.querySelector('.qb-key').textContent, title: b.title,
                 active: b.classList.contains('is-active'),
                 markup: b.querySelector('b, i') !== null, icon: img.getAttribute('src') };
      });`);
    assert.deepEqual(slots.map((s) => s.digit), ['1', '2', '3']);
    assert.deepEqual(slots.map((s) => s.title), [
      'Aninha · Ana · Shift+Ctrl+1', 'Bianca · Bia · Shift+Ctrl+2',
      '<b>Cai</b> · <i>Caio</i> · Shift+Ctrl+3']);
    assert.deepEqual(slots.map((s) => s.active), [false, true, false],
      'the active account, any case');
    assert.ok(slots.every((s) => !s.markup));
    assert.deepEqual(slots.map((s) => s.icon),
      ['img/classes/mage.png', 'img/classes/archer.png', 'img/classes/unk.png']);
    // The embedded PNG files decode: served whole and as images.
    await waitFor(async () => (await session.executeScript(
      "return [...document.querySelectorAll('.qb-slot img')].every((m) => m.complete && "
        + "m.naturalWidth === 64)")),
    { what: 'the class icons loaded' });
    const shot = await screenshot(session, 'quickbar-expanded');
    assert.ok(statSync(shot).size > 500, shot);

    // A click on a slot: the request for the launcher, with the slot's account.
    await session.findElement({ css: '#quickBarSlots .qb-slot:nth-child(1)' }).click();
    await waitFor(async () => command(i)?.account === 'Ana', { what: 'the focus command for Ana' });
    assert.deepEqual(command(i), { action: 'focus', account: 'Ana' });

    // Ctrl+Shift+2 while the bar has the keyboard (through the X server).
    clearCommand(i);
    await x11('xdotool', ['windowactivate', '--sync', bar.id]).catch(() => {});
    await waitFor(async () => {
      await x11('xdotool', ['windowfocus', '--sync', bar.id]);
      await x11('xdotool', ['key', '--clearmodifiers', 'ctrl+shift+2']);
      return command(i)?.account === 'Bia';
    }, { timeout: 10000, interval: 500, what: 'the focus command for Bia' });
    assert.deepEqual(command(i), { action: 'focus', account: 'Bia' });

    // Visible but no client: hidden; clients again: shown again.
    writeState(i, { visible: true, sessions: [] });
    await hiddenThroughPolls(bar, 'hidden without sessions');
    writeState(i, threeClients());
    await shownFitted(bar, EXPANDED_3);
  } finally {
    await closeBar(bar);
  }
});

test('collapse and close are kept in the prefs and a new bar opens collapsed',
    { timeout: TEST_LIMIT_MS }, async () => {
  const i = install();
  writeState(i, threeClients());
  let bar = await openBar(i);
  try {
    await shownFitted(bar, EXPANDED_3);
    await bar.session.findElement({ id: 'quickBarToggle' }).click();
    const g = await shownFitted(bar, COLLAPSED);
    assert.ok(g.width < EXPANDED_3);
    await waitFor(() => prefs(i)?.collapsed === true, { what: 'collapsed saved' });
    await screenshot(bar.session, 'quickbar-collapsed');
  } finally {
    await closeBar(bar);
  }

  bar = await openBar(i);
  try {
    await shownFitted(bar, COLLAPSED);
    assert.equal(await bar.session.executeScript(
      "return document.getElementById('quickBar').classList.contains('is-collapsed')"), true);

    // Through the X server: a WebDriver click waits for the page to paint
    // again, which a window that hides itself on the click does not.
    await clickOnScreen(bar, '#quickBarClose');
    await waitFor(() => prefs(i)?.user_hidden === true, { what: 'closed saved' });
    assert.equal(prefs(i).collapsed, true, 'collapse kept');
    // The state still says visible, with clients: the bar stays closed.
    assert.equal(readJSON(i, 'quickbar_state.json').visible, true);
    await hiddenThroughPolls(bar, 'closed by the player');
  } finally {
    await closeBar(bar);
  }
});

test('a drag of the grip moves the bar, its place is saved and the next bar opens there',
    { timeout: TEST_LIMIT_MS }, async () => {
  const i = install();
  writeState(i, threeClients());
  let bar = await openBar(i);
  let moved;
  try {
    const start = await shownFitted(bar, EXPANDED_3);
    const grip = await bar.session.executeScript(`
      const r = document.querySelector('[data-window-drag]').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2),
               drags: document.querySelectorAll('[data-window-drag]').length };`);
    assert.equal(grip.drags, 1, 'the grip is the only drag region');

    const [gx, gy] = [start.x + grip.x, start.y + grip.y];
    const [dx, dy] = [260, 170];
    await x11('xdotool', ['mousemove', '--sync', String(gx), String(gy)]);
    await x11('xdotool', ['mousedown', '1']);
    try {
      // The window manager takes the move over once the page has asked for it:
      // the pointer walks on until the window follows, then to the end.
      let step = 0;
      await waitFor(async () => {
        step = Math.min(step + 1, 20);
        await x11('xdotool', ['mousemove', '--sync', String(gx + 5 * step), String(gy + 3 * step)]);
        const g = await geometry(bar.id);
        return g.x !== start.x || g.y !== start.y;
      }, { interval: 100, what: 'the window manager moving the bar' });
      moved = await waitFor(async () => {
        await x11('xdotool', ['mousemove', '--sync', String(gx + dx), String(gy + dy)]);
        const g = await geometry(bar.id);
        return g.x === start.x + dx && g.y === start.y + dy ? g : null;
      }, { interval: 100, what: 'the window moved' });
    } finally {
      await x11('xdotool', ['mouseup', '1']);
    }
    // Within about two seconds of the move the place is in the prefs file.
    await waitFor(() => prefs(i)?.x === moved.x && prefs(i)?.y === moved.y,
      { timeout: 6000, what: `the place ${moved.x},${moved.y} saved` });
  } finally {
    await closeBar(bar);
  }

  bar = await openBar(i);
  try {
    const g = await shownFitted(bar, EXPANDED_3);
    assert.deepEqual([g.x, g.y], [moved.x, moved.y]);
  } finally {
    await closeBar(bar);
  }
});

test('the bar ends by itself soon after the launcher that started it', { timeout: TEST_LIMIT_MS },
    async () => {
  const i = install();
  writeState(i, threeClients());
  const launcher = sleeper();
  const bar = await openBar(i, [`--parent-pid=${launcher.pid}`]);
  try {
    await shownFitted(bar, EXPANDED_3);
    const { stdout } = await x11('xdotool', ['getwindowpid', bar.id]);
    const pid = Number(stdout.trim());
    assert.ok(pid > 0);
    assert.ok(running(pid), 'alive while its launcher lives');

    launcher.kill('SIGKILL');
    // The watch looks every 2 seconds; the margin is for a loaded machine.
    await waitFor(() => !running(pid), { timeout: 8000, what: 'the bar process to end' });
    assert.deepEqual(await findWindows(TITLE), []);
  } finally {
    await closeBar(bar);
  }
});

// Running, and not merely waiting for its parent (the driver) to collect it.
function running(pid) {
  const stat = `/proc/${pid}/stat`;
  if (!existsSync(stat)) return false;
  try {
    return readFileSync(stat, 'utf8').replace(/^.*\) /s, '')[0] !== 'Z';
  } catch {
    return false;
  }
}
