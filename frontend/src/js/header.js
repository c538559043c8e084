// The header: its compact form when the links do not fit, the external links,
// the window controls, and the language menu.
import { call, windowOps } from './api.js';
import { state } from './state.js';
import { t, loadTexts } from './i18n.js';
import { registerDropdown, closeDropdown } from './components/dropdowns.js';
import { toastError } from './components/toasts.js';
import { headerIsCompact } from '../lib/boot.js';
import { flagCodeOf } from '../lib/texts.js';

const el = (id) => document.getElementById(id);

const LINK_GETTERS = {
  site: 'GetLauncherSiteURL',
  discord: 'GetLauncherDiscordURL',
  donate: 'GetLauncherDonateURL',
  register: 'GetLauncherRegisterURL',
};

// Opens one of the deployment's links in the system browser, taking its
// address at the moment of the click; only http(s) addresses are opened.
export async function openLink(kind) {
  const getter = LINK_GETTERS[kind];
  if (!getter) return;
  const url = String(await call(getter).catch(() => '')).trim();
  if (/^https?:\/\//i.test(url)) windowOps.openURL(url).catch(() => {});
}

export function layoutHeader() {
  const left = el('headerLeft');
  const links = el('headerNavLinks');
  const compact = el('navCompact');
  // Measure the links at their full width, then choose.
  links.hidden = false;
  const linksWidth = links.scrollWidth;
  const isCompact = headerIsCompact(left.clientWidth, el('brandLogo').offsetWidth, linksWidth);
  links.hidden = isCompact;
  compact.hidden = !isCompact;
  if (!isCompact) closeDropdown('nav');
}

// The languages the launcher has catalogues for, in the menu's order.
export const LANGUAGES = [
  { code: 'pt-br', name: 'Português' },
  { code: 'en-us', name: 'English' },
  { code: 'es-es', name: 'Español' },
  { code: 'ru-ru', name: 'Русский' },
  { code: 'zh-cn', name: '简体中文' },
  { code: 'id-id', name: 'Bahasa Indonesia' },
  { code: 'fil-ph', name: 'Filipino' },
];

// "pt-br" → "pt-BR": the page's language as HTML names it, for the fonts and
// the screen readers.
function htmlLang(code) {
  const [language, region] = String(code || 'pt-br').split('-');
  return region ? `${language}-${region.toUpperCase()}` : language;
}

export function showLanguage(code) {
  document.documentElement.lang = htmlLang(code);
  const flag = flagCodeOf(code);
  el('currentLangFlag').src = `vendor/flags/${flag}.svg`;
  el('currentLangCode').textContent = flag.toUpperCase();
  for (const item of el('langMenu').querySelectorAll('[data-lang]')) {
    item.classList.toggle('active', flagCodeOf(item.dataset.lang) === flag);
  }
}

let changing = false;
let afterLanguageChange = async () => {};

export function setLanguageChangeHook(fn) {
  afterLanguageChange = fn;
}

export async function changeLanguage(code) {
  if (changing) return;
  changing = true;
  try {
    await call('SetLanguage', code);
    const current = await call('GetCurrentLang').catch(() => code);
    if (current !== code) console.warn('language asked', code, 'current', current);
    showLanguage(code);
    await call('RefreshLauncherContent').catch(() => {});
    if (state.currentSession?.isLoggedIn) {
      await call('RefreshAccountsFromAPI').catch(() => {});
      const session = await call('GetSessionData').catch(() => null);
      if (session && typeof session === 'object') state.currentSession = session;
    }
    await loadTexts();
    await afterLanguageChange();
  } catch {
    toastError(t('error_language'));
  } finally {
    closeDropdown('lang');
    changing = false;
  }
}

function buildLanguageMenu() {
  const menu = el('langMenu');
  menu.replaceChildren(...LANGUAGES.map((lang) => {
    const item = document.createElement('button');
    item.type = 'button';
    item.dataset.lang = lang.code;
    const flag = document.createElement('img');
    flag.className = 'flag';
    flag.alt = '';
    flag.src = `vendor/flags/${flagCodeOf(lang.code)}.svg`;
    const name = document.createElement('span');
    name.textContent = lang.name;
    item.append(flag, name);
    item.addEventListener('click', () => changeLanguage(lang.code));
    return item;
  }));
}

export function wireHeader({ onAccountOpen }) {
  buildLanguageMenu();
  registerDropdown('nav', el('navHamburger'), el('navCompactMenu'));
  registerDropdown('server', el('serverTrigger'), el('serverListDropdown'));
  registerDropdown('lang', el('langTrigger'), el('langMenu'));
  registerDropdown('account', el('accTrigger'), el('accMenu'), onAccountOpen);
  for (const link of document.querySelectorAll('[data-link]')) {
    link.addEventListener('click', (e) => {
      e.preventDefault();
      openLink(link.dataset.link);
    });
  }
  el('headerMinBtn').addEventListener('click', () => windowOps.minimise().catch(() => {}));
  el('headerCloseBtn').addEventListener('click', () => windowOps.quit().catch(() => {}));
}

let observing = false;
export function watchHeaderLayout() {
  layoutHeader();
  if (observing) return;
  observing = true;
  window.addEventListener('resize', layoutHeader);
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => layoutHeader()).observe(el('headerLeft'));
}
