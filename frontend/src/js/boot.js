// The main interface's boot once the start-up pipeline is done: flags, status,
// session, names, language, texts, version, listeners, tooltips and layout,
// then the status check and the server list. Tried many times, it runs once.
import { bindingsReady, call } from './api.js';
import { state } from './state.js';
import { t, loadTexts, translatePage } from './i18n.js';
import { trace, uiLog } from './trace.js';
import { createTooltips, setTooltip } from './components/tooltips.js';
import {
  accountTextsChanged, refreshAccountSessionsUI, refreshPresetUI, refreshQuickBarBar, registerGameSessionListeners,
  setQuickBarChecks, updateSessionUI,
} from './account.js';
import { layoutHeader, showLanguage, watchHeaderLayout } from './header.js';
import { applyStateToUI, checkStatus, mergeStatus, registerUpdateListeners, setStatusLine } from './mainscreen.js';
import { loadServerDataList, serverTextsChanged } from './servers.js';
import { settingsTextsChanged } from './settings.js';
import { contentTextsChanged, loadContent } from './content.js';
import { showBonuses } from './bonus.js';
import { readBootPayload, versionLabel } from '../lib/boot.js';

const el = (id) => document.getElementById(id);

// The panel's name for the game: the page's title and the footer.
export async function showAppName() {
  const name = String(await call('GetAppName').catch(() => '') || '').trim();
  if (name === '') return;
  document.title = name;
  el('display-app-name-footer').textContent = name;
}

// The page's texts in the current language, and what is built from them.
export async function translateAll() {
  await loadTexts().catch(() => {});
  translatePage();
  for (const [id, key] of [['tool-verify', 'tooltip_verify'], ['tool-settings', 'tooltip_settings'],
    ['tool-auto', 'tooltip_auto_update'], ['tool-manual', 'tooltip_manual'], ['ktacCrestBtn', 'ktac_crest_tooltip']]) {
    setTooltip(el(id), t(key));
  }
  accountTextsChanged();
  serverTextsChanged();
  settingsTextsChanged();
  contentTextsChanged();
  layoutHeader();
}

let bootDone = false;
let booting = null;

async function onBootstrapComplete(payload) {
  const boot = readBootPayload(payload);
  try {
    state.autologinEnabled = boot.autologinEnabled;
    state.quickBarEnabled = boot.quickBarEnabled;
    setQuickBarChecks(state.quickBarEnabled);
    refreshQuickBarBar();
    if (boot.status) mergeStatus(boot.status);
    if (boot.session && boot.session.isLoggedIn === true) {
      let session = boot.session;
      await call('RefreshAccountsFromAPI').catch(() => {});
      const fresh = await call('GetSessionData').catch(() => null);
      if (fresh && typeof fresh === 'object' && fresh.isLoggedIn === true) session = fresh;
      updateSessionUI(session);
      await refreshAccountSessionsUI();
    }
    await showAppName();
    showLanguage(await call('GetCurrentLang').catch(() => 'pt-br'));
    await translateAll();
    el('launcher-app-version').textContent = versionLabel(await call('GetLauncherVersion').catch(() => ''));
    await loadContent().catch((e) => trace(`loadContent failed ${e && e.message}`));
    trace('bootstrap complete');
    window.__debugTraceEnabled = (await call('IsDebugEnabled').catch(() => false)) === true;
    registerUpdateListeners();
    registerGameSessionListeners();
    if (boot.status) applyStateToUI();
    createTooltips();
    watchHeaderLayout();
    bootDone = true;
    window.__bootstrapCompleteDone = true;
    checkStatus().then(applyStateToUI);
    loadServerDataList();
    refreshPresetUI();
    showBonuses(boot.bonuses).catch((e) => trace(`showBonuses failed ${e && e.message}`));
  } catch (e) {
    console.error('onBootstrapComplete', e);
    trace(`onBootstrapComplete failed ${e && e.message}`);
    if (window.__debugTraceEnabled === true) uiLog(`onBootstrapComplete failed ${e && e.message}`);
    registerUpdateListeners();
    registerGameSessionListeners();
    setStatusLine(t('preload_failed'), 'error');
    bootDone = true;
    window.__bootstrapCompleteDone = true;
  }
}

function hideBootHint() {
  el('uiBootHint').hidden = true;
}

function showBootHint(error) {
  const hint = el('uiBootHint');
  hint.textContent = `${t('status_update_failed', 'Não foi possível concluir a operação.')} — ${error && error.message ? error.message : String(error)}`;
  hint.hidden = false;
  setStatusLine(t('status_update_failed', 'Erro ao iniciar o launcher.'), 'error');
}

async function bootOnce() {
  let payload = window.__launcherBootstrapPayload;
  if (!payload || typeof payload !== 'object' || !payload.status) {
    const snap = await call('GetPreloadState').catch(() => null);
    if (snap && snap.payload && typeof snap.payload === 'object') payload = snap.payload;
  }
  if (!payload || typeof payload !== 'object') return false;
  try {
    await onBootstrapComplete(payload);
    hideBootHint();
    return true;
  } catch (e) {
    showBootHint(e);
    return false;
  }
}

// Tries the boot: true once it has run. A try while one runs waits for it.
export function tryBootstrapUI() {
  if (bootDone) return Promise.resolve(true);
  if (!bindingsReady()) return Promise.resolve(false);
  if (!booting) booting = bootOnce().finally(() => { booting = null; });
  return booting;
}
window.__tryBootstrapUI = tryBootstrapUI;
