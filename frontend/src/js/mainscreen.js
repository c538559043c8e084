// The action bar: the install/update state and its events turned into the
// main button, the status line, the progress display and the locks; the
// install and confirmation dialogs with their disk check; verification, the
// manual package, and the game start.
import { bindingsReady, call, isBound } from './api.js';
import { emit, on, registerOnce } from './events.js';
import { state } from './state.js';
import { t } from './i18n.js';
import { trace } from './trace.js';
import { toastError, toastInfo, toastSuccess, toastWarning } from './components/toasts.js';
import { closeDialog, openDialog } from './components/dialogs.js';
import { hideTooltips } from './components/tooltips.js';
import { loadServerDataList } from './servers.js';
import {
  buttonLook, gameToolsLock, idleButtonRequest, isGameRunning, mainAction, maintenanceTexts, manualPatchToast,
  normalizeStatus, stateLook, waitingLockAfterTransition,
} from '../lib/status.js';
import { progressState, progressView } from '../lib/progress.js';

const el = (id) => document.getElementById(id);
const WATCHDOG_MS = 45000;
const START_CHECK_MS = 20000;
const STATUS_LIMIT_MS = 45000;

const timers = { busy: null, finalize: null, startCheck: null };
let maintenanceKind = '';
let downloadSeen = false;

function stopTimer(name) {
  if (timers[name] !== null) clearTimeout(timers[name]);
  timers[name] = null;
}

function gameRunning() {
  return isGameRunning(state.gameSessions);
}

function flags() {
  return { ...state, status: state.currentAppState };
}

// ---- status line, versions, progress ----

const ICONS = { check: 'bi-check-circle-fill ok', download: 'bi-download warn', update: 'bi-arrow-repeat warn', warning: 'bi-exclamation-triangle-fill warn', error: 'bi-x-octagon-fill error' };

export function setStatusLine(text, icon = '') {
  el('status-text').textContent = text ?? '';
  const mark = el('statusIcon');
  mark.className = 'status-icon';
  if (icon === 'spinner') mark.classList.add('spinner-icon');
  else if (ICONS[icon]) mark.classList.add('bi', ...ICONS[icon].split(' '));
}

export function showVersions() {
  el('ver-local').textContent = state.currentAppState.localVersion || '0';
  el('ver-remote').textContent = state.currentAppState.remoteVersion || '0';
}

export function mergeStatus(raw) {
  state.currentAppState = { ...state.currentAppState, ...normalizeStatus(raw) };
  showVersions();
}

function setBars(file, total) {
  el('bar-file').style.width = `${file}%`;
  el('bar-total').style.width = `${total}%`;
}

function setProgressIdle(idle) {
  el('updateProgressWrap').classList.toggle('is-idle', idle);
  if (idle) {
    setBars(0, 0);
    el('tech-details-container').hidden = true;
  }
}

function showDetails(view) {
  el('tech-details-container').hidden = !view.showDetails;
  el('progress-percent').textContent = view.percentText;
  el('speed-text').textContent = view.speed;
  el('eta-text').textContent = view.eta;
}

// ---- locks ----

function lockButtons(ids, on) {
  for (const id of ids) el(id).disabled = on;
}

export function setInterfaceLockedWaiting(on) {
  lockButtons(['tool-verify', 'tool-settings', 'tool-auto', 'tool-manual', 'headerCloseBtn'], on);
}

// The interface lock holds the same buttons as the waiting lock.
export const setInterfaceLocked = setInterfaceLockedWaiting;

export function setInterfaceSettingsLock(on) {
  lockButtons(['tool-verify', 'tool-settings', 'tool-manual'], on);
}

export function syncGameUpdateToolsLock(gameSessions) {
  const running = isGameRunning(gameSessions);
  const lock = gameToolsLock({ ...state, gameRunning: running });
  if (lock !== null) lockButtons(['tool-verify', 'tool-auto', 'tool-manual'], lock);
  if (running) refreshAppStatus();
}

// ---- the main button ----

function setButton(label, { enabled = true, pause = false, spinner = false } = {}) {
  el('btn-main-text').textContent = label;
  const button = el('btn-main');
  button.disabled = !enabled;
  button.classList.toggle('is-pause', pause);
  button.classList.toggle('is-loading', spinner);
}

export function updateButtonState(request) {
  const look = buttonLook(request, flags(), state.texts);
  setButton(look.label, { enabled: look.enabled, pause: look.look === 'pause' });
  if (look.statusText !== null) setStatusLine(look.statusText, 'spinner');
  if (request === 'downloading' || request === 'paused') {
    endBusy();
    setInterfaceLockedWaiting(waitingLockAfterTransition(state));
  }
}

function endBusy() {
  state.mainActionBusy = false;
  stopTimer('busy');
  el('btn-main').classList.remove('is-loading');
}

export function finishMainActionTransition() {
  endBusy();
  setInterfaceLockedWaiting(waitingLockAfterTransition(state));
}

export function setMainButtonBusy() {
  state.mainActionBusy = true;
  setButton(t('btn_state_starting'), { enabled: false, spinner: true });
  setStatusLine(t('msg_starting_game'), 'spinner');
  setInterfaceLockedWaiting(true);
  stopTimer('busy');
  timers.busy = setTimeout(() => {
    timers.busy = null;
    if (!state.mainActionBusy) return;
    endBusy();
    const request = idleButtonRequest(state);
    if (request === 'ready') applyStateToUI();
    else updateButtonState(request);
  }, WATCHDOG_MS);
}

export function applyStateToUI() {
  const look = stateLook(state.currentAppState, state, state.texts);
  if (!look) return;
  setButton(look.label, { enabled: look.enabled });
  setStatusLine(look.statusText, look.icon || (look.enabled ? '' : 'error'));
  if (look.settingsLock !== null) setInterfaceSettingsLock(look.settingsLock);
  if (look.waitingLock === false) setInterfaceLockedWaiting(false);
  if (look.progressIdle) setProgressIdle(true);
  if (look.loadServers) loadServerDataList();
  syncGameUpdateToolsLock(state.gameSessions);
}

// ---- status ----

export async function refreshAppStatus() {
  try {
    mergeStatus(await call('CheckSystemStatus'));
  } catch (e) {
    console.error('CheckSystemStatus', e);
    trace(`refreshAppStatus failed ${e.message}`);
    return;
  }
  applyStateToUI();
}

// The status check: the offline look when the back end has not answered within
// 45 seconds (a later answer still applies its state).
export function checkStatus() {
  setStatusLine(t('status_checking_connection'), 'spinner');
  return new Promise((resolve) => {
    const limit = setTimeout(() => {
      setStatusLine(t('status_server_unavailable'), 'error');
      setButton(t('btn_state_offline'), { enabled: true });
      resolve();
    }, STATUS_LIMIT_MS);
    refreshAppStatus().finally(() => {
      clearTimeout(limit);
      resolve();
    });
  });
}

// ---- updates ----

function applyUpdateProgressUI(event) {
  const view = progressView(event);
  if (['CHECKING', 'DOWNLOADING', 'INSTALLING'].includes(view.state)) {
    state.isDownloading = true;
    state.isPaused = false;
    state.currentAppState.isInterrupted = false;
    setProgressIdle(false);
    endBusy();
    setButton(t('btn_state_wait'), { enabled: false });
    setInterfaceLockedWaiting(true);
  }
  showDetails(view);
  if (view.statusText) setStatusLine(view.statusText, 'spinner');
  setBars(view.fileBar, view.totalBar);
}

export function beginUpdateUI(text) {
  state.isFinalizingUpdate = false;
  endBusy();
  applyUpdateProgressUI({ state: 'CHECKING', filename: text, totalPercent: 0 });
}

function inWaitingLook() {
  return el('btn-main').disabled && el('btn-main-text').textContent === t('btn_state_wait');
}

export function startUpdateProcessFireAndForget(mode) {
  beginUpdateUI(t('status_update_connecting'));
  if (!window.runtime || typeof window.runtime.EventsEmit !== 'function') {
    finishMainActionTransition();
    toastError(t('status_launcher_not_ready'));
    return;
  }
  setTimeout(() => emit('launcher-start-update', mode), 0);
  // An update that has not started downloading within 20 seconds hands the
  // button back, so the player is never left in front of a dead one.
  downloadSeen = false;
  stopTimer('startCheck');
  timers.startCheck = setTimeout(() => {
    timers.startCheck = null;
    if (downloadSeen || !inWaitingLook()) return;
    state.isDownloading = false;
    finishMainActionTransition();
    applyStateToUI();
    toastWarning(t('status_update_stalled'));
  }, START_CHECK_MS);
}

function onProgress(event) {
  const kind = progressState(event);
  if (kind === '') return;
  if (kind !== 'CHECKING') {
    downloadSeen = true;
    stopTimer('startCheck');
  }
  if (kind === 'CHECKING' || kind === 'INSTALLING') {
    applyUpdateProgressUI(event);
    return;
  }
  if (kind === 'DOWNLOADING') {
    // A progress line still on its way when the player paused says nothing
    // new: the download is paused until the player resumes it.
    if (state.isPaused && !state.isDownloading) return;
    state.isDownloading = true;
    state.isPaused = false;
    setProgressIdle(false);
    const view = progressView(event);
    if (view.statusText) setStatusLine(view.statusText, 'spinner');
    showDetails(view);
    setBars(view.fileBar, view.totalBar);
    updateButtonState('downloading');
  } else if (kind === 'PAUSED') {
    state.isDownloading = false;
    state.isPaused = true;
    setStatusLine(t('status_update_paused_short'), 'warning');
    el('tech-details-container').hidden = true;
    updateButtonState('paused');
  } else if (kind === 'COMPLETED') {
    state.isDownloading = false;
    state.isPaused = false;
    state.isFinalizingUpdate = true;
    el('tech-details-container').hidden = true;
    setBars(100, 100);
    updateButtonState('loading');
    setStatusLine(t('status_client_ready'), 'spinner');
    setInterfaceLockedWaiting(true);
    stopTimer('finalize');
    timers.finalize = setTimeout(() => {
      timers.finalize = null;
      if (!state.isFinalizingUpdate) return;
      trace('update finalize watchdog');
      state.isFinalizingUpdate = false;
      state.isDownloading = false;
      finishMainActionTransition();
      call('ResetUpdateLock').catch(() => {});
      refreshAppStatus();
    }, WATCHDOG_MS);
  }
}

function onPaused() {
  state.isDownloading = false;
  state.isPaused = true;
  state.isFinalizingUpdate = false;
  state.currentAppState.isInterrupted = true;
  finishMainActionTransition();
  updateButtonState('paused');
  setStatusLine(t('status_user_paused'), 'warning');
}

async function onComplete() {
  stopTimer('finalize');
  stopTimer('startCheck');
  state.isDownloading = false;
  state.isPaused = false;
  state.isFinalizingUpdate = false;
  state.currentAppState.isInterrupted = false;
  finishMainActionTransition();
  setProgressIdle(true);
  await refreshAppStatus();
  loadServerDataList();
}

function onError(text) {
  stopTimer('finalize');
  stopTimer('startCheck');
  state.isDownloading = false;
  state.isPaused = true;
  state.isFinalizingUpdate = false;
  finishMainActionTransition();
  updateButtonState('paused');
  // The run has stopped: the status line says why instead of its last step.
  const message = typeof text === 'string' && text !== '' ? text : t('status_update_failed');
  setStatusLine(message, 'error');
  toastError(message);
}

// ---- the game ----

function endGameStart() {
  endBusy();
  setInterfaceLockedWaiting(false);
  el('btn-main').disabled = false;
  if (state.currentAppState.state === 'READY') {
    setButton(t('btn_state_play'));
    setStatusLine(t('status_ready'), 'check');
  }
}

export function requestStartGame() {
  if (!state.selectedServer) {
    toastWarning(t('status_select_server'));
    return;
  }
  if (!window.runtime || typeof window.runtime.EventsEmit !== 'function') {
    toastError(t('status_launcher_not_ready'));
    return;
  }
  hideTooltips();
  setMainButtonBusy();
  trace(`requestStartGame server=${state.selectedServer}`);
  const server = state.selectedServer;
  setTimeout(() => emit('launcher-start-game', server), 0);
}

// ---- dialogs ----

// The dialog's disk line. A number and its unit never wrap apart, and when
// the back end knows the space is short the dialog's confirm stays disabled.
function showSpace(target, result, confirm) {
  const line = el(target);
  const message = result && typeof result.message === 'string' ? result.message : '';
  line.textContent = message.replace(/(\d)\s+(?=[KMGT]?i?B\b)/g, '$1\u00a0');
  const short = Boolean(result) && result.ok === false;
  line.classList.toggle('is-bad', short);
  el(confirm).disabled = short && result.unknown !== true;
}

async function installDir() {
  if (isBound('GetGameInstallDir')) return String(await call('GetGameInstallDir') ?? '');
  const dir = String(await call('GetCurrentDir') ?? '');
  return dir ? `${dir}\\element` : '';
}

export async function openInstallModal() {
  try {
    const [dir, space] = await Promise.all([installDir(), call('PreflightInstall')]);
    el('installPathDisplay').textContent = dir.trim() !== '' ? dir : '—';
    showSpace('installSpaceInfo', space, 'btnConfirmInstall');
    openDialog(el('installModal'));
    el('btnConfirmInstall').focus();
  } catch {
    toastError(t('status_install_modal_error'));
  }
}

async function confirmInstall() {
  if (gameRunning()) {
    toastWarning(t('msg_updates_blocked_game_running'));
    return;
  }
  let space;
  try {
    space = await call('PreflightInstall');
  } catch (e) {
    toastError(e.message);
    return;
  }
  showSpace('installSpaceInfo', space, 'btnConfirmInstall');
  if (!space || space.ok === false) {
    toastError(space && space.message ? space.message : t('modal_space_insufficient_short'));
    return;
  }
  closeDialog(el('installModal'));
  setTimeout(() => emit('launcher-start-update', 'INSTALL'), 0);
  beginUpdateUI(t('status_update_connecting'));
}

const PREFLIGHT = { verify: 'PreflightVerify', update: 'PreflightUpdate' };

export async function openMaintenanceConfirm(kind) {
  if (!bindingsReady()) {
    toastError(t('status_launcher_not_ready'));
    return;
  }
  if (gameRunning()) {
    toastWarning(t('msg_updates_blocked_game_running'));
    return;
  }
  maintenanceKind = kind;
  let space;
  try {
    space = await call(PREFLIGHT[kind]);
  } catch (e) {
    // The check itself failed: the space is not known to be short.
    space = { ok: false, unknown: true, message: e.message };
  }
  const texts = maintenanceTexts(kind, state.texts);
  el('maintenanceTitle').textContent = texts.title;
  el('maintenanceDesc').textContent = texts.desc;
  el('maintenanceDesc').hidden = texts.desc === '';
  el('maintenanceWarn').textContent = texts.warn;
  el('maintenanceWarnRow').hidden = texts.warn === '';
  el('btnConfirmMaintenance').textContent = texts.confirm;
  el('maintenanceIcon').className = kind === 'verify' ? 'bi bi-shield-check' : 'bi bi-arrow-repeat';
  showSpace('maintenanceSpaceInfo', space, 'btnConfirmMaintenance');
  openDialog(el('maintenanceConfirmModal'));
  el('btnConfirmMaintenance').focus();
}

async function confirmMaintenance() {
  const kind = maintenanceKind;
  closeDialog(el('maintenanceConfirmModal'));
  maintenanceKind = '';
  if (!PREFLIGHT[kind]) return;
  let space;
  try {
    space = await call(PREFLIGHT[kind]);
  } catch (e) {
    toastError(e.message);
    return;
  }
  if (!space || space.ok === false) {
    toastError(space && space.message ? space.message : t('modal_space_insufficient_short'));
    return;
  }
  if (kind === 'verify') await runVerification();
  else startUpdateProcessFireAndForget('UPDATE');
}

async function runVerification() {
  updateButtonState('loading');
  toastInfo(t('notify_integrity'));
  setInterfaceLocked(true);
  try {
    await call('VerifyFiles');
  } catch {
    toastError(t('notify_integrity_error'));
    setInterfaceLocked(false);
    applyStateToUI();
  }
}

// ---- clicks ----

export async function handleMainAction() {
  const decision = mainAction({
    bindingsReady: bindingsReady(),
    busy: state.mainActionBusy,
    state: state.currentAppState.state,
    isInterrupted: state.currentAppState.isInterrupted,
    isPaused: state.isPaused,
    isDownloading: state.isDownloading,
    gameRunning: gameRunning(),
  });
  trace(`handleMainAction ${decision.action}`);
  if (decision.forgetPause) state.isPaused = false;
  switch (decision.action) {
    case 'not-ready':
      toastError(t('status_launcher_not_ready'));
      break;
    case 'pause':
      beginUpdateUI(t('status_action_pausing'));
      await call('PauseUpdate').catch((e) => trace(`PauseUpdate failed ${e.message}`));
      state.isDownloading = false;
      state.isPaused = true;
      finishMainActionTransition();
      updateButtonState('paused');
      setStatusLine(t('status_user_paused'), 'warning');
      break;
    case 'blocked':
      toastWarning(t('msg_updates_blocked_game_running'));
      break;
    case 'start-update':
      startUpdateProcessFireAndForget(decision.mode);
      break;
    case 'open-install':
      await openInstallModal();
      break;
    case 'confirm-update':
      await openMaintenanceConfirm('update');
      break;
    case 'start-game':
      requestStartGame();
      break;
    default:
      break;
  }
}

async function manualUpdate() {
  if (gameRunning()) {
    toastWarning(t('msg_updates_blocked_game_running'));
    return;
  }
  try {
    const answer = await call('InstallUpdateManual');
    const kind = manualPatchToast(answer);
    if (kind === 'success') toastSuccess(answer);
    else if (kind === 'error') toastError(String(answer ?? ''));
  } catch (e) {
    toastError(e.message);
  }
}

function handleToolUpdate() {
  if (gameRunning()) {
    toastWarning(t('msg_updates_blocked_game_running'));
    return;
  }
  if (state.currentAppState.state === 'READY') {
    toastInfo(t('msg_already_updated'));
    return;
  }
  handleMainAction();
}

function verifyIntegrity() {
  if (state.isDownloading) return;
  if (gameRunning()) {
    toastWarning(t('msg_updates_blocked_game_running'));
    return;
  }
  openMaintenanceConfirm('verify');
}

export function registerUpdateListeners() {
  registerOnce('updates', () => {
    on('update-progress', onProgress);
    on('update-paused', onPaused);
    on('update-complete', () => { onComplete(); });
    on('update-error', onError);
    on('serverlist-updated', () => { loadServerDataList(); });
    on('game-start-success', () => {
      endGameStart();
      toastSuccess(t('status_game_started'));
      syncGameUpdateToolsLock(state.gameSessions);
      refreshAppStatus();
    });
    on('game-start-error', (text) => {
      endGameStart();
      toastError(typeof text === 'string' && text !== '' ? text : t('toast_title_error'));
    });
  });
}

export function wireMainScreen() {
  el('btn-main').addEventListener('click', () => { handleMainAction(); });
  el('tool-auto').addEventListener('click', handleToolUpdate);
  el('tool-verify').addEventListener('click', verifyIntegrity);
  el('tool-manual').addEventListener('click', () => { manualUpdate(); });
  el('btnConfirmInstall').addEventListener('click', () => { confirmInstall(); });
  el('btnConfirmMaintenance').addEventListener('click', () => { confirmMaintenance(); });
}
