// The install/update state as the page reads it from the back end, the main
// button's label for it, and the texts of the confirmation dialogs.
import { lookupText } from './texts.js';

export const KNOWN_STATES = Object.freeze(['NEED_INSTALL', 'NEED_UPDATE', 'READY']);

function pick(raw, lowerCamel) {
  const upper = lowerCamel[0].toUpperCase() + lowerCamel.slice(1);
  if (raw[lowerCamel] !== undefined && raw[lowerCamel] !== null) return raw[lowerCamel];
  return raw[upper];
}

function versionText(value) {
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  if (typeof value === 'string' && value.trim() !== '') return value.trim();
  return '0';
}

function wholeNumber(text) {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? n : 0;
}

// A status from CheckSystemStatus or the boot payload, with field names in
// lower or upper camel case, as the page keeps it. A missing status is the
// page's "CHECKING"; an empty state is worked out from the two versions.
export function normalizeStatus(raw) {
  if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) {
    return { state: 'CHECKING', localVersion: '0', remoteVersion: '0', message: '', isInterrupted: false, isUpdating: false };
  }
  const localVersion = versionText(pick(raw, 'localVersion'));
  const remoteVersion = versionText(pick(raw, 'remoteVersion'));
  const rawState = pick(raw, 'state');
  let state = typeof rawState === 'string' ? rawState.trim() : '';
  if (state === '') {
    const local = wholeNumber(localVersion);
    const remote = wholeNumber(remoteVersion);
    if (local === 0 && remote > 0) state = 'NEED_INSTALL';
    else if (local > 0 && remote > local) state = 'NEED_UPDATE';
    else if (local >= remote && remote > 0) state = 'READY';
  }
  const message = pick(raw, 'message');
  const isUpdating = pick(raw, 'isUpdating') === true;
  return {
    state,
    localVersion,
    remoteVersion,
    message: typeof message === 'string' ? message : '',
    isInterrupted: !isUpdating && pick(raw, 'isInterrupted') === true,
    isUpdating,
  };
}

// The main button's label key for a state when it is idle.
export function stateLabelKey(state) {
  if (state === 'NEED_INSTALL') return 'btn_state_install';
  if (state === 'NEED_UPDATE') return 'btn_state_update';
  return 'btn_state_play';
}

// A game counts as running when any of the game sessions is online.
export function isGameRunning(gameSessions) {
  return Array.isArray(gameSessions) && gameSessions.some((s) => s !== null && typeof s === 'object' && s.online === true);
}

// The update mode for a state: a missing install installs, all else updates.
export function updateMode(state) {
  return state === 'NEED_INSTALL' ? 'INSTALL' : 'UPDATE';
}

// The manual patch's answer told by a toast: "Sucesso" when it worked,
// "Cancelado" when the player cancelled (nothing shown), else an error.
export function manualPatchToast(answer) {
  if (typeof answer === 'string' && answer.includes('Sucesso')) return 'success';
  if (answer === 'Cancelado') return 'none';
  return 'error';
}

// The confirmation dialog's texts for "verify" or "update".
export function maintenanceTexts(kind, texts) {
  const verify = kind === 'verify';
  const prefix = verify ? 'verify' : 'update';
  return {
    title: lookupText(texts, `modal_${prefix}_title`, verify ? 'Confirmar verificação' : 'Confirmar atualização'),
    desc: lookupText(texts, `modal_${prefix}_desc`, ''),
    warn: lookupText(texts, `modal_${prefix}_warn`, ''),
    confirm: lookupText(texts, `btn_confirm_${prefix}`, 'CONFIRMAR'),
  };
}
