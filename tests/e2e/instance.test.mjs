// The two roles as real processes on a display with a window manager: the
// single-instance rule, the quick bar's independence, and orderly ends.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import {
  launcherExe, makeInstall, startProgram, waitFor, withTimeout,
  findWindows, isMinimised, isViewable, minimise,
} from './lib.mjs';

const LAUNCHER_TITLE = 'Launcher - Corvane World Duskmere';
const installs = [];
const running = [];
after(() => {
  for (const p of running) p.proc.kill('SIGKILL');
  for (const i of installs) i.remove();
});

function install() {
  const i = makeInstall(launcherExe);
  installs.push(i);
  return i;
}

function start(i, args = []) {
  const p = startProgram(i.binary, args, { env: i.env, cwd: i.game });
  running.push(p);
  return p;
}

const launcherWindow = () =>
  waitFor(async () => (await findWindows(LAUNCHER_TITLE))[0],
    { timeout: 20000, what: 'the launcher window' });

test('a second start hands over, exits, and brings the first window back', async () => {
  const i = install();
  const first = start(i);
  const win = await launcherWindow();
  // The window manager must have taken the window before it can minimise it.
  await waitFor(() => isViewable(win), { timeout: 20000, what: 'the window shown' });
  // Minimised, asked again on each try: a loaded machine's window manager is slow.
  await waitFor(async () => {
    await minimise(win);
    return isMinimised(win);
  }, { timeout: 20000, interval: 200, what: 'minimised' });

  const second = start(i, ['--some', 'argument']);
  const end = await withTimeout(second.exited, 15000, 'second start');
  assert.deepEqual(end, { code: 0, signal: null });

  await waitFor(async () => !(await isMinimised(win)) && (await isViewable(win)),
    { timeout: 20000, what: 'window restored' });
  assert.equal(first.proc.exitCode, null, 'the first launcher still runs');
  assert.equal((await findWindows(LAUNCHER_TITLE)).length, 1);

  first.proc.kill('SIGTERM');
  assert.deepEqual(await withTimeout(first.exited, 15000, 'polite stop'),
    { code: 0, signal: null });
});

test('the quick bar shows no launcher window and takes no lock', async () => {
  const i = install();
  const bar = start(i, ['--quickbar']);
  const barWindow = await waitFor(async () => (await findWindows('CW QuickBar'))[0],
    { timeout: 20000, what: 'the bar' });
  assert.equal(await isViewable(barWindow), false, 'the bar starts hidden');
  assert.equal((await findWindows(LAUNCHER_TITLE)).length, 0);

  // A launcher started beside it is the first launcher, not a second instance.
  const launcher = start(i);
  await launcherWindow();
  assert.equal(launcher.proc.exitCode, null);
  assert.equal(bar.proc.exitCode, null);
  launcher.proc.kill('SIGTERM');
  bar.proc.kill('SIGTERM');
  await Promise.all([launcher.exited, bar.exited]);
});

test('the quick bar ends by itself soon after its launcher is gone', async () => {
  const i = install();
  const parent = spawn('sleep', ['120'], { stdio: 'ignore' });
  const bar = start(i, ['--quickbar', `--parent-pid=${parent.pid}`]);
  await waitFor(async () => (await findWindows('CW QuickBar')).length > 0,
    { timeout: 20000, what: 'the bar' });
  assert.equal(bar.proc.exitCode, null, 'alive while the parent lives');
  parent.kill('SIGKILL');
  const end = await withTimeout(bar.exited, 8000, 'the bar to notice');
  assert.equal(end.code, 0);
});
