// The main job as a server runs it: scripts/run without a display goes through
// a player's whole journey by itself, prints its report, saves a screenshot of
// each step, and leaves no process behind.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, join } from 'node:path';
import { outputDir, processesOf, withTimeout } from './lib.mjs';

const repo = join(import.meta.dirname, '..', '..');

test('scripts/run without a display: the journey, its report and screenshots, nothing left running',
    { timeout: 900000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'corvane-run-'));
  const env = { ...process.env, RUN_DIR: dir };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  try {
    const child = spawn(join(repo, 'scripts', 'run'), [],
      { env, cwd: repo, stdio: ['ignore', 'pipe', 'pipe'], detached: true });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const code = await withTimeout(new Promise((resolve) => child.on('exit', (c) => resolve(c))),
      840000, 'scripts/run')
      .catch((e) => {
        try { process.kill(-child.pid, 'SIGKILL'); } catch { /* ended meanwhile */ }
        throw e;
      });
    const report = existsSync(join(dir, 'journey', 'report.txt'))
      ? readFileSync(join(dir, 'journey', 'report.txt'), 'utf8') : '';
    assert.equal(code, 0, 'scripts/run failed:\n'
      + `${output.split('\n').filter((l) => !l.startsWith('[')).slice(-60).join('\n')}`);

    // The report: every step ok, each with its screenshot, all of them saved.
    assert.match(report, /a player's journey \(completed\)/);
    const steps = report.split('\n').filter((l) => /^\s*\d+\. /.test(l));
    assert.ok(steps.length > 0);
    assert.deepEqual(steps.filter((l) => !/^\s*\d+\. ok /.test(l)), []);
    for (const name of ['01-start-up', '03-install-dialog', '06-ready', '08-sign-in', '10-playing',
      '11-quick-bar', '12-settings']) {
      const file = join(dir, 'journey', `${name}.png`);
      assert.ok(report.includes(file), `${name} in the report`);
      assert.ok(existsSync(file), `${name} saved`);
    }
    for (const file of readdirSync(join(dir, 'journey')).filter((f) => f.endsWith('.png'))) {
      copyFileSync(join(dir, 'journey', file), join(outputDir, `journey-${basename(file)}`));
    }
    assert.ok(output.includes(`run: screenshots and report in ${dir}/journey/`));

    // Nothing of the run outlives the script: the launcher, the quick bar, the
    // game, the panel and the update host.
    assert.deepEqual(processesOf(dir, { byCommandLine: true }), []);
  } finally {
    for (const p of processesOf(dir, { byCommandLine: true })) {
      try { process.kill(Number(p.split(' ')[0]), 'SIGKILL'); } catch { /* already gone */ }
    }
    rmSync(dir, { recursive: true, force: true });
  }
});
