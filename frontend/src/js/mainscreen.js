// The action bar's state: the install/update status as the page keeps it, the
// versions, the status line and the main button's idle look, and the tool
// locks while a game runs.
import { call } from './api.js';
import { state } from './state.js';
import { t } from './i18n.js';
import { loadServerDataList } from './servers.js';
import { gameToolsLock, isGameRunning, normalizeStatus, stateLook } from '../lib/status.js';

const el = (id) => document.getElementById(id);

export function mergeStatus(raw) {
  state.currentAppState = { ...state.currentAppState, ...normalizeStatus(raw) };
  showVersions();
}

export function showVersions() {
  el('ver-local').textContent = state.currentAppState.localVersion || '0';
  el('ver-remote').textContent = state.currentAppState.remoteVersion || '0';
}

export function setStatusLine(text, tone = '') {
  el('status-text').textContent = text;
  el('st-title').className = `status-dot${tone ? ` ${tone}` : ''}`;
}

const TONES = { check: 'ok', download: 'warn', update: 'warn', warning: 'warn' };

export function applyStateToUI() {
  const look = stateLook(state.currentAppState, state, state.texts);
  if (!look) return;
  el('btn-main-text').textContent = look.label;
  el('btn-main').disabled = !look.enabled;
  setStatusLine(look.statusText, TONES[look.icon] ?? (look.enabled ? '' : 'error'));
  if (look.loadServers) loadServerDataList();
}

export async function checkStatus() {
  try {
    mergeStatus(await call('CheckSystemStatus'));
  } catch (e) {
    setStatusLine(e.message || t('status_update_failed'), 'error');
    return;
  }
  applyStateToUI();
}

export function syncGameUpdateToolsLock(gameSessions) {
  const lock = gameToolsLock({ ...state, gameRunning: isGameRunning(gameSessions) });
  if (lock === null) return;
  for (const id of ['tool-verify', 'tool-auto', 'tool-manual']) el(id).disabled = lock;
  if (isGameRunning(gameSessions)) checkStatus();
}
