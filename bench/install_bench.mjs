// A full install of the synthetic game client from the loopback update host:
// the headless launcher's wall time from "install" to "update-complete", against
// one curl process fetching the same bytes from the same host into a folder
// (median of three runs each, taken in turn), and the launcher's peak memory.
// Run through `scripts/bench install`.
//
//   node bench/install_bench.mjs <launcher> <tools folder> [MiB of client, default 512]
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

const [launcher, tools, mibArg] = process.argv.slice(2);
const mib = Number(mibArg ?? 512);
const work = mkdtempSync(join(tmpdir(), 'corvane-install-bench-'));
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const must = (cmd, args) => {
  const r = spawnSync(cmd, args, { stdio: ['ignore', 'ignore', 'inherit'] });
  if (r.status !== 0) throw new Error(`${cmd} ${args.join(' ')} failed`);
};

// Lines of a child's output, as they come.
function lines(stream, onLine) {
  createInterface({ input: stream }).on('line', onLine);
}

function startHost(folder) {
  const host = spawn(join(tools, 'updatehost/corvane-updatehost'), [folder, '--log'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const requests = [];
  const ready = new Promise((resolve, reject) => {
    host.on('exit', () => reject(new Error('the update host ended')));
    lines(host.stdout, (line) => {
      const listening = /^updatehost listening on (\S+)/.exec(line);
      if (listening) resolve(listening[1]);
      const get = /^GET (\S+)/.exec(line);
      if (get) requests.push(get[1]);
    });
  });
  return { host, ready, requests };
}

// One install into an empty game folder; resolves with the time and peak memory.
function installOnce(url, run) {
  const game = join(work, `game-${run}`);
  mkdirSync(game, { recursive: true });
  copyFileSync(launcher, join(game, 'corvane-launcher'));
  writeFileSync(join(game, 'launcher.env'),
    `PANEL_URL=https://127.0.0.1:9\nLAUNCHER_CLIENT_KEY=bench\nUPDATE_SERVER_URL=${url}\n`);
  const env = { ...process.env, XDG_RUNTIME_DIR: join(work, 'xdg-run'), XDG_CONFIG_HOME: join(work, 'xdg-config') };
  for (const k of ['DISPLAY', 'PANEL_URL', 'UPDATE_SERVER_URL', 'LAUNCHER_CLIENT_KEY', 'CORVANE_LAUNCHER_DEBUG']) delete env[k];
  mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
  const child = spawn(join(game, 'corvane-launcher'), ['--headless'], { cwd: game, env, stdio: ['pipe', 'pipe', 'ignore'] });
  const send = (o) => child.stdin.write(JSON.stringify(o) + '\n');
  return new Promise((resolve, reject) => {
    let started = 0;
    const timer = setTimeout(() => { child.kill(); reject(new Error('install took over 10 minutes')); }, 600_000);
    lines(child.stdout, (line) => {
      let msg;
      try { msg = JSON.parse(line); } catch { return; }
      if (msg.id === 1) {
        send({ id: 2, call: 'StartUpdateProcess', args: ['INSTALL'] });
        started = performance.now();
      } else if (msg.id === 2 && msg.result !== '') {
        reject(new Error(`the install did not start: ${msg.result}`));
      } else if (msg.event === 'update-error') {
        reject(new Error(`the install failed: ${JSON.stringify(msg.args)}`));
      } else if (msg.event === 'update-complete') {
        const seconds = (performance.now() - started) / 1000;
        const status = readFileSync(`/proc/${child.pid}/status`, 'utf8');
        const peakKiB = Number(/VmHWM:\s+(\d+)/.exec(status)[1]);
        clearTimeout(timer);
        child.stdin.end();
        child.on('exit', () => resolve({ seconds, peakKiB, game }));
      }
    });
    send({ id: 1, call: 'GetCurrentDir', args: [] }); // ready when answered
  });
}

function curlOnce(url, paths, run) {
  const out = join(work, `curl-${run}`);
  const config = join(work, `curl-${run}.cfg`);
  writeFileSync(config, paths.map((p) => `url = "${url}${p.slice(1)}"\noutput = "${out}${p}"\n`).join(''));
  const t0 = performance.now();
  must('curl', ['-sS', '--fail', '--create-dirs', '--config', config]);
  return { seconds: (performance.now() - t0) / 1000, out };
}

try {
  const client = join(work, 'client');
  const hostFolder = join(work, 'host');
  console.log(`writing and publishing a synthetic client of ${mib} MiB...`);
  must(join(tools, 'synthclient/corvane-synthclient'), ['client', client, '--version', '1', '--mib', String(mib)]);
  must(join(tools, 'publish/corvane-publish'), [client, hostFolder, '--version', '1']);
  must(join(tools, 'synthclient/corvane-synthclient'), ['serverlist', join(hostFolder, 'serverlist.txt'), '--version', '1']);
  const { host, ready, requests } = startHost(hostFolder);
  const url = await ready;

  const installs = [];
  const curls = [];
  let fetched = [];
  for (let run = 0; run < 3; run++) {
    const before = requests.length;
    const r = await installOnce(url, run);
    installs.push(r);
    rmSync(r.game, { recursive: true, force: true });
    // The files the install fetched (a resumed or repeated request counts once).
    fetched = [...new Set(requests.slice(before))];
    const c = curlOnce(url, fetched, run);
    curls.push(c.seconds);
    rmSync(c.out, { recursive: true, force: true });
  }
  host.kill();
  const bytes = fetched.reduce((sum, p) => sum + statSync(join(hostFolder, p.slice(1))).size, 0);
  const launcherS = median(installs.map((r) => r.seconds));
  const curlS = median(curls);
  console.log(`fetched by the install: ${fetched.length} files, ${(bytes / 2 ** 20).toFixed(1)} MiB (${fetched.filter((p) => p.endsWith('.vpak')).join(', ') || 'no package'})`);
  console.log(`launcher install (download, checks, extraction): median ${launcherS.toFixed(2)} s of ${installs.map((r) => r.seconds.toFixed(2)).join(', ')}`);
  console.log(`curl, one process, the same files:             median ${curlS.toFixed(2)} s of ${curls.map((s) => s.toFixed(2)).join(', ')}`);
  console.log(`ratio launcher / curl: ${(launcherS / curlS).toFixed(2)}`);
  console.log(`launcher peak memory (VmHWM): median ${(median(installs.map((r) => r.peakKiB)) / 1024).toFixed(1)} MiB`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
