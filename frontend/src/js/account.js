// The account menu and the sign-in dialog: sign-in with its second factor,
// the account cards with their characters, automatic login, ending clients,
// the preset and quick-bar rows, and sign-out.
import { call, callWithin, isBound } from './api.js';
import { emit, on, registerOnce } from './events.js';
import { state } from './state.js';
import { t } from './i18n.js';
import { trace } from './trace.js';
import { toastError, toastInfo, toastSuccess, toastWarning } from './components/toasts.js';
import { closeAllDropdowns, closeDropdown } from './components/dropdowns.js';
import { openDialog, closeDialog } from './components/dialogs.js';
import { createTooltips, hideTooltips, pruneTooltips, setTooltip } from './components/tooltips.js';
import { ensureSelectedServer } from './servers.js';
import { syncGameUpdateToolsLock } from './mainscreen.js';
import {
  accountCard, characterCaption, characterIcon, characterTooltip, isAccountOnline, loggingInText, runningClientOf, slotState,
} from '../lib/accounts.js';
import { isGameRunning } from '../lib/status.js';

const el = (id) => document.getElementById(id);
const SESSIONS_TIMEOUT_MS = 4000;

function isSignedIn() {
  return state.currentSession?.isLoggedIn === true;
}

function containsErro(answer) {
  return typeof answer === 'string' && answer.toLowerCase().includes('erro');
}

function node(tag, className, text) {
  const n = document.createElement(tag);
  if (className) n.className = className;
  if (text !== undefined) n.textContent = text;
  return n;
}

// ---- sign-in dialog ----

function setLoginLoading(loading) {
  const button = el('btnLoginAction');
  button.disabled = loading;
  button.classList.toggle('is-loading', loading);
}

function resetLoginDialog() {
  state.loginAwaiting2FA = false;
  el('login2FAWrap').hidden = true;
  el('loginPassWrap').hidden = false;
  el('loginUser').disabled = false;
  el('login2FACode').value = '';
  el('t-btn-enter').textContent = t('btn_enter');
}

function enter2FAStep() {
  state.loginAwaiting2FA = true;
  el('login2FAWrap').hidden = false;
  el('loginPassWrap').hidden = true;
  el('loginUser').disabled = true;
  el('t-btn-enter').textContent = t('btn_verify_2fa');
  el('login2FACode').focus();
  toastInfo(t('msg_2fa_prompt'));
}

export function openLoginModal() {
  closeAllDropdowns();
  openDialog(el('loginModal'));
  setTooltip(el('rememberHint'), t('tooltip_remember'));
  (state.loginAwaiting2FA ? el('login2FACode') : el('loginUser')).focus();
}

export async function performLogin() {
  if (el('btnLoginAction').disabled) return;
  const remember = el('rememberMe').checked;
  let answer;
  const twoFactor = state.loginAwaiting2FA;
  if (twoFactor) {
    const code = el('login2FACode').value.trim();
    if (code === '') {
      toastError(t('error_2fa_required'));
      return;
    }
    setLoginLoading(true);
    try {
      answer = await call('AuthVerify2FA', code, remember);
    } catch {
      toastError('Erro na conexão.');
      return;
    } finally {
      setLoginLoading(false);
    }
  } else {
    const user = el('loginUser').value;
    const pass = el('loginPass').value;
    if (user.trim() === '' || pass === '') {
      toastError(t('notify_fill_fields'));
      return;
    }
    setLoginLoading(true);
    try {
      answer = await call('AuthLogin', user, pass, remember, '');
    } catch {
      toastError('Erro na conexão.');
      return;
    } finally {
      setLoginLoading(false);
    }
  }
  if (answer === 'OK') {
    resetLoginDialog();
    el('loginPass').value = '';
    closeDialog(el('loginModal'));
    const session = await call('GetSessionData').catch(() => null);
    if (session && typeof session === 'object') updateSessionUI(session);
    await refreshAccountSessionsUI();
    toastSuccess(t('notify_login_success'));
  } else if (answer === 'REQUIRES_2FA' && !twoFactor) {
    enter2FAStep();
  } else {
    toastError(typeof answer === 'string' ? answer : String(answer ?? ''));
  }
}

export async function logout() {
  await call('Logout').catch(() => {});
  state.currentSession = { isLoggedIn: false };
  showSignedOut();
  toastWarning(t('notify_logout'));
}

function showSignedOut() {
  el('view-logged-in').hidden = true;
  el('view-logged-out').hidden = false;
  el('header-account-label').textContent = t('header_my_account');
  refreshQuickBarBar();
  el('accPresetBar').hidden = true;
}

// ---- session and cards ----

// What the cards were last built from: a refresh that changes nothing leaves
// them (and the player's focus in them) as they are.
let renderedFrom = '';

export function updateSessionUI(session, force = false) {
  state.currentSession = session && typeof session === 'object' ? session : { isLoggedIn: false };
  if (!isSignedIn()) {
    renderedFrom = '';
    showSignedOut();
    return;
  }
  const from = JSON.stringify([state.currentSession, state.gameSessions]);
  if (!force && from === renderedFrom && !el('view-logged-in').hidden) {
    updateSessionsBar();
    refreshQuickBarBar();
    return;
  }
  renderedFrom = from;
  el('view-logged-out').hidden = true;
  el('view-logged-in').hidden = false;
  el('header-account-label').textContent = String(state.currentSession.userName ?? '');
  el('mainAccountContainer').replaceChildren(renderCard(accountCard(state.currentSession, true, state.texts)));
  const linked = Array.isArray(state.currentSession.secUsers) ? state.currentSession.secUsers : [];
  const container = el('linkedAccountsContainer');
  if (linked.length === 0) {
    container.replaceChildren(node('p', 'acc-empty', t('lbl_no_linked_account')));
  } else {
    container.replaceChildren(...linked.map((a) => renderCard(accountCard(a, false, state.texts))));
  }
  pruneTooltips();
  createTooltips(el('accMenu'));
  updateSessionsBar();
  refreshQuickBarBar();
}

function iconImage(name) {
  const img = node('img', 'acc-icon');
  img.alt = '';
  img.src = `img/classes/${encodeURIComponent(name)}.png`;
  img.addEventListener('error', () => {
    if (!img.src.endsWith('/unk.png')) img.src = 'img/classes/unk.png';
  }, { once: true });
  return img;
}

function renderCard(card) {
  const online = isAccountOnline(state.gameSessions, card.userName);
  const client = runningClientOf(state.gameSessions, card.userName);
  const root = node('article', `acc-card${online ? ' online' : ''}`);
  root.dataset.account = card.userName;

  const head = node('div', 'acc-card-head');
  head.append(iconImage(card.accountIcon), node('span', 'acc-name', card.shownName));
  head.append(node('span', `badge ${online ? 'badge-online' : 'badge-offline'}`, t(online ? 'lbl_online' : 'lbl_offline')));
  if (card.tag) head.append(node('span', 'badge badge-tag', card.tag));
  if (online) {
    const kill = node('button', 'icon-btn acc-kill');
    kill.type = 'button';
    kill.dataset.action = 'kill';
    kill.dataset.tip = t('btn_kill_session');
    kill.append(node('i', 'bi bi-power'));
    kill.addEventListener('click', () => killAccountSession(card.userName));
    head.append(kill);
  }
  root.append(head);

  if (card.characters.length === 0) {
    const row = node('div', 'acc-nochar');
    row.append(node('span', '', t('char_none_found')));
    const connect = node('button', 'btn btn-small', t('btn_connect_no_char'));
    connect.type = 'button';
    connect.dataset.action = 'connect-no-char';
    connect.disabled = online;
    connect.addEventListener('click', () => performAutoLogin(card.userName, ''));
    row.append(connect);
    root.append(row);
    return root;
  }

  const slots = node('div', 'char-slots');
  for (const character of card.characters) {
    const slot = node('button', 'char-slot');
    slot.type = 'button';
    slot.dataset.character = String(character.name ?? '');
    const look = slotState(character, online ? client : null);
    slot.disabled = look.disabled;
    if (look.active) {
      slot.classList.add('active');
      slot.append(node('span', 'dot'));
    }
    const img = iconImage(characterIcon(character, card.accountIcon));
    img.className = '';
    const caption = characterCaption(character, state.texts);
    slot.prepend(img, node('span', 'char-name', caption.name), node('span', 'char-level', caption.level));
    slot.dataset.tip = characterTooltip(character, state.texts);
    slot.setAttribute('aria-label', slot.dataset.tip);
    slot.addEventListener('click', () => performAutoLogin(card.userName, String(character.name ?? '')));
    slots.append(slot);
  }
  root.append(slots);
  return root;
}

function updateSessionsBar() {
  const running = isGameRunning(state.gameSessions);
  el('accSessionsBar').hidden = !(isSignedIn() && running);
  const count = Array.isArray(state.gameSessions) ? state.gameSessions.length : 0;
  el('accSessionsCount').textContent = String(count);
}

// ---- game sessions ----

let refreshing = null;
let refreshAgain = false;

async function refreshSessionsOnce() {
  const list = await callWithin(SESSIONS_TIMEOUT_MS, 'GetGameSessions').catch(() => []);
  state.gameSessions = Array.isArray(list) ? list : [];
  syncGameUpdateToolsLock(state.gameSessions);
  if (isSignedIn()) {
    updateSessionUI(state.currentSession);
    await refreshPresetUI();
  }
}

// Refreshes the running clients. A change told while a refresh is on its way
// runs one more refresh after it, so the last change is always shown.
export function refreshAccountSessionsUI() {
  if (refreshing) {
    refreshAgain = true;
    return refreshing;
  }
  refreshing = (async () => {
    do {
      refreshAgain = false;
      await refreshSessionsOnce();
    } while (refreshAgain);
  })().finally(() => { refreshing = null; });
  return refreshing;
}

export async function killAccountSession(userName) {
  try {
    const answer = await call('KillGameSession', userName);
    if (containsErro(answer)) toastError(answer);
    else toastSuccess(typeof answer === 'string' && answer !== '' ? answer : t('msg_session_closed'));
  } catch (e) {
    toastError(e.message);
  }
  await refreshAccountSessionsUI();
}

export async function killAllSessions() {
  try {
    const answer = await call('KillAllGameSessions');
    if (containsErro(answer)) toastError(answer);
    else toastInfo(String(answer ?? ''));
  } catch (e) {
    toastError(e.message);
  }
  await refreshAccountSessionsUI();
}

// ---- automatic login ----

// The server line for a game start, or '' after telling the player why there
// is none (automatic login not allowed, no server chosen).
async function serverForAutoLogin() {
  if (!state.autologinEnabled) {
    toastWarning(t('error_autologin_disabled'));
    return '';
  }
  const server = await ensureSelectedServer();
  if (!server) toastWarning(t('msg_select_server'));
  return server;
}

export async function performAutoLogin(userName, characterName) {
  const server = await serverForAutoLogin();
  if (!server) return;
  if (isAccountOnline(state.gameSessions, userName)) {
    toastWarning(t('error_account_already_online'));
    return;
  }
  hideTooltips();
  closeDropdown('account');
  toastInfo(loggingInText(userName, characterName, state.texts));
  trace(`requestAutoLogin account=${userName} server=${server}`);
  if (isBound('RequestAutoLogin')) {
    call('RequestAutoLogin', userName, server, characterName).catch((e) => trace(`RequestAutoLogin failed ${e.message}`));
  } else if (window.runtime && typeof window.runtime.EventsEmit === 'function') {
    setTimeout(() => emit('launcher-auto-login', userName, server, characterName), 0);
  } else {
    toastError(t('status_launcher_not_ready'));
    return;
  }
  await refreshAccountSessionsUI();
}

// ---- quick-bar and preset rows ----

export function refreshQuickBarBar() {
  el('accQuickBarBar').hidden = !(isSignedIn() && state.autologinEnabled);
  el('cfg-quickbar').checked = state.quickBarEnabled;
}

export function setQuickBarChecks(enabled) {
  for (const id of ['cfg-quickbar', 'cfg-quickbar-settings']) {
    const box = el(id);
    if (box) box.checked = enabled;
  }
}

export function toggleQuickBarEnabled(enabled) {
  state.quickBarEnabled = enabled;
  setQuickBarChecks(enabled);
  call('SetQuickBarEnabled', enabled).catch((e) => trace(`SetQuickBarEnabled failed ${e.message}`));
}

export async function refreshPresetUI() {
  const bar = el('accPresetBar');
  if (!isSignedIn() || !state.autologinEnabled) {
    bar.hidden = true;
    return;
  }
  try {
    const info = await call('GetSessionPresetInfo');
    if (info && info.available === true) {
      el('accPresetDesc').textContent = String(info.description ?? '');
      bar.hidden = false;
    } else {
      bar.hidden = true;
    }
  } catch {
    bar.hidden = true;
  }
}

export async function applySessionPreset() {
  const server = await serverForAutoLogin();
  if (!server) return;
  try {
    const answer = await call('ApplySessionPreset', server);
    if (containsErro(answer)) toastError(answer);
    else toastInfo(typeof answer === 'string' && answer !== '' ? answer : t('preset_started'));
  } catch (e) {
    toastError(e.message);
  }
}

// ---- wiring ----

export function registerGameSessionListeners() {
  registerOnce('game-sessions', () => {
    on('game-session-changed', () => { refreshAccountSessionsUI(); });
    on('auto-login-error', (text) => {
      hideTooltips();
      toastError(typeof text === 'string' && text !== '' ? text : t('toast_title_error'));
    });
    on('auto-login-success', () => {
      hideTooltips();
      toastSuccess(t('status_game_started'));
      refreshAccountSessionsUI();
    });
    on('preset-applied', (count) => {
      if (Number(count) > 0) toastSuccess(t('preset_done'));
      refreshAccountSessionsUI();
    });
  });
}

export function wireAccount() {
  el('btnOpenLogin').addEventListener('click', openLoginModal);
  el('loginForm').addEventListener('submit', (e) => {
    e.preventDefault();
    performLogin();
  });
  el('btnLogout').addEventListener('click', () => {
    closeAllDropdowns();
    logout();
  });
  el('btnKillAllSessions').addEventListener('click', killAllSessions);
  el('btnApplyPreset').addEventListener('click', applySessionPreset);
  el('cfg-quickbar').addEventListener('change', (e) => toggleQuickBarEnabled(e.target.checked));
}

export function accountTextsChanged() {
  if (isSignedIn()) updateSessionUI(state.currentSession, true);
  else showSignedOut();
  el('t-btn-enter').textContent = t(state.loginAwaiting2FA ? 'btn_verify_2fa' : 'btn_enter');
  setTooltip(el('rememberHint'), t('tooltip_remember'));
}
