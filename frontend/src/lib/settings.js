// The game-settings dialog without the page: reading the six setting groups
// into control values, writing control values back into freshly loaded groups
// (every key the dialog does not own stays as loaded), the quality presets,
// and the dialog's titles and answers.
import { lookupText } from './texts.js';

export const GROUPS = Object.freeze(['video', 'audio', 'ui', 'optimize', 'launcher', 'cwkt']);

// The resolution choices, each width with the height its label shows. The
// height written with a width is the labelled one, so that what the player
// picked ("1024x768") is what the game gets.
export const RESOLUTIONS = Object.freeze([
  { width: 800, height: 600, label: '800x600' },
  { width: 1024, height: 768, label: '1024x768' },
  { width: 1280, height: 720, label: '1280x720' },
  { width: 1366, height: 768, label: '1366x768' },
  { width: 1600, height: 900, label: '1600x900' },
  { width: 1920, height: 1080, label: '1920x1080' },
]);

export const QUALITY_PRESETS = Object.freeze({
  low: Object.freeze({ sight: 0, tree: 0, terrain: 0, gfx: 0, shadow: 0, fullGlow: 0 }),
  medium: Object.freeze({ sight: 2, tree: 2, terrain: 2, gfx: 2, shadow: 1, fullGlow: 0 }),
  high: Object.freeze({ sight: 4, tree: 4, terrain: 4, gfx: 4, shadow: 1, fullGlow: 1 }),
});

function isMap(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The six groups, each a copy; a missing or malformed group is empty.
export function settingGroups(raw) {
  const src = isMap(raw) ? raw : {};
  const out = {};
  for (const name of GROUPS) out[name] = isMap(src[name]) ? { ...src[name] } : {};
  return out;
}

function stored(group, key) {
  const v = group[key];
  return typeof v === 'string' ? v.trim() : typeof v === 'number' ? String(v) : '';
}

// A whole number within [min, max] from a stored text, else the default.
function ranged(group, key, min, max, fallback) {
  const t = stored(group, key);
  const n = t === '' ? NaN : Number(t);
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.round(n)));
}

// The width a stored text stands for when it is one of the choices, else null
// (the control then has no valid choice).
export function resolutionOf(storedWidth) {
  const t = typeof storedWidth === 'string' ? storedWidth.trim() : typeof storedWidth === 'number' ? String(storedWidth) : '';
  const width = /^\d+$/.test(t) ? Number(t) : NaN;
  return RESOLUTIONS.some((r) => r.width === width) ? width : null;
}

export function renderHeightOf(width) {
  return RESOLUTIONS.find((r) => r.width === width)?.height ?? null;
}

// The controls' values from the loaded groups, with their defaults.
export function readSettings(raw) {
  const g = settingGroups(raw);
  const { video, audio, launcher, cwkt } = g;
  const wid = stored(video, 'RenderWid');
  return {
    resolution: resolutionOf(wid === '' ? '1024' : wid),
    fullScreen: stored(video, 'FullScreen') === '1',
    vsync: stored(video, 'VerticalSync') === '1',
    sight: ranged(video, 'Sight', 0, 4, 1),
    terrain: ranged(video, 'SimpleTerrain', 0, 4, 0),
    tree: ranged(video, 'TreeDetail', 0, 4, 1),
    gfx: ranged(video, 'WaterEffect', 0, 4, 0),
    shadow: ranged(video, 'Shadow', 0, 1, 1),
    fullGlow: ranged(video, 'FullGlow', 0, 1, 0),
    music: ranged(audio, 'MusicVol', 0, 100, 100),
    sound: ranged(audio, 'SoundVol', 0, 100, 100),
    gamma: ranged(video, 'Gamma', 0, 100, 50),
    runInBackground: stored(video, 'RNF') === '1' || stored(video, 'RunBg') === '1',
    zoom: stored(cwkt, 'zoom_mode') === '1',
    quickBar: stored(launcher, 'QuickBarOn') !== '0',
    nameDistance: ranged(cwkt, 'name_distance', 50, 100, 100),
  };
}

const flag = (on) => (on ? '1' : '0');

function level(value, min, max, fallback) {
  const n = Number(value);
  return String(Number.isFinite(n) ? Math.min(max, Math.max(min, Math.round(n))) : fallback);
}

// The six groups to save: the freshly loaded ones with the dialog's values
// written in. The resolution is written only for a valid choice; otherwise
// the stored width and height stay.
export function writeSettings(loaded, values) {
  const g = settingGroups(loaded);
  const v = isMap(values) ? values : {};
  const width = resolutionOf(v.resolution);
  if (width !== null) {
    g.video.RenderWid = String(width);
    g.video.RenderHei = String(renderHeightOf(width));
  }
  const sight = level(v.sight, 0, 4, 1);
  const tree = level(v.tree, 0, 4, 1);
  const gfx = level(v.gfx, 0, 4, 0);
  const extras = flag(Number(gfx) > 2);
  Object.assign(g.video, {
    FullScreen: flag(v.fullScreen === true),
    VerticalSync: flag(v.vsync === true),
    Sight: sight, 'Sight-1': sight, Sight224: sight,
    SimpleTerrain: level(v.terrain, 0, 4, 0),
    TreeDetail: tree, GrassDetail: tree,
    WaterEffect: gfx, CloudDetail: gfx, SpaceWarp: extras, SunFlare: extras, AdvancedWaterUD: extras,
    Shadow: level(v.shadow, 0, 1, 1),
    FullGlow: level(v.fullGlow, 0, 1, 0),
    Gamma: level(v.gamma, 0, 100, 50),
    RNF: flag(v.runInBackground === true),
  });
  g.audio.MusicVol = level(v.music, 0, 100, 100);
  g.audio.SoundVol = level(v.sound, 0, 100, 100);
  g.cwkt.zoom_mode = flag(v.zoom === true);
  const dist = v.nameDistance === '' || v.nameDistance === null || v.nameDistance === undefined ? 100 : v.nameDistance;
  g.cwkt.name_distance = level(dist, 50, 100, 100);
  g.launcher.QuickBarOn = flag(v.quickBar !== false);
  return g;
}

// The values after a quality preset ("low", "medium", "high"); unknown levels
// change nothing.
export function applyPreset(values, presetLevel) {
  const base = isMap(values) ? values : {};
  const preset = Object.prototype.hasOwnProperty.call(QUALITY_PRESETS, presetLevel) ? QUALITY_PRESETS[presetLevel] : null;
  return preset ? { ...base, ...preset } : { ...base };
}

export function presetToastText(presetLevel, texts) {
  const name = String(presetLevel ?? '');
  return `${lookupText(texts, 'notify_preset_applied')} ${lookupText(texts, `cfg_preset_${name}`, name.toUpperCase())}`;
}

// The dialog's title for a tab ("video", "audio", "game").
export function tabTitle(tab, texts) {
  const name = ['video', 'audio', 'game'].includes(tab) ? tab : 'video';
  return `${lookupText(texts, 'cfg_settings_the_title')} ${lookupText(texts, `cfg_title_${name}`)}`;
}

// The save answer is an error when it is the current language's error text.
export function saveAnswerIsError(answer, texts) {
  const error = lookupText(texts, 'error_save_settings', '');
  return typeof answer === 'string' && error !== '' && answer === error;
}

// The quick-bar value after saving: on only when saved as "1".
export function quickBarAfterSave(groups) {
  return settingGroups(groups).launcher.QuickBarOn === '1';
}
