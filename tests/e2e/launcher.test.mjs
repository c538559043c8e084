// The launcher's own window, driven through WebDriver (either shell: lib.mjs).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  launcherExe, makeInstall, startDriver, openSession, pageCall, waitFor, screenshot,
  findWindows, windowGeometry, browserShell,
} from './lib.mjs';

const install = makeInstall(launcherExe);
writeFileSync(join(install.game, 'corvane-launcher.old'), 'the build before a self-update');
let driver;
let session;

before(async () => {
  driver = await startDriver({ env: install.env, cwd: install.game });
  session = await openSession(driver.url, install.binary);
  await waitFor(() => session.executeScript(
    "return window.__launcherBindingsReady === true && "
      + "Boolean(document.getElementById('preload-screen'))"),
  { what: 'the page' });
});

after(async () => {
  await session?.quit().catch(() => {});
  driver?.stop();
  install.remove();
});

test('the launcher page loads from the embedded assets with its bindings ready', async () => {
  // The web view's own scheme, or the page server on 127.0.0.1.
  assert.match(await session.getCurrentUrl(),
    browserShell ? /^http:\/\/127\.0\.0\.1:\d+\/index\.html$/ : /^app:\/\/ui\/index\.html$/);
  assert.equal(await session.executeScript('return window.__launcherBindingsReady'), true);
  assert.equal(await session.executeScript("return 'GetCurrentDir' in window.backend.App"), true);
});

test('bound operations answer through Promises', async () => {
  assert.deepEqual(await pageCall(session, 'window.backend.App.GetCurrentDir()'),
    { value: install.game });
  assert.deepEqual(await pageCall(session, 'window.backend.App.GetGameInstallDir()'),
    { value: join(install.game, 'element') });
  assert.deepEqual(await pageCall(session, 'window.backend.App.IsDebugEnabled()'),
    { value: false });
});

test('an unknown operation rejects instead of staying pending', async () => {
  assert.deepEqual(await pageCall(session, 'window.backend.App.NoSuchOperation(1, 2)'),
    { error: 'operação desconhecida: App.NoSuchOperation' });
  assert.equal(await session.executeScript("return 'NoSuchOperation' in window.backend.App"),
    false);
});

test('the window has the launcher title and 1280 x 720 pixels', async () => {
  const ids = await findWindows('Launcher - Corvane World Duskmere');
  assert.equal(ids.length, 1);
  const g = await windowGeometry(ids[0]);
  assert.equal(g.WIDTH, 1280);
  assert.equal(g.HEIGHT, 720);
});

test('start-up removed the previous build and made the game folder', () => {
  assert.equal(existsSync(join(install.game, 'corvane-launcher.old')), false);
  assert.ok(statSync(join(install.game, 'element')).isDirectory());
});

test('a screenshot of the window is saved', async () => {
  const file = await screenshot(session, 'launcher-window');
  assert.ok(statSync(file).size > 1000, file);
});
