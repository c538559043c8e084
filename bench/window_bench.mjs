// Measures the launcher window against the reference panel: time from process
// start to the page loaded, to the preload screen painted and to the shell
// revealed, the page -> C++ -> page round trip of a bound call, and the memory
// of the launcher process and its WebKit helper processes, with the page booted.
// Run through `scripts/bench window`.
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { makePanelInstall, startDriver, openSession, startPanel, waitFor } from '../tests/e2e/lib.mjs';

const panelDir = mkdtempSync(join(tmpdir(), 'corvane-bench-'));
// No update host: the client step answers at once, so the figures are the page's.
const panel = await startPanel(panelDir, [], { update_server_url: '' });
const install = makePanelInstall(panel, process.argv[2]);

const clockTicks = 100; // USER_HZ on Linux
const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1]);
const procStat = (pid) => readFileSync(`/proc/${pid}/stat`, 'utf8');
const startedAtMs = (pid) => {
  const fields = procStat(pid).slice(procStat(pid).lastIndexOf(')') + 2).split(' ');
  return (bootTime + Number(fields[19]) / clockTicks) * 1000; // field 22 of stat
};
const status = (pid) => readFileSync(`/proc/${pid}/status`, 'utf8');
const kib = (pid, key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(status(pid))?.[1] ?? 0);
const pss = (pid) => {
  try {
    return Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'))[1]);
  } catch { return 0; }
};
const allPids = () => readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number);
const parentOf = (pid) => Number(procStat(pid).slice(procStat(pid).lastIndexOf(')') + 2).split(' ')[1]);
const nameOf = (pid) => /Name:\s+(\S+)/.exec(status(pid))[1];

const driver = await startDriver({ env: install.env, cwd: install.game });
const session = await openSession(driver.url, install.binary);
try {
  await waitFor(() => session.executeScript('return window.__bootstrapCompleteDone === true && Boolean(window.__preloadRevealedAt)'),
    { what: 'the boot and the shell', timeout: 30000 });
  const launcherPid = allPids().find((p) => { try { return nameOf(p).startsWith('corvane-launch'); } catch { return false; } });
  const started = startedAtMs(launcherPid);
  const times = await session.executeScript(`return {
    loaded: performance.timeOrigin + performance.getEntriesByType("navigation")[0].loadEventEnd,
    painted: window.__preloadPaintedAt, revealed: window.__preloadRevealedAt, pageStart: window.__preloadStartedAt }`);

  // WebKit rounds page timers to whole milliseconds, too coarse for one call: the
  // 1000 calls run as 50 batches of 20 sequential calls, timed per batch.
  const batches = await session.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    (async () => {
      const app = window.backend.App;
      for (let i = 0; i < 50; i++) await app.GetCurrentDir(); // warm-up
      const t = [];
      for (let b = 0; b < 50; b++) {
        const s = performance.now();
        for (let i = 0; i < 20; i++) await app.GetCurrentDir();
        t.push((performance.now() - s) / 20);
      }
      return t.sort((a, b) => a - b);
    })().then(done);`);
  const median = batches[Math.floor(batches.length / 2)];
  const mean = batches.reduce((a, b) => a + b, 0) / batches.length;

  const helpers = allPids().filter((p) => { try { return parentOf(p) === launcherPid; } catch { return false; } });
  const rows = [[`launcher (${launcherPid})`, launcherPid], ...helpers.map((p) => [`${nameOf(p)} (${p})`, p])];

  console.log(`start to page loaded: ${(times.loaded - started).toFixed(0)} ms (process start from /proc, 10 ms resolution)`);
  console.log(`start to preload screen painted: ${(times.painted - started).toFixed(0)} ms`);
  console.log(`start to shell revealed: ${(times.revealed - started).toFixed(0)} ms (the preload screen stays at least 2000 ms from page start: ${(times.revealed - times.pageStart).toFixed(0)} ms here)`);
  console.log(`call round trip, 1000 calls in 50 batches of 20: median ${median.toFixed(3)} ms per call, mean ${mean.toFixed(3)} ms, slowest batch ${batches.at(-1).toFixed(3)} ms`);
  console.log('memory (KiB):            RSS       PSS');
  let totalRss = 0; let totalPss = 0;
  for (const [label, pid] of rows) {
    const r = kib(pid, 'VmRSS'); const p = pss(pid);
    totalRss += r; totalPss += p;
    console.log(`  ${label.padEnd(24)} ${String(r).padStart(8)}  ${String(p).padStart(8)}`);
  }
  console.log(`  ${'total'.padEnd(24)} ${String(totalRss).padStart(8)}  ${String(totalPss).padStart(8)}`);
} finally {
  await session.quit().catch(() => {});
  driver.stop();
  install.remove();
  panel.stop();
  rmSync(panelDir, { recursive: true, force: true });
}
