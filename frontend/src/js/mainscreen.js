// The action bar: the install/update state and its events fed to one state
// machine that decides the main button, the status line, the progress display
// and the locks; the install and confirmation dialogs with their disk check;
// verification, the manual package, and the game start.
import { bindingsReady, call, isBound } from './api.js';
import { emit, on, registerOnce } from './events.js';
import { state } from './state.js';
import { t } from './i18n.js';
import { trace } from './trace.js';
import { toastError, toastInfo, toastSuccess, toastWarning } from './components/toasts.js';
import { closeDialog, openDialog } from './components/dialogs.js';
import { hideTooltips } from './components/tooltips.js';
import { loadServerDataList, selectedServerIsOff } from './servers.js';
import { parseServerLine } from '../lib/servers.js';
import { isGameRunning, maintenanceTexts, manualPatchToast } from '../lib/status.js';
import { barView, clickAction, initialBar, startCheckFires, step } from '../lib/actionbar.js';
import { progressState } from '../lib/progress.js';

const el = (id) => document.getElementById(id);
const WATCHDOG_MS = 45000;
const START_CHECK_MS = 20000;
const STATUS_LIMIT_MS = 45000;

const timers = { busy: null, finalize: null, startCheck: null };
let maintenanceKind = '';

function stopTimer(name) {
  if (timers[name] !== null) clearTimeout(timers[name]);
  timers[name] = null;
}

// Whether a game client runs, as the last game-session refresh told the bar.
function gameRunning() {
  return bar.gameRunning;
}

// ---- the action bar: one state machine, drawn after every event ----

let bar = initialBar();
let sessionsKey = null;

const ICONS = { check: 'bi-check-circle-fill ok', download: 'bi-download warn', update: 'bi-arrow-repeat warn', warning: 'bi-exclamation-triangle-fill warn', error: 'bi-x-octagon-fill error' };

export function setStatusLine(text, icon = '') {
  el('status-text').textContent = text ?? '';
  const mark = el('statusIcon');
  mark.className = 'status-icon';
  if (icon === 'spinner') mark.classList.add('spinner-icon');
  else if (ICONS[icon]) mark.classList.add('bi', ...ICONS[icon].split(' '));
}

function showVersions() {
  el('ver-local').textContent = bar.status.localVersion || '0';
  el('ver-remote').textContent = bar.status.remoteVersion || '0';
}

function drawProgress(view) {
  el('updateProgressWrap').classList.toggle('is-idle', view.idle);
  el('bar-file').style.width = `${view.fileBar}%`;
  el('bar-total').style.width = `${view.totalBar}%`;
  el('bar-file-track').setAttribute('aria-valuenow', String(Math.round(view.fileBar)));
  el('bar-total-track').setAttribute('aria-valuenow', String(Math.round(view.totalBar)));
  const details = view.details;
  el('tech-details-container').hidden = details === null;
  if (details !== null) {
    el('progress-percent').textContent = details.percentText;
    el('bytes-text').textContent = details.sizes;
    el('bytes-text').hidden = details.sizes === '';
    el('speed-text').textContent = details.speed;
    el('eta-text').textContent = details.eta;
  }
}

function drawButton(look) {
  el('btn-main-text').textContent = look.label;
  const button = el('btn-main');
  button.disabled = !look.enabled;
  button.classList.toggle('is-pause', look.look === 'pause');
  button.classList.toggle('is-loading', look.spinner);
}

let announced = '';

// Draws the action bar from the machine: called after every transition and
// after a language change, so the texts follow the language and nothing else moves.
export function renderActionBar() {
  const view = barView(bar, state.texts, document.documentElement.lang || 'pt-BR');
  drawButton(view.button);
  setStatusLine(view.status.text, view.status.icon);
  // Screen readers hear a change of state, not every file of a download.
  const announce = `${view.phase}|${view.notice}`;
  if (announce !== announced) {
    announced = announce;
    el('statusAnnounce').textContent = [view.status.text, view.notice].filter((s) => s !== '').join(' ');
  }
  const notice = el('statusNotice');
  notice.textContent = view.notice;
  notice.hidden = view.notice === '';
  drawProgress(view.progress);
  for (const [id, locked] of Object.entries(view.locks)) el(id).disabled = locked;
  showVersions();
}

// Work that waits until the player is free: a client is installed and no run
// is under way (the bonus pop-up on a first start waits for the install).
const FREE = new Set(['ready', 'playing', 'update', 'blocked', 'offline']);
let freeWaiters = [];

export function whenPlayerIsFree(work) {
  if (FREE.has(bar.phase)) work();
  else freeWaiters.push(work);
}

function feed(event) {
  const before = bar.phase;
  bar = step(bar, event);
  state.currentAppState = bar.status;
  renderActionBar();
  if (bar.phase !== before) trace(`action bar ${before} -> ${bar.phase} (${event.type})`);
  if (FREE.has(bar.phase) && freeWaiters.length > 0) {
    const waiting = freeWaiters;
    freeWaiters = [];
    for (const work of waiting) work();
  }
  return before;
}

function becameReady(before) {
  const ready = (phase) => phase === 'ready' || phase === 'playing';
  return ready(bar.phase) && !ready(before);
}

export function mergeStatus(raw) {
  if (becameReady(feed({ type: 'status', status: raw }))) loadServerDataList();
}

// Applies the last status: a look left by a slow check or the boot gives way
// to what the status says.
export function applyStateToUI() {
  if (becameReady(feed({ type: 'check-ended' }))) loadServerDataList();
}

// The running-game lock follows every game-session refresh; a change of the
// running clients reads the status once.
export function syncGameUpdateToolsLock(gameSessions) {
  feed({ type: 'sessions', running: isGameRunning(gameSessions) });
  const key = JSON.stringify((Array.isArray(gameSessions) ? gameSessions : [])
    .filter((s) => s !== null && typeof s === 'object' && s.online === true)
    .map((s) => [String(s.account ?? ''), String(s.character ?? ''), Number(s.pid) || 0])
    .sort());
  if (sessionsKey !== null && key !== sessionsKey) refreshAppStatus();
  sessionsKey = key;
}

// ---- status ----

export async function refreshAppStatus() {
  let raw;
  try {
    raw = await call('CheckSystemStatus');
  } catch (e) {
    console.error('CheckSystemStatus', e);
    trace(`refreshAppStatus failed ${e.message}`);
    return;
  }
  mergeStatus(raw);
}

// The status check: the offline look when the back end has not answered within
// 45 seconds (a later answer still applies its state). A run under way keeps
// its look.
export function checkStatus() {
  feed({ type: 'check' });
  return new Promise((resolve) => {
    const limit = setTimeout(() => {
      feed({ type: 'status-slow' });
      resolve();
    }, STATUS_LIMIT_MS);
    refreshAppStatus().finally(() => {
      clearTimeout(limit);
      resolve();
    });
  });
}

// ---- runs ----

function startCheck() {
  stopTimer('startCheck');
  timers.startCheck = setTimeout(() => {
    timers.startCheck = null;
    if (!startCheckFires(bar)) return;
    feed({ type: 'start-timeout' });
    toastWarning(t('status_update_stalled'));
  }, START_CHECK_MS);
}

// An update or install started by the button; an update that has not started
// downloading within 20 seconds hands the button back, so the player is never
// left in front of a dead one.
export function startUpdateProcessFireAndForget(mode) {
  feed({ type: 'start-run', kind: 'update', text: t('status_update_connecting') });
  if (!window.runtime || typeof window.runtime.EventsEmit !== 'function') {
    feed({ type: 'run-refused' });
    toastError(t('status_launcher_not_ready'));
    return;
  }
  setTimeout(() => emit('launcher-start-update', mode), 0);
  startCheck();
}

function onProgress(event) {
  const kind = progressState(event);
  if (kind === '') return;
  feed({ type: 'progress', event });
  if (bar.phase === 'finalising' && kind === 'COMPLETED') {
    stopTimer('startCheck');
    stopTimer('finalize');
    timers.finalize = setTimeout(() => {
      timers.finalize = null;
      if (bar.phase !== 'finalising') return;
      trace('update finalize watchdog');
      feed({ type: 'finalise-timeout' });
      call('ResetUpdateLock').catch(() => {});
      refreshAppStatus().finally(() => feed({ type: 'check-ended' }));
    }, WATCHDOG_MS);
  }
}

function onPaused() {
  stopTimer('startCheck');
  stopTimer('finalize');
  feed({ type: 'paused' });
}

async function onComplete() {
  stopTimer('finalize');
  stopTimer('startCheck');
  feed({ type: 'complete' });
  await refreshAppStatus();
  feed({ type: 'check-ended' });
  loadServerDataList();
}

function onError(text) {
  stopTimer('finalize');
  stopTimer('startCheck');
  // The run has stopped: the bar says so and the reason stays under the
  // status line, whole, until the player acts.
  const message = typeof text === 'string' && text !== '' ? text : t('status_update_failed');
  feed({ type: 'error', text: message });
  toastError(message);
}

async function pauseDownload() {
  feed({ type: 'pause-request' });
  await call('PauseUpdate').catch((e) => trace(`PauseUpdate failed ${e.message}`));
  feed({ type: 'pause-answered' });
}

// ---- the game ----

// Servers the player chose to play on although they did not answer a ping:
// asked once each.
const playAnyway = new Set();

function askBeforeAnOffServer(server) {
  if (!selectedServerIsOff() || playAnyway.has(server)) return false;
  const { displayName } = parseServerLine(server);
  el('serverOffDesc').textContent = t('modal_server_off_desc').replace('{server}', displayName);
  openDialog(el('serverOffModal'));
  el('btnServerOffPlay').focus();
  return true;
}

function playOnTheOffServer() {
  closeDialog(el('serverOffModal'));
  playAnyway.add(state.selectedServer);
  requestStartGame();
}

export function requestStartGame() {
  if (!state.selectedServer) {
    toastWarning(t('status_select_server'));
    return;
  }
  if (askBeforeAnOffServer(state.selectedServer)) return;
  if (!window.runtime || typeof window.runtime.EventsEmit !== 'function') {
    toastError(t('status_launcher_not_ready'));
    return;
  }
  hideTooltips();
  feed({ type: 'start-game' });
  stopTimer('busy');
  timers.busy = setTimeout(() => {
    timers.busy = null;
    feed({ type: 'busy-timeout' });
  }, WATCHDOG_MS);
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
  const held = short && result.unknown !== true;
  el(confirm).disabled = held;
  el(confirm).dataset.short = held ? '1' : '';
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

// A dialog's confirm takes one click: it stays disabled while its preflight
// runs, so a double click never starts two runs.
async function guardConfirm(id, work) {
  const confirm = el(id);
  if (confirm.dataset.busy === '1') return;
  confirm.dataset.busy = '1';
  confirm.disabled = true;
  try {
    await work();
  } finally {
    delete confirm.dataset.busy;
    if (confirm.dataset.short !== '1') confirm.disabled = false;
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
  feed({ type: 'start-run', kind: 'update', text: t('status_update_connecting') });
  setTimeout(() => emit('launcher-start-update', 'INSTALL'), 0);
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
  feed({ type: 'start-run', kind: 'verify', text: '' });
  toastInfo(t('notify_integrity'));
  try {
    await call('VerifyFiles');
  } catch {
    toastError(t('notify_integrity_error'));
    feed({ type: 'run-refused' });
  }
}

// ---- clicks ----

let clickBusy = false;

export async function handleMainAction() {
  if (!bindingsReady()) {
    toastError(t('status_launcher_not_ready'));
    return;
  }
  // A click still being handled (a dialog opening) takes the next one.
  if (clickBusy) return;
  feed({ type: 'dismiss' });
  const decision = clickAction(bar);
  trace(`handleMainAction ${decision.action}`);
  clickBusy = true;
  try {
    switch (decision.action) {
      case 'pause':
        await pauseDownload();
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
  } finally {
    clickBusy = false;
  }
}

async function manualUpdate() {
  if (gameRunning()) {
    toastWarning(t('msg_updates_blocked_game_running'));
    return;
  }
  feed({ type: 'dismiss' });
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
  if (bar.status.state === 'READY') {
    toastInfo(t('msg_already_updated'));
    return;
  }
  handleMainAction();
}

function verifyIntegrity() {
  if (bar.phase === 'downloading') return;
  if (gameRunning()) {
    toastWarning(t('msg_updates_blocked_game_running'));
    return;
  }
  feed({ type: 'dismiss' });
  openMaintenanceConfirm('verify');
}

export function registerUpdateListeners() {
  registerOnce('updates', () => {
    on('update-progress', onProgress);
    on('update-paused', onPaused);
    on('update-complete', () => { onComplete(); });
    on('update-error', onError);
    on('serverlist-updated', () => { loadServerDataList(true); });
    on('game-start-success', () => {
      stopTimer('busy');
      feed({ type: 'game-started' });
      toastSuccess(t('status_game_started'));
      syncGameUpdateToolsLock(state.gameSessions);
      refreshAppStatus();
    });
    on('game-start-error', (text) => {
      stopTimer('busy');
      const message = typeof text === 'string' && text !== '' ? text : t('toast_title_error');
      feed({ type: 'game-failed', text: message });
      toastError(message);
    });
  });
}

export function wireMainScreen() {
  el('btn-main').addEventListener('click', () => { handleMainAction(); });
  el('tool-auto').addEventListener('click', handleToolUpdate);
  el('tool-verify').addEventListener('click', verifyIntegrity);
  el('tool-manual').addEventListener('click', () => { manualUpdate(); });
  el('btnConfirmInstall').addEventListener('click', () => { guardConfirm('btnConfirmInstall', confirmInstall); });
  el('btnConfirmMaintenance').addEventListener('click', () => { guardConfirm('btnConfirmMaintenance', confirmMaintenance); });
  el('btnServerOffPlay').addEventListener('click', playOnTheOffServer);
  renderActionBar();
}
