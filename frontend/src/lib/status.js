// The install/update state as the page sees it: reading a status from the back
// end, what the main button and the status line show for it, what a click on
// the main button does, and how answers of the back end are classed for toasts.
import { lookupFirstText, lookupText } from './texts.js';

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

// What applying a state shows, or null while a running download, a finishing
// update or the back end's own update keeps the screen as it is. Locks are
// true (on), false (off) or null (left as they are). Texts are plain text.
export function stateLook(status, flags, texts) {
  const s = normalizeStatus(status);
  const f = flags ?? {};
  if ((f.isDownloading && !f.isPaused) || f.isFinalizingUpdate || s.isUpdating) return null;
  const withFallback = (key) => (s.message !== '' ? s.message : lookupText(texts, key));
  const look = (labelKey, icon, statusText, extra) => ({
    labelKey, label: lookupText(texts, labelKey), icon, statusText, enabled: true,
    settingsLock: false, waitingLock: false, progressIdle: true, loadServers: false, ...extra,
  });
  if (s.isInterrupted) return look('btn_state_resume', 'warning', withFallback('status_attention'), { progressIdle: false });
  switch (s.state) {
    case 'NEED_INSTALL':
      return look('btn_state_install', 'download', withFallback('status_install_fallback'), { settingsLock: true, waitingLock: null });
    case 'NEED_UPDATE':
      return look('btn_state_update', 'update', withFallback('status_update_fallback'));
    case 'READY':
      return look('btn_state_play', 'check', withFallback('status_ready_fallback'), { loadServers: true });
    default:
      return look('btn_state_error', '', s.message, { enabled: false, progressIdle: false });
  }
}

// The button for a request: "downloading", "paused", "loading", "ready" or
// anything else. "ready" while an update is being finalised acts as "loading".
export function buttonLook(request, flags, texts) {
  const f = flags ?? {};
  const state = normalizeStatus(f.status).state;
  let req = request;
  if (req === 'ready' && f.isFinalizingUpdate) req = 'loading';
  const make = (labelKey, look, enabled, statusText = null) =>
    ({ labelKey, label: lookupText(texts, labelKey), look, enabled, statusText, spinner: statusText !== null });
  if (req === 'downloading') return make('btn_state_pause', 'pause', true);
  if (req === 'paused') return make('btn_state_resume', 'normal', true);
  if (req === 'loading') {
    return make('btn_state_wait', 'normal', false, lookupFirstText(texts, ['status_checking_files', 'status_checking_connection']));
  }
  return make(stateLabelKey(state), 'normal', true);
}

// The request the busy watchdog falls back to when it ends a stuck busy state.
export function idleButtonRequest(flags) {
  const f = flags ?? {};
  if (f.isDownloading && !f.isPaused) return 'downloading';
  if (f.isPaused) return 'paused';
  return 'ready';
}

// The waiting lock after a transition ends: on while a download runs unpaused.
export function waitingLockAfterTransition(flags) {
  const f = flags ?? {};
  return Boolean(f.isDownloading && !f.isPaused);
}

// A game counts as running when any of the game sessions is online.
export function isGameRunning(gameSessions) {
  return Array.isArray(gameSessions) && gameSessions.some((s) => s !== null && typeof s === 'object' && s.online === true);
}

// The lock on the verify, update and manual tools after a game-session
// refresh: on while a game runs, off when nothing else holds them, and null
// (left as it is) while a download runs or an update is being finalised.
export function gameToolsLock(flags) {
  const f = flags ?? {};
  if (f.gameRunning) return true;
  if (f.isDownloading || f.isFinalizingUpdate) return null;
  return false;
}

// The update mode for a state: a missing install installs, all else updates.
export function updateMode(state) {
  return state === 'NEED_INSTALL' ? 'INSTALL' : 'UPDATE';
}

// What a click on the main button does, as { action, mode?, forgetPause }.
// Actions: "not-ready", "ignore", "pause", "blocked" (a game runs),
// "start-update" (with mode), "open-install", "confirm-update", "start-game", "none".
export function mainAction(ctx) {
  const c = ctx ?? {};
  if (!c.bindingsReady) return { action: 'not-ready', forgetPause: false };
  if (c.busy) return { action: 'ignore', forgetPause: false };
  const state = typeof c.state === 'string' ? c.state : '';
  const forgetPause = state === 'NEED_INSTALL' && !c.isInterrupted;
  const isPaused = forgetPause ? false : Boolean(c.isPaused);
  const result = (action, extra = {}) => ({ action, forgetPause, ...extra });
  if (c.isDownloading && !isPaused) return result('pause');
  if (isPaused || c.isInterrupted) {
    return c.gameRunning ? result('blocked') : result('start-update', { mode: updateMode(state) });
  }
  if (state === 'NEED_INSTALL') return result(c.gameRunning ? 'blocked' : 'open-install');
  if (state === 'NEED_UPDATE') return result(c.gameRunning ? 'blocked' : 'confirm-update');
  if (state === 'READY') return result('start-game');
  return result('none');
}

// Back-end answers told by toasts: one that contains "erro" in any case is an
// error; the manual patch says "Sucesso" when it worked and "Cancelado" when
// the player cancelled (nothing shown).
export function answerIsError(answer) {
  return typeof answer === 'string' && answer.toLowerCase().includes('erro');
}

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
