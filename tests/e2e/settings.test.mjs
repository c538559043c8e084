// The game-settings dialog in the real launcher window, against the reference
// panel, with the client's own settings files prepared in the install: what
// opening shows, the tabs and presets, what saving writes into the files (and
// what it leaves alone), a file the launcher cannot write back, the keyboard,
// and the layout in Portuguese and the longest languages. Screenshots go to the
// test output.
import { test, before, after, afterEach, describe } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { By, Key } from 'selenium-webdriver';
import {
  startDriver, openSession, waitFor, startPanel, withoutBonus, makePanelInstall, pageCall,
  withTimeout, js, visible, settle, shot,
  toasts, clearToasts, pageErrors,
} from './lib.mjs';

const LONG = { timeout: 30000 };
const BOUND = { timeout: 120000 };

const dialogTitle = (session) => js(session,
  `document.querySelector('#settingsModal #st-title').textContent`);

async function launcherTexts(session) {
  return (await pageCall(session, 'window.backend.App.GetLauncherTexts()')).value;
}

// ---- the client's settings files ----

const iniPath = (game) => join(game, 'element', 'userdata', 'systemsettings.ini');
const cwktPath = (game) => join(game, 'element', 'userdata', 'CWKT.ini');

function renderIni(doc) {
  return Object.entries(doc).map(([name, keys]) => `[${name}]\r\n`
    + `${Object.entries(keys).map(([k, v]) => `${k} = ${v}\r\n`).join('')}`).join('\r\n');
}

function parseIni(text) {
  const doc = {};
  let current = null;
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (line === '' || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[') && line.endsWith(']')) {
      current = doc[line.slice(1, -1)] ??= {};
    } else if (current && line.includes('=')) {
      const at = line.indexOf('=');
      current[line.slice(0, at).trim()] = line.slice(at + 1).trim();
    }
  }
  return doc;
}

const readIni = (game) => parseIni(readFileSync(iniPath(game), 'latin1'));

// What a player's client might hold: keys the dialog shows, keys it does not
// (TextureQuality, Anisotropic, the old RunBg), and the ui and optimize groups
// it never touches. No QuickBarOn: the quick bar counts as on.
const STORED = {
  Video: {
    RenderWid: '1366', RenderHei: '768', FullScreen: '1', VerticalSync: '0', Sight: '3',
    SimpleTerrain: '2', TreeDetail: '4', WaterEffect: '1', Shadow: '0', FullGlow: '1', Gamma: '65',
    RunBg: '1', TextureQuality: '2', Anisotropic: '8',
  },
  Audio: { MusicVol: '40', SoundVol: '85' },
  UI: { ChatAlpha: '70', Layout: 'classic', ShowHelmet: '0' },
  Optimize: { Threads: '4', PreloadModels: '1' },
  Launcher: { ServerHint: 'Alpha' },
};

function prepareFiles(game, doc = STORED) {
  writeFileSync(iniPath(game), renderIni(doc), 'latin1');
  writeFileSync(cwktPath(game), '[Settings]\r\nzoom_mode = 1\r\nname_distance = 70\r\n', 'latin1');
}

// The keys of the video group that saving writes; every other one stays.
const VIDEO_KEYS_WRITTEN = new Set([
  'RenderWid', 'RenderHei', 'FullScreen', 'VerticalSync', 'Sight', 'Sight-1', 'Sight224',
  'SimpleTerrain', 'TreeDetail', 'GrassDetail', 'WaterEffect', 'CloudDetail', 'SpaceWarp',
  'SunFlare', 'AdvancedWaterUD', 'Shadow', 'FullGlow', 'Gamma', 'RNF']);

// ---- the dialog ----

const CONTROLS = ['cfg-res-w', 'cfg-fullscreen', 'cfg-vsync', 'cfg-sight', 'cfg-terrain',
  'cfg-tree', 'cfg-gfx', 'cfg-shadow', 'cfg-fullglow', 'cfg-music', 'cfg-sound', 'cfg-gamma',
  'cfg-run-bg', 'cfg-zoom', 'cfg-quickbar-settings', 'cfg-name-dist'];

const controlValues = (session) => js(session,
  `Object.fromEntries(${JSON.stringify(CONTROLS)}.map((id) => {
  const e = document.getElementById(id);
  return [id, e.type === 'checkbox' ? e.checked : e.value];
}))`);

async function openSettings(session) {
  await closeSettings(session);
  await session.findElement(By.id('tool-settings')).click();
  await waitFor(() => visible(session, 'settingsModal'), { what: 'the settings dialog', ...LONG });
  await settle(session);
}

// Closes the dialog with its close control when it is open (also after a test
// that failed halfway).
async function closeSettings(session) {
  if (!(await visible(session, 'settingsModal'))) return;
  await session.findElement(By.css('#settingsModal [data-close]')).click();
  await waitFor(async () => !(await visible(session, 'settingsModal')),
    { what: 'the dialog to close' });
}

async function saveAndWaitClosed(session) {
  await session.findElement(By.id('btnSaveSettings')).click();
  await waitFor(async () => !(await visible(session, 'settingsModal')),
    { what: 'the dialog to close after saving', ...LONG });
}

// Moves a slider to `target` with the arrow keys, as a player would.
async function slideTo(session, id, target) {
  await js(session, `(document.getElementById('${id}').focus(), true)`);
  const now = Number(await js(session, `document.getElementById('${id}').value`));
  const key = target > now ? Key.ARROW_RIGHT : Key.ARROW_LEFT;
  for (let i = 0; i < Math.abs(target - now); i++) await session.actions().sendKeys(key).perform();
  await waitFor(
    async () => Number(await js(session, `document.getElementById('${id}').value`)) === target,
    { what: `${id} at ${target}` });
}

// What is wrong with the open dialog's layout: anything outside the card or
// the window, a body that would need scrolling, text cut off or running out
// of its box, rows overlapping each other or a label overlapping its control.
const layoutProblems = (session) => js(session, `(() => {
  const problems = [];
  const modal = document.getElementById('settingsModal');
  const card = modal.querySelector('.modal-card').getBoundingClientRect();
  const name = (e) => e.id || e.dataset.i18n || e.className || e.tagName;
  const inside = (r, o) => r.left >= o.left - 1 && r.right <= o.right + 1
    && r.top >= o.top - 1 && r.bottom <= o.bottom + 1;
  const overlap = (a, b) => a.left < b.right - 1 && b.left < a.right - 1
    && a.top < b.bottom - 1 && b.top < a.bottom - 1;
  const shown = (e) => !e.closest('[hidden]') && e.getClientRects().length > 0;
  if (!inside(card, { left: 0, top: 0, right: innerWidth, bottom: innerHeight })) {
    problems.push('the card leaves the window');
  }
  const body = modal.querySelector('.st-body');
  if (body.scrollHeight > body.clientHeight + 1) {
    problems.push('the body needs scrolling: ' + body.scrollHeight + ' > ' + body.clientHeight);
  }
  const boxes = '.st-row, .st-tab, .st-preset, .st-section, .st-head, .st-bar, .btn';
  for (const e of modal.querySelectorAll('[data-i18n], #st-title, .st-value, select')) {
    if (!shown(e)) continue;
    const range = document.createRange();
    range.selectNodeContents(e);
    const text = e.tagName === 'SELECT' ? e.getBoundingClientRect() : range.getBoundingClientRect();
    const box = e.closest(boxes);
    if (box && !inside(text, box.getBoundingClientRect())) {
      problems.push(name(e) + ' runs out of ' + name(box));
    }
    if (!inside(text, card)) problems.push(name(e) + ' runs out of the card');
    for (let a = e; a && a !== modal; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX !== 'visible' && a !== body && !inside(text, a.getBoundingClientRect())) {
        problems.push(name(e) + ' is cut by ' + name(a));
        break;
      }
    }
  }
  const groups = [...modal.querySelectorAll(
    '.st-grid, .st-stack, .st-tabs, .st-presets, .st-panel')].filter(shown);
  for (const g of groups) {
    const kids = [...g.children].filter(shown).map((k) => [k, k.getBoundingClientRect()]);
    for (let i = 0; i < kids.length; i++) {
      for (let j = i + 1; j < kids.length; j++) {
        if (overlap(kids[i][1], kids[j][1])) {
          problems.push(name(kids[i][0]) + ' overlaps ' + name(kids[j][0]));
        }
      }
    }
  }
  for (const row of [...modal.querySelectorAll('.st-row, .st-section')].filter(shown)) {
    const parts = [...row.children].filter(shown).map((k) => [k, k.getBoundingClientRect()]);
    for (let i = 0; i < parts.length; i++) {
      for (let j = i + 1; j < parts.length; j++) {
        if (overlap(parts[i][1], parts[j][1])) {
          problems.push(name(parts[i][0]) + ' overlaps ' + name(parts[j][0]));
        }
      }
    }
  }
  return problems;
})()`);

describe('the game-settings dialog', { timeout: 600000 }, () => {
  let dir;
  let panel;
  let install;
  let driver;
  let session;
  let game;

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), 'corvane-settings-'));
    panel = await startPanel(dir);
    await withoutBonus(panel);
    install = makePanelInstall(panel);
    game = install.game;
    prepareFiles(game);
    driver = await startDriver({ env: install.env, cwd: game });
    session = await openSession(driver.url, install.binary);
    await waitFor(() => js(session, 'window.__bootstrapCompleteDone === true'),
      { what: 'the boot', ...LONG });
  });

  // Any uncaught error of the page fails the test that caused it.
  afterEach(async () => {
    if (session) assert.deepEqual(await pageErrors(session), []);
  });

  after(async () => {
    try {
      if (session) assert.deepEqual(await pageErrors(session), []);
    } finally {
      if (session) await withTimeout(session.quit(), 10000, 'the session to end').catch(() => {});
      driver?.stop();
      panel?.stop();
      install?.remove();
      if (dir) rmSync(dir, { recursive: true, force: true });
    }
  });

  test('opening fills every control from the files, each tab holding its settings in order; '
      + 'closing writes nothing', BOUND, async () => {
    prepareFiles(game);
    const bytes = readFileSync(iniPath(game));
    const texts = await launcherTexts(session);
    await openSettings(session);

    assert.deepEqual(await controlValues(session), {
      'cfg-res-w': '1366', 'cfg-fullscreen': true, 'cfg-vsync': false, 'cfg-sight': '3',
      'cfg-terrain': '2', 'cfg-tree': '4', 'cfg-gfx': '1', 'cfg-shadow': '0', 'cfg-fullglow': '1',
      'cfg-music': '40', 'cfg-sound': '85', 'cfg-gamma': '65',
      'cfg-run-bg': true, 'cfg-zoom': true, 'cfg-quickbar-settings': true, 'cfg-name-dist': '70',
    });
    assert.equal(await js(session, `document.getElementById('cfg-quickbar').checked`), true,
      'the account menu box follows');
    // Each slider's filled track and shown value follow what was loaded.
    const sliders = await js(session,
      `Object.fromEntries(['cfg-sight', 'cfg-music', 'cfg-name-dist', 'cfg-gamma'].map((id) => [id,
      [document.getElementById(id).style.getPropertyValue('--fill'),
        document.querySelector('[data-value-of="' + id + '"]').textContent]]))`);
    assert.deepEqual(sliders, {
      'cfg-sight': ['75%', '3'], 'cfg-music': ['40%', '40%'], 'cfg-name-dist': ['40%', '70'],
      'cfg-gamma': ['65%', '65'],
    });
    assert.equal(await dialogTitle(session),
      `${texts.cfg_settings_the_title} ${texts.cfg_title_video}`);

    const order = await js(session,
      `Object.fromEntries(['video', 'audio', 'game'].map((tab) => [tab,
      Array.from(document.querySelectorAll('#st-panel-' + tab + ' select, #st-panel-' + tab
        + ' input, #st-panel-' + tab + ' .st-heading'))
        .map((e) => e.id || 'quality heading')]))`);
    assert.deepEqual(order, {
      video: ['cfg-res-w', 'cfg-fullscreen', 'cfg-vsync', 'quality heading', 'cfg-sight',
        'cfg-terrain', 'cfg-tree', 'cfg-gfx', 'cfg-shadow', 'cfg-fullglow'],
      audio: ['cfg-music', 'cfg-sound'],
      game: ['cfg-gamma', 'cfg-run-bg', 'cfg-zoom', 'cfg-quickbar-settings', 'cfg-name-dist'],
    });
    assert.deepEqual(await js(session, `Array.from(document.querySelectorAll('#cfg-res-w option'))
      .map((o) => [o.value, o.textContent])`), [
      ['800', '800x600'], ['1024', '1024x768'], ['1280', '1280x720'], ['1366', '1366x768'],
      ['1600', '1600x900'], ['1920', '1920x1080'],
    ]);

    await session.findElement(By.css('#settingsModal [data-close]')).click();
    await waitFor(async () => !(await visible(session, 'settingsModal')),
      { what: 'the dialog to close' });
    assert.ok(readFileSync(iniPath(game)).equals(bytes), 'closing without saving changed the file');
  });

  test('tabs show their own panel and title, and the dialog fits the window', BOUND, async () => {
    prepareFiles(game);
    const texts = await launcherTexts(session);
    await clearToasts(session);
    await openSettings(session);
    for (const tab of ['audio', 'game', 'video']) {
      await session.findElement(By.id(`tab-${tab}`)).click();
      await waitFor(() => visible(session, `st-panel-${tab}`), { what: `the ${tab} panel` });
      const panels = await js(session,
        `Array.from(document.querySelectorAll('#settingsModal .st-panel'))
          .filter((p) => !p.hidden).map((p) => p.id)`);
      assert.deepEqual(panels, [`st-panel-${tab}`]);
      assert.equal(
        await js(session, `document.getElementById('tab-${tab}').getAttribute('aria-selected')`),
        'true');
      assert.equal(await dialogTitle(session),
        `${texts.cfg_settings_the_title} ${texts[`cfg_title_${tab}`]}`);
      await shot(session, `settings-${tab}`);
      assert.deepEqual(await layoutProblems(session), [], `the ${tab} tab`);
    }
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await visible(session, 'settingsModal')),
      { what: 'Escape to close the dialog' });
  });

  test('presets set the six quality controls and say which, without saving', BOUND, async () => {
    prepareFiles(game);
    const bytes = readFileSync(iniPath(game));
    const texts = await launcherTexts(session);
    await openSettings(session);
    const quality = ['cfg-sight', 'cfg-tree', 'cfg-terrain', 'cfg-gfx', 'cfg-shadow',
      'cfg-fullglow'];
    const cases = [
      ['high', ['4', '4', '4', '4', '1', '1']],
      ['low', ['0', '0', '0', '0', '0', '0']],
      ['medium', ['2', '2', '2', '2', '1', '0']],
    ];
    for (const [level, want] of cases) {
      await clearToasts(session);
      await session.findElement(By.id(`cfg-preset-${level}`)).click();
      const values = await controlValues(session);
      assert.deepEqual(quality.map((id) => values[id]), want, level);
      assert.equal(values['cfg-res-w'], '1366', 'a preset leaves the other controls alone');
      assert.equal(values['cfg-music'], '40');
      const fill = await js(session,
        `document.getElementById('cfg-sight').style.getPropertyValue('--fill')`);
      assert.equal(fill, `${Number(want[0]) * 25}%`, 'the slider fill follows the preset');
      const info = `${texts.notify_preset_applied} ${texts[`cfg_preset_${level}`]}`;
      await waitFor(async () => (await toasts(session, 'info')).some((t) => t.includes(info)),
        { what: `the ${level} toast` });
    }
    await session.findElement(By.css('#settingsModal [data-close]')).click();
    await waitFor(async () => !(await visible(session, 'settingsModal')),
      { what: 'the dialog to close' });
    assert.ok(readFileSync(iniPath(game)).equals(bytes),
      'a preset was saved without the save button');
  });

  test('saving writes the dialog\'s values '
      + 'and keeps every other key and group as the files had them', BOUND, async () => {
    const cases = [
      { gfx: 3, extras: '1', quickBar: true },
      { gfx: 2, extras: '0', quickBar: false },
    ];
    for (const { gfx, extras, quickBar } of cases) {
      prepareFiles(game);
      const before = readIni(game);
      const loadedBefore = (await pageCall(session, 'window.backend.App.LoadGameSettings()')).value;
      const texts = await launcherTexts(session);
      await clearToasts(session);
      await openSettings(session);
      await slideTo(session, 'cfg-gfx', gfx);
      if (!quickBar) {
        await session.findElement(By.id('tab-game')).click();
        await session.findElement(By.id('cfg-quickbar-settings')).click();
      }
      await saveAndWaitClosed(session);
      await waitFor(async () => (await toasts(session, 'success'))
        .some((t) => t.includes(texts.success_save_settings)),
      { what: 'the saved toast', ...LONG });
      assert.deepEqual(await toasts(session, 'error'), []);

      const saved = readIni(game);
      const v = saved.Video;
      assert.deepEqual([v.WaterEffect, v.CloudDetail], [String(gfx), String(gfx)],
        `effects ${gfx}`);
      assert.deepEqual([v.SpaceWarp, v.SunFlare, v.AdvancedWaterUD], [extras, extras, extras],
        `effects ${gfx}`);
      assert.deepEqual([v.RenderWid, v.RenderHei, v.FullScreen, v.Sight, v['Sight-1'], v.Sight224,
        v.TreeDetail, v.GrassDetail, v.Gamma], ['1366', '768', '1', '3', '3', '3', '4', '4', '65']);
      // The old run-in-background key shows the option on; saving writes only the new one.
      assert.equal(v.RNF, '1');
      for (const [key, value] of Object.entries(before.Video)) {
        if (!VIDEO_KEYS_WRITTEN.has(key)) assert.equal(v[key], value, `video ${key} changed`);
      }
      assert.deepEqual(saved.UI, before.UI);
      assert.deepEqual(saved.Optimize, before.Optimize);
      assert.deepEqual([saved.Audio.MusicVol, saved.Audio.SoundVol], ['40', '85']);
      assert.equal(saved.Launcher.ServerHint, 'Alpha');
      assert.deepEqual([saved.Launcher.ZoomMode, saved.Launcher.NameDistance], ['1', '70']);
      assert.equal(saved.Launcher.QuickBarOn, quickBar ? '1' : '0');

      const loadedAfter = (await pageCall(session, 'window.backend.App.LoadGameSettings()')).value;
      assert.deepEqual(loadedAfter.ui, loadedBefore.ui);
      assert.deepEqual(loadedAfter.optimize, loadedBefore.optimize);
      // The account menu's switch and the back end follow the saved quick-bar
      // value, stored before the dialog closes.
      assert.equal(await js(session, `document.getElementById('cfg-quickbar').checked`), quickBar);
      assert.equal((await pageCall(session, 'window.backend.App.IsQuickBarEnabled()')).value,
        quickBar);
    }
  });

  test('a file the launcher cannot write back: the error toast, and the file stays as it was',
      BOUND, async () => {
    // A byte that is not GBK: the launcher reads the file but refuses to write
    // it back rather than damage the player's settings.
    prepareFiles(game);
    const bytes = Buffer.concat([readFileSync(iniPath(game)),
      Buffer.from('\r\n[Chat]\r\nLastLine = caf\xff\r\n', 'latin1')]);
    writeFileSync(iniPath(game), bytes);
    const texts = await launcherTexts(session);
    await clearToasts(session);
    await openSettings(session);
    assert.equal(await js(session, `document.getElementById('cfg-gfx').value`), '1',
      'the dialog still shows the settings');
    await slideTo(session, 'cfg-gfx', 4);
    await saveAndWaitClosed(session);
    await waitFor(async () => (await toasts(session, 'error'))
      .some((t) => t.includes(texts.error_save_settings)), { what: 'the error toast', ...LONG });
    assert.deepEqual(await toasts(session, 'success'), []);
    assert.ok(readFileSync(iniPath(game)).equals(bytes), 'the file changed');
  });

  test('keyboard: Tab reaches every control of each tab with a visible focus ring; '
      + 'Escape closes without saving', BOUND, async () => {
    prepareFiles(game);
    const bytes = readFileSync(iniPath(game));
    await clearToasts(session);
    await openSettings(session);
    const wanted = {
      video: ['cfg-res-w', 'cfg-fullscreen', 'cfg-vsync', 'cfg-preset-low', 'cfg-preset-medium',
        'cfg-preset-high', 'cfg-sight', 'cfg-terrain', 'cfg-tree', 'cfg-gfx', 'cfg-shadow',
        'cfg-fullglow'],
      audio: ['cfg-music', 'cfg-sound'],
      game: ['cfg-gamma', 'cfg-run-bg', 'cfg-zoom', 'cfg-quickbar-settings', 'cfg-name-dist'],
    };
    for (const [tab, ids] of Object.entries(wanted)) {
      await session.findElement(By.id(`tab-${tab}`)).click();
      const reached = new Set();
      for (let i = 0; i < 40; i++) {
        await session.actions().sendKeys(Key.TAB).perform();
        const info = await js(session, `(() => { const e = document.activeElement;
          return e ? { id: e.id || e.className, outline: getComputedStyle(e).outlineStyle,
            inDialog: Boolean(e.closest('#settingsModal')) } : null; })()`);
        if (!info || !info.inDialog) continue;
        reached.add(info.id);
        assert.notEqual(info.outline, 'none', `focus on ${info.id} shows no outline`);
      }
      for (const id of [...ids, 'tab-video', 'tab-audio', 'tab-game', 'btnSaveSettings',
        'modal-close']) {
        assert.ok(reached.has(id),
          `${id} is not reachable with Tab on the ${tab} tab (reached ${[...reached].join(', ')})`);
      }
    }
    // Keys change values as they would with the mouse; Escape drops them.
    await slideTo(session, 'cfg-name-dist', 60);
    await session.actions().sendKeys(Key.ESCAPE).perform();
    await waitFor(async () => !(await visible(session, 'settingsModal')),
      { what: 'Escape to close the dialog' });
    assert.ok(readFileSync(iniPath(game)).equals(bytes), 'Escape saved something');
  });

  test('Russian, Filipino and English: '
      + 'the titles follow the language and nothing is cut or overlaps', BOUND, async () => {
    // The longest labels, and English for its longest preset names.
    const cases = [['ru-ru', 'ru'], ['fil-ph', 'fil'], ['en-us', 'en']];
    for (const [code, suffix] of cases) {
      await closeSettings(session);
      await clearToasts(session);
      await session.findElement(By.id('langTrigger')).click();
      await waitFor(() => visible(session, 'langMenu'), { what: 'the language menu' });
      await session.findElement(By.css(`#langMenu [data-lang="${code}"]`)).click();
      await waitFor(async () =>
        (await pageCall(session, 'window.backend.App.GetCurrentLang()')).value === code,
      { what: `the language ${code}`, ...LONG });
      const texts = await launcherTexts(session);
      await waitFor(async () => (await js(session,
        `document.querySelector('#tab-video span').textContent`)) === texts.cfg_tab_video,
      { what: 'the page translated', ...LONG });
      await waitFor(async () => !(await visible(session, 'langMenu')),
        { what: 'the language menu to close' });
      // The language is kept in the settings file: prepare it after the change.
      prepareFiles(game);
      await openSettings(session);
      for (const tab of ['game', 'audio', 'video']) {
        await session.findElement(By.id(`tab-${tab}`)).click();
        await waitFor(() => visible(session, `st-panel-${tab}`), { what: `the ${tab} panel` });
        assert.equal(await dialogTitle(session),
          `${texts.cfg_settings_the_title} ${texts[`cfg_title_${tab}`]}`);
        assert.equal(await js(session, `document.querySelector('#tab-${tab} span').textContent`),
          texts[`cfg_tab_${tab}`]);
        assert.deepEqual(await layoutProblems(session), [], `${code}, the ${tab} tab`);
      }
      await clearToasts(session);
      await shot(session, `settings-video-${suffix}`);
      await session.findElement(By.id('tab-game')).click();
      await shot(session, `settings-game-${suffix}`);
      await session.findElement(By.css('#settingsModal [data-close]')).click();
      await waitFor(async () => !(await visible(session, 'settingsModal')),
        { what: 'the dialog to close' });
    }
  });
});
