// The game-settings dialog: reading the groups, writing them back, presets.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  applyPreset, presetToastText, quickBarAfterSave, readSettings, renderHeightOf, resolutionOf, saveAnswerIsError,
  settingGroups, tabTitle, writeSettings,
} from '../src/lib/settings.js';

test('empty groups read as the defaults', () => {
  assert.deepEqual(readSettings(undefined), {
    resolution: 1024, fullScreen: false, vsync: false, sight: 1, terrain: 0, tree: 1, gfx: 0, shadow: 1, fullGlow: 0,
    music: 100, sound: 100, gamma: 50, runInBackground: false, zoom: false, quickBar: true, nameDistance: 100,
  });
  assert.deepEqual(Object.keys(settingGroups({ video: [], audio: 'x' })), ['video', 'audio', 'ui', 'optimize', 'launcher', 'cwkt']);
});

test('stored values: flags, ranges, the old run-in-background key, a width not offered', () => {
  const cases = [
    [{ video: { RunBg: '1' } }, 'runInBackground', true],
    [{ video: { RNF: '1', RunBg: '0' } }, 'runInBackground', true],
    [{ launcher: { QuickBarOn: '0' } }, 'quickBar', false],
    [{ launcher: { QuickBarOn: '' } }, 'quickBar', true],
    [{ video: { FullScreen: 'true' } }, 'fullScreen', false],
    [{ video: { Sight: '9' } }, 'sight', 4],
    [{ video: { Sight: 'abc' } }, 'sight', 1],
    [{ cwkt: { name_distance: '10' } }, 'nameDistance', 50],
    [{ video: { RenderWid: '1920' } }, 'resolution', 1920],
    [{ video: { RenderWid: '1440' } }, 'resolution', null],
    [{ video: { RenderWid: '1920px' } }, 'resolution', null],
  ];
  for (const [groups, field, want] of cases) assert.equal(readSettings(groups)[field], want, JSON.stringify(groups));
  for (const [w, h] of [[800, 600], [1024, 768], [1280, 720], [1366, 768], [1600, 900], [1920, 1080], [1440, null]]) {
    assert.equal(renderHeightOf(w), h);
  }
  assert.equal(resolutionOf(' 800 '), 800);
  assert.equal(resolutionOf({}), null);
});

test('saving writes the dialog keys and keeps every other key and group as loaded', () => {
  const loaded = {
    video: { RenderWid: '1280', RenderHei: '720', Hidden: 'keep', RunBg: '1', WaterEffect: '0' },
    audio: { Extra: 'a' }, ui: { Layout: 'x' }, optimize: { Threads: '4' }, launcher: {}, cwkt: { other: 'y' },
  };
  const values = { ...readSettings(loaded), resolution: 800, gfx: 3, nameDistance: '' };
  const saved = writeSettings(loaded, values);
  assert.deepEqual(saved.ui, { Layout: 'x' });
  assert.deepEqual(saved.optimize, { Threads: '4' });
  assert.equal(saved.video.Hidden, 'keep');
  assert.equal(saved.audio.Extra, 'a');
  assert.equal(saved.cwkt.other, 'y');
  assert.equal(saved.video.RunBg, '1', 'the old key is left alone');
  assert.equal(saved.video.RNF, '1');
  assert.deepEqual([saved.video.RenderWid, saved.video.RenderHei], ['800', '600']);
  assert.deepEqual([saved.video.SpaceWarp, saved.video.SunFlare, saved.video.AdvancedWaterUD], ['1', '1', '1']);
  assert.deepEqual([saved.video.WaterEffect, saved.video.CloudDetail], ['3', '3']);
  assert.deepEqual([saved.video.Sight, saved.video['Sight-1'], saved.video.Sight224], ['1', '1', '1']);
  assert.deepEqual([saved.video.TreeDetail, saved.video.GrassDetail], ['1', '1']);
  assert.equal(saved.cwkt.name_distance, '100');
  assert.equal(saved.launcher.QuickBarOn, '1');
  assert.equal(quickBarAfterSave(saved), true);
  assert.equal(loaded.video.RNF, undefined, 'the loaded groups are not changed');

  const two = writeSettings(loaded, { ...values, gfx: 2 });
  assert.deepEqual([two.video.SpaceWarp, two.video.SunFlare, two.video.AdvancedWaterUD], ['0', '0', '0']);
  // A width that is not offered keeps the stored width and height.
  const odd = { video: { RenderWid: '1440', RenderHei: '900' } };
  const kept = writeSettings(odd, readSettings(odd));
  assert.deepEqual([kept.video.RenderWid, kept.video.RenderHei], ['1440', '900']);
  const bad = writeSettings({}, { resolution: 'x', sight: '<script>', music: 500, quickBar: false });
  assert.deepEqual([bad.video.RenderWid, bad.video.Sight, bad.audio.MusicVol, bad.launcher.QuickBarOn], [undefined, '1', '100', '0']);
  assert.equal(quickBarAfterSave(bad), false);
});

test('quality presets, the preset toast, tab titles and the save answer', () => {
  const base = readSettings({});
  assert.deepEqual(applyPreset(base, 'high'), { ...base, sight: 4, tree: 4, terrain: 4, gfx: 4, shadow: 1, fullGlow: 1 });
  assert.deepEqual(applyPreset(base, 'low'), { ...base, sight: 0, tree: 0, terrain: 0, gfx: 0, shadow: 0, fullGlow: 0 });
  assert.deepEqual(applyPreset(base, 'medium'), { ...base, sight: 2, tree: 2, terrain: 2, gfx: 2, shadow: 1, fullGlow: 0 });
  assert.deepEqual(applyPreset(base, '__proto__'), base);
  assert.equal(presetToastText('medium', { notify_preset_applied: 'Preset applied:', cfg_preset_medium: 'QUALITY MEDIUM' }),
    'Preset applied: QUALITY MEDIUM');
  assert.equal(presetToastText('low', {}), 'Predefinição aplicada: LOW');
  assert.equal(tabTitle('audio', {}), 'CONFIGURAÇÃO DE ÁUDIO');
  assert.equal(tabTitle('game', { cfg_settings_the_title: 'SETTINGS FOR', cfg_title_game: 'GAME' }), 'SETTINGS FOR GAME');
  const texts = { error_save_settings: 'Error saving settings.' };
  assert.equal(saveAnswerIsError('Error saving settings.', texts), true);
  assert.equal(saveAnswerIsError('Settings saved successfully.', texts), false);
  assert.equal(saveAnswerIsError('', {}), false);
});
