// The launcher page's start: wires the regions, follows the preload screen and
// tries the main boot until it runs.
import { quickBarOnly } from './api.js';
import { state } from './state.js';
import { trace } from './trace.js';
import { loadTexts } from './i18n.js';
import { flushToasts } from './components/toasts.js';
import { wireDropdownDismissal } from './components/dropdowns.js';
import { wireDialogs } from './components/dialogs.js';
import { applyPreloadTexts, setBootHook, startPreload } from './preload.js';
import { showAppName, tryBootstrapUI, translateAll } from './boot.js';
import { refreshAccountSessionsUI, wireAccount } from './account.js';
import { setLanguageChangeHook, wireHeader } from './header.js';
import { checkStatus, renderActionBar, wireMainScreen } from './mainscreen.js';
import { loadServerDataList } from './servers.js';
import { wireSettings } from './settings.js';
import { loadContent, wireContent } from './content.js';
import { wireKtac } from './ktac.js';

const BOOT_RETRY_MS = 500;
const BOOT_RETRY_FOR_MS = 60000;

function onContentLoaded() {
  if (quickBarOnly()) return;
  flushToasts();
  wireDropdownDismissal();
  wireDialogs();
  wireHeader({ onAccountOpen: () => { refreshAccountSessionsUI(); } });
  wireAccount();
  wireMainScreen();
  wireSettings();
  wireContent();
  wireKtac();
  setLanguageChangeHook(async () => {
    await showAppName();
    await translateAll();
    renderActionBar();
    await loadContent().catch((e) => console.error('loadContent', e));
    loadServerDataList();
    if (state.currentAppState.state !== 'CHECKING') await checkStatus();
  });
  setBootHook(() => { tryBootstrapUI(); });
  loadTexts().then(applyPreloadTexts, () => {});
  trace('DOMContentLoaded main script ok');
  startPreload();
  const started = Date.now();
  const retry = async () => {
    if (await tryBootstrapUI()) return;
    if (Date.now() - started < BOOT_RETRY_FOR_MS) setTimeout(retry, BOOT_RETRY_MS);
  };
  retry();
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', onContentLoaded, { once: true });
} else {
  onContentLoaded();
}
