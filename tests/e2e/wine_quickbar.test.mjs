// The quick bar of the Windows launcher (corvane-launcher.exe --quickbar, run
// by Wine on a display with a window manager), the window the program draws
// itself: the slots of two running Windows stand-in clients, a click that
// brings the clicked client to the front while the bar never takes the
// keyboard, the place the player drags it to, collapse and close kept in the
// prefs, and the end of the bar after its launcher's. Screenshots go to the
// test output.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';
import {
  makeInstall, startProgram, waitFor, withTimeout, findWindows, windowGeometry, outputDir,
} from './lib.mjs';

const launcherExe = process.env.CORVANE_WINDOWS_LAUNCHER;
const fakeClientExe = process.env.CORVANE_WINDOWS_FAKECLIENT;
const helperExe = process.env.CORVANE_WINDOWS_HELPER;
const TITLE = 'CW QuickBar';
const exec = promisify(execFile);
const x11 = (...args) => exec('xdotool', args, { timeout: 10000 });

const running = [];
const installs = [];
after(() => {
  for (const p of running) p.proc.kill('SIGKILL');
  for (const i of installs) i.remove();
});

// A Windows stand-in client in a folder of its own, so that its log (one
// line, with its Windows process id) is its own.
async function startClient(root, character) {
  const dir = join(root, `client-${character}`);
  mkdirSync(dir);
  const exe = join(dir, 'corvane-fakeclient.exe');
  copyFileSync(fakeClientExe, exe);
  const p = startProgram('wine', [exe, `role:${character}`], { env: process.env, cwd: dir });
  running.push(p);
  const log = join(dir, 'fakeclient.log');
  const pid = await waitFor(() => {
    try {
      return JSON.parse(readFileSync(log, 'utf8').split('\n')[0]).pid;
    } catch {
      return 0; // not written yet
    }
  }, { timeout: 60000, what: `${character}'s start` });
  const [win] = await waitFor(() => findWindows(character).then((w) => w.length && w),
    { timeout: 30000, what: `${character}'s window` });
  return { p, pid, win };
}

// Who has the keyboard, as the display sees it and as Windows does. Wine
// moves the display's focus for clicks and the window manager's choices, but
// not when a program brings another program's window to the front: that the
// Windows side records (the foreground window), and a Windows desktop shows.
const focusedName = async () => (await x11('getwindowfocus', 'getwindowname')).stdout.trim();
const foreground = async () =>
  (await exec('wine', [helperExe, 'foreground'], { timeout: 30000 })).stdout.trim();

// Windows left by earlier tests on the same desktop may come and go: what
// matters is that the bar never has the keyboard.
async function keyboardNotWithTheBar(after) {
  assert.notEqual(await focusedName(), TITLE, `${after} gave the bar the keyboard`);
  assert.notEqual(await foreground(), TITLE, `${after} made the bar the foreground window`);
}

async function barGeometry() {
  const [win] = await findWindows(TITLE);
  if (!win) return null;
  const { X: x, Y: y, WIDTH: width, HEIGHT: height } = await windowGeometry(win);
  return { win, x, y, width, height };
}

async function clickAt(x, y) {
  await x11('mousemove', '--sync', String(x), String(y));
  await x11('click', '1');
}

const readJSON = (file) => {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null; // missing, or caught between two writes
  }
};

async function shotOfBar(name, bar) {
  mkdirSync(outputDir, { recursive: true });
  const file = join(outputDir, `${name}.png`);
  // The bar and what lies around it, four times as large as on the screen.
  await exec('import', ['-window', 'root', '-crop',
    `${bar.width + 40}x${bar.height + 40}+${bar.x - 20}+${bar.y - 20}`, file], { timeout: 15000 });
  await exec('convert', [file, '+repage', '-scale', '400%', file], { timeout: 15000 });
}

test('the bar shows the clients, focuses one on click, never takes the keyboard, keeps its prefs', {
  skip: !launcherExe && 'CORVANE_WINDOWS_LAUNCHER is not set (the Windows build\'s tests set it)',
}, async () => {
  const install = makeInstall(launcherExe, 'corvane-launcher.exe');
  installs.push(install);
  const data = join(install.game, 'corvane_data');
  mkdirSync(data);

  // The launcher is stood in for by a third client: the bar watches it.
  const launcher = await startClient(install.root, 'Launcher');
  const ana = await startClient(install.root, 'Aninha');
  const bia = await startClient(install.root, 'Bianca');
  const state = {
    visible: true,
    active_account: 'ana',
    sessions: [
      { account: 'Ana', character: 'Aninha', pid: ana.pid, online: true, class_icon: 'MAGE.png' },
      { account: 'Bia', character: 'Bianca', pid: bia.pid, online: true, class_icon: 'x\\priest' },
    ],
  };
  writeFileSync(join(data, 'quickbar_state.json.tmp'), JSON.stringify(state));
  renameSync(join(data, 'quickbar_state.json.tmp'), join(data, 'quickbar_state.json'));

  // The player is in Aninha's game when the bar comes up.
  await x11('windowactivate', '--sync', ana.win);
  const bar = startProgram('wine', [install.binary, '--quickbar', `--parent-pid=${launcher.pid}`],
    { env: process.env, cwd: install.game });
  running.push(bar);
  // Two slots: 8 + 6 grip + 4 + 2 × 32 + 4 + 4 + 22 + 4 + 22 + 8.
  let g = await waitFor(async () => {
    const b = await barGeometry();
    return b && b.width === 146 && b.height === 48 && b;
  }, { timeout: 60000, what: 'the bar with two slots' });
  await keyboardNotWithTheBar('showing the bar');
  await shotOfBar('wine-quickbar', g);

  // A click on the grip does nothing else, and the game keeps the keyboard.
  await clickAt(g.x + 10, g.y + 24);
  await keyboardNotWithTheBar('a click on its grip');

  // A click on the second slot brings Bianca's game to the front, with the
  // keyboard, and asks the launcher to do the same.
  await clickAt(g.x + 8 + 6 + 4 + 36 + 16, g.y + 24);
  await waitFor(async () => (await foreground()) === 'Bianca',
    { timeout: 15000, what: 'Bianca\'s game in the foreground' });
  const command = readJSON(join(data, 'quickbar_commands.json'));
  assert.equal(command?.action, 'focus');
  assert.equal(command?.account, 'Bia');
  await shotOfBar('wine-quickbar-second-active', g);

  // Dragged by its grip, the bar stays where it is dropped, saved in the prefs.
  await x11('mousemove', '--sync', String(g.x + 10), String(g.y + 24));
  await x11('mousedown', '1');
  for (let step = 1; step <= 4; step++) {
    await x11('mousemove', '--sync', String(g.x + 10 + 25 * step), String(g.y + 24 + 50 * step));
  }
  await x11('mouseup', '1');
  const moved = await waitFor(async () => {
    const b = await barGeometry();
    return b && b.x === g.x + 100 && b.y === g.y + 200 && b;
  }, { timeout: 15000, what: 'the bar moved' });
  const placed = await waitFor(() => {
    const p = readJSON(join(data, 'quickbar_prefs.json'));
    return p && p.x === moved.x && p.y === moved.y && p;
  }, { timeout: 10000, what: 'the place saved' });
  assert.equal(placed.collapsed, false);
  g = moved;

  // Collapsed: the grip and the two buttons only, kept for the next bar.
  await clickAt(g.x + 8 + 6 + 4 + 2 * 36 + 11, g.y + 24);
  g = await waitFor(async () => {
    const b = await barGeometry();
    return b && b.width === 74 && b;
  }, { timeout: 15000, what: 'the bar collapsed' });
  await waitFor(() => readJSON(join(data, 'quickbar_prefs.json'))?.collapsed === true,
    { timeout: 10000, what: 'collapsed saved' });
  await shotOfBar('wine-quickbar-collapsed', g);
  await keyboardNotWithTheBar('collapsing');

  // Closed: hidden through later polls, and said in the prefs.
  await clickAt(g.x + 8 + 6 + 4 + 26 + 11, g.y + 24);
  await waitFor(() => readJSON(join(data, 'quickbar_prefs.json'))?.user_hidden === true,
    { timeout: 10000, what: 'closed saved' });
  await waitFor(async () => (await exec('xwininfo', ['-id', g.win], { timeout: 10000 }))
    .stdout.includes('IsUnMapped'), { timeout: 10000, what: 'the bar hidden' });

  // The launcher gone, the bar ends by itself.
  launcher.p.proc.kill('SIGKILL');
  assert.deepEqual(await withTimeout(bar.exited, 30000, 'the bar\'s end'),
    { code: 0, signal: null });
});
