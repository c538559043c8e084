// The game-settings dialog (opened by the settings tool): three tabs over the
// client's video, audio and game options, quality presets, and a save that
// writes the values over freshly loaded settings so that every key the dialog
// does not show stays as the game left it.
import { call } from './api.js';
import { state } from './state.js';
import { t } from './i18n.js';
import { trace } from './trace.js';
import { closeDialog, isDialogOpen, openDialog } from './components/dialogs.js';
import { toastError, toastInfo, toastSuccess } from './components/toasts.js';
import { refreshQuickBarBar, setQuickBarChecks } from './account.js';
import {
  QUALITY_PRESETS, applyPreset, presetToastText, quickBarAfterSave, readSettings, saveAnswerIsError, tabTitle,
  writeSettings,
} from '../lib/settings.js';

// Shown when the settings cannot be read at all; it has no catalogue key.
const LOAD_FAILED = 'Erro ao carregar configurações.';
// The back end's own text for a failed save, for when the call itself fails.
const SAVE_FAILED = 'Erro ao salvar configurações.';

const TABS = ['video', 'audio', 'game'];

// Each value of the dialog and the control that holds it.
const CHECKS = { fullScreen: 'cfg-fullscreen', vsync: 'cfg-vsync', runInBackground: 'cfg-run-bg', zoom: 'cfg-zoom' };
const LEVELS = {
  sight: 'cfg-sight', terrain: 'cfg-terrain', tree: 'cfg-tree', gfx: 'cfg-gfx', shadow: 'cfg-shadow',
  fullGlow: 'cfg-fullglow', music: 'cfg-music', sound: 'cfg-sound', gamma: 'cfg-gamma', nameDistance: 'cfg-name-dist',
};

const el = (id) => document.getElementById(id);
const modal = () => el('settingsModal');
// Looked up inside the dialog: the title's id is also used elsewhere on the page.
const title = () => modal().querySelector('#st-title');

let activeTab = 'video';
let opening = false;
let saving = false;

// ---- sliders ----

// The filled part of the track and the value beside the label.
function paintSlider(input) {
  const min = Number(input.min);
  const max = Number(input.max);
  const value = Number(input.value);
  const share = max > min ? ((value - min) / (max - min)) * 100 : 0;
  input.style.setProperty('--fill', `${share}%`);
  const shown = modal().querySelector(`[data-value-of="${input.id}"]`);
  if (shown) shown.textContent = `${input.value}${shown.dataset.unit || ''}`;
}

// The preset button whose levels the quality controls hold now is marked.
function markPreset() {
  const values = controlValues();
  for (const button of modal().querySelectorAll('[data-preset]')) {
    const preset = QUALITY_PRESETS[button.dataset.preset];
    button.classList.toggle('matches', Boolean(preset) && Object.keys(preset).every((k) => values[k] === preset[k]));
  }
}

function paintSliders() {
  for (const input of modal().querySelectorAll('input[type="range"]')) paintSlider(input);
  markPreset();
}

// ---- values ----

function fillControls(values) {
  // A stored width that is not offered leaves the choice empty.
  el('cfg-res-w').value = values.resolution === null ? '' : String(values.resolution);
  for (const [field, id] of Object.entries(CHECKS)) el(id).checked = values[field] === true;
  for (const [field, id] of Object.entries(LEVELS)) el(id).value = String(values[field]);
  setQuickBarChecks(values.quickBar === true);
  paintSliders();
}

function controlValues() {
  const res = el('cfg-res-w').value;
  const values = { resolution: res === '' ? null : Number(res), quickBar: el('cfg-quickbar-settings').checked };
  for (const [field, id] of Object.entries(CHECKS)) values[field] = el(id).checked;
  for (const [field, id] of Object.entries(LEVELS)) values[field] = Number(el(id).value);
  return values;
}

// ---- tabs ----

function showTitle() {
  const text = tabTitle(activeTab, state.texts);
  title().textContent = text;
  modal().setAttribute('aria-label', text);
}

function showTab(tab) {
  activeTab = TABS.includes(tab) ? tab : 'video';
  for (const button of modal().querySelectorAll('.st-tab')) {
    const on = button.dataset.tab === activeTab;
    button.classList.toggle('active', on);
    button.setAttribute('aria-selected', String(on));
  }
  for (const panel of modal().querySelectorAll('.st-panel')) panel.hidden = panel.dataset.panel !== activeTab;
  modal().querySelector('.st-body').scrollTop = 0;
  showTitle();
}

// Left and right move between the tabs, as in any tab strip.
function onTabKey(e) {
  const step = { ArrowRight: 1, ArrowLeft: -1 }[e.key];
  if (!step) return;
  e.preventDefault();
  const next = TABS[(TABS.indexOf(activeTab) + step + TABS.length) % TABS.length];
  showTab(next);
  el(`tab-${next}`).focus();
}

// ---- opening, presets, saving ----

async function openSettings() {
  if (el('tool-settings').disabled || opening || isDialogOpen(modal())) return;
  opening = true;
  try {
    const loaded = await call('LoadGameSettings');
    fillControls(readSettings(loaded));
    showTab('video');
    openDialog(modal());
    el('tab-video').focus();
  } catch (e) {
    trace(`LoadGameSettings failed ${e.message}`);
    toastError(LOAD_FAILED);
  } finally {
    opening = false;
  }
}

function usePreset(level) {
  const values = applyPreset(controlValues(), level);
  for (const field of ['sight', 'tree', 'terrain', 'gfx', 'shadow', 'fullGlow']) el(LEVELS[field]).value = String(values[field]);
  paintSliders();
  toastInfo(presetToastText(level, state.texts));
}

function setBusy(busy) {
  const button = el('btnSaveSettings');
  button.disabled = busy;
  button.classList.toggle('is-loading', busy);
}

async function saveSettings() {
  if (saving) return;
  saving = true;
  setBusy(true);
  try {
    // The settings as the game has them now, so that nothing changed since the
    // dialog opened is lost.
    let loaded;
    try {
      loaded = await call('LoadGameSettings');
    } catch (e) {
      trace(`LoadGameSettings before saving failed ${e.message}`);
      toastError(t('error_save_config_reload'));
      return;
    }
    const groups = writeSettings(loaded, controlValues());
    let answer;
    try {
      answer = await call('SaveGameSettings', groups);
    } catch (e) {
      trace(`SaveGameSettings failed ${e.message}`);
      toastError(t('error_save_settings', SAVE_FAILED));
      return;
    }
    const text = typeof answer === 'string' ? answer : '';
    if (saveAnswerIsError(text, state.texts)) toastError(text);
    else toastSuccess(text !== '' ? text : t('success_save_settings'));

    // The quick bar as saved; the dialog closes once the back end has it, so
    // that a closed dialog means every write is done.
    const quickBar = quickBarAfterSave(groups);
    state.quickBarEnabled = quickBar;
    setQuickBarChecks(quickBar);
    await call('SetQuickBarEnabled', quickBar).catch((e) => trace(`SetQuickBarEnabled failed ${e.message}`));
    refreshQuickBarBar();
    closeDialog(modal());
  } finally {
    setBusy(false);
    saving = false;
  }
}

// ---- wiring ----

let wired = false;

// The game-settings dialog (opened by the settings tool).
export function wireSettings() {
  if (wired || !modal()) return;
  wired = true;
  el('tool-settings').addEventListener('click', () => { openSettings(); });
  for (const button of modal().querySelectorAll('.st-tab')) {
    button.addEventListener('click', () => showTab(button.dataset.tab));
    button.addEventListener('keydown', onTabKey);
  }
  for (const button of modal().querySelectorAll('[data-preset]')) {
    button.addEventListener('click', () => usePreset(button.dataset.preset));
  }
  for (const input of modal().querySelectorAll('input[type="range"]')) {
    input.addEventListener('input', () => { paintSlider(input); markPreset(); });
  }
  for (const id of [LEVELS.shadow, LEVELS.fullGlow]) el(id).addEventListener('change', markPreset);
  el('btnSaveSettings').addEventListener('click', () => { saveSettings(); });
  showTab('video');
  paintSliders();
}

// The dialog's texts after a language change.
export function settingsTextsChanged() {
  if (modal()) showTitle();
}
