// The preload screen: follows the start-up pipeline through its events and a
// poll of its state, shows its errors with retry and cancel, and reveals the
// shell once the pipeline is done and the screen has been up for two seconds.
import { bindingsReady, call, isBound, quickBarOnly, windowOps } from './api.js';
import { eventsReady, on } from './events.js';
import { t } from './i18n.js';
import { trace, uiLog } from './trace.js';
import { preloadBarPercent, preloadErrorView, revealDelay } from '../lib/boot.js';

const POLL_MS = 350;
const RETRY_MS = 50;
const MAX_TRIES = 200;

const el = (id) => document.getElementById(id);
let buttonsWired = false;
let listenersRegistered = false;
let pipelineStarted = false;
let pollTimer = null;
let revealed = false;
let inError = false;
let bootHook = () => false;

// The shell's boot, called on reveal and again by later polls.
export function setBootHook(fn) {
  bootHook = fn;
}

function setStatus(text) {
  el('preloadStatus').textContent = text;
}

function setBar(percent) {
  const p = preloadBarPercent(percent);
  el('preloadBar').style.width = `${p}%`;
  el('preloadTrack').setAttribute('aria-valuenow', String(Math.round(p)));
}

function showProgress(message, percent) {
  if (inError) return;
  if (typeof message === 'string' && message.trim() !== '') setStatus(message);
  setBar(percent);
}

function setErrorState(on) {
  inError = on;
  el('preload-screen').classList.toggle('is-error', on);
  el('preloadRetryBtn').hidden = !on;
}

function showError(error) {
  const view = preloadErrorView(error);
  stopPoll();
  setStatus(view.message);
  const hint = el('preloadHint');
  hint.textContent = view.hint;
  hint.hidden = view.hint === '';
  const detail = el('preloadError');
  detail.textContent = view.detail;
  detail.hidden = !view.showDetail;
  setErrorState(true);
  el('preloadRetryBtn').focus();
}

function stopPoll() {
  if (pollTimer !== null) clearInterval(pollTimer);
  pollTimer = null;
}

async function poll() {
  let snap;
  try {
    snap = await call('GetPreloadState');
  } catch {
    return; // the next poll tries again
  }
  if (!snap || typeof snap !== 'object' || pollTimer === null) return;
  if (typeof snap.message === 'string' && snap.message !== '') showProgress(snap.message, snap.percent);
  if (snap.done && snap.payload) {
    if (!revealed) reveal(snap.payload);
    else bootHook();
  } else if (snap.failed) {
    showError({ message: snap.message, debug: snap.error, showDetail: snap.showDetail, hint: snap.hint });
  }
}

function startPoll() {
  stopPoll();
  pollTimer = setInterval(poll, POLL_MS);
}

async function reveal(payload) {
  if (revealed) return;
  revealed = true;
  stopPoll();
  window.__launcherBootstrapPayload = payload;
  const wait = revealDelay(window.__preloadStartedAt, Date.now());
  if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
  window.__preloadRevealedAt = Date.now();
  const screen = el('preload-screen');
  const shell = el('app-shell');
  shell.hidden = false;
  shell.removeAttribute('inert');
  screen.classList.add('is-leaving');
  setTimeout(() => { screen.hidden = true; }, 320);
  const keys = payload && typeof payload === 'object' ? Object.keys(payload).join(',') : '';
  trace(`revealPreload keys=${keys}`);
  bootHook();
  window.dispatchEvent(new CustomEvent('launcher-preload-done', { detail: payload }));
  for (const ms of [100, 500, 1500]) setTimeout(() => bootHook(), ms);
}

function registerListeners(tries = 0) {
  if (listenersRegistered) return;
  if (!eventsReady()) {
    if (tries < MAX_TRIES) setTimeout(() => registerListeners(tries + 1), RETRY_MS);
    return;
  }
  listenersRegistered = true;
  on('preload-progress', (p) => {
    if (!revealed && p && typeof p === 'object') showProgress(p.message, p.percent);
  });
  on('preload-complete', (payload) => {
    if (revealed) return;
    setBar(100);
    reveal(payload);
  });
  on('preload-error', (e) => {
    if (!revealed) showError(e);
  });
}

function kickBootstrap(tries = 0) {
  if (tries === 0 || tries % 40 === 0) trace('kickBootstrap');
  if (!isBound('StartBootstrap')) {
    if (quickBarOnly()) return;
    if (tries < MAX_TRIES) setTimeout(() => kickBootstrap(tries + 1), RETRY_MS);
    return;
  }
  pipelineStarted = true;
  startPoll();
  call('StartBootstrap').catch(() => {});
}

function resetScreen() {
  setStatus(t('preload_starting'));
  setBar(0);
  for (const id of ['preloadError', 'preloadHint']) {
    el(id).hidden = true;
    el(id).textContent = '';
  }
  setErrorState(false);
  window.__preloadStartedAt = Date.now();
  revealed = false;
  pipelineStarted = false;
}

async function onRetry() {
  uiLog('preload retry clicked');
  resetScreen();
  try {
    await call('RetryBootstrap');
  } catch {
    await call('StartBootstrap').catch(() => {});
  }
  pipelineStarted = true;
  startPoll();
}

function onCancel() {
  uiLog('preload cancel clicked');
  const quitting = inError;
  call('CancelBootstrap').catch(() => {});
  if (quitting) windowOps.quit().catch(() => {});
}

function wireButtons() {
  if (buttonsWired) return;
  buttonsWired = true;
  el('preloadRetryBtn').addEventListener('click', onRetry);
  el('preloadCancelBtn').addEventListener('click', onCancel);
  el('preloadMinBtn').addEventListener('click', () => windowOps.minimise().catch(() => {}));
  el('preloadCloseBtn').addEventListener('click', () => windowOps.quit().catch(() => {}));
}

export function startPreload() {
  if (quickBarOnly()) return;
  if (typeof window.__preloadStartedAt !== 'number') {
    window.__preloadStartedAt = Date.now();
    // The first frame with the preload screen on it (read by the window benchmark).
    requestAnimationFrame(() => requestAnimationFrame(() => { window.__preloadPaintedAt = Date.now(); }));
  }
  wireButtons();
  if (!bindingsReady()) {
    window.addEventListener('launcher-bindings-ready', startPreload, { once: true });
    return;
  }
  registerListeners();
  if (!pipelineStarted) kickBootstrap();
}

// The preload screen's own texts, as plain text, once the catalogue is there;
// the status line only while it still shows its start text.
export function applyPreloadTexts() {
  const status = el('preloadStatus');
  if (!inError && status.textContent === 'Iniciando...') setStatus(t('preload_starting'));
  el('preloadCancelBtn').textContent = t('preload_btn_cancel');
  el('preloadRetryBtn').textContent = t('preload_btn_retry');
}
