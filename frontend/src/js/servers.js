// The server menu in the header: the host's groups and servers, the chosen one
// (remembered as the last server), and a ping per server.
import { call } from './api.js';
import { state } from './state.js';
import { t } from './i18n.js';
import { closeDropdown } from './components/dropdowns.js';
import { setTooltip } from './components/tooltips.js';
import { lastServerRecord, parseServerLine, pingLook, serverRows, chooseServer } from '../lib/servers.js';

const el = (id) => document.getElementById(id);
const PING_CLASSES = ['ping-loading', 'ping-green', 'ping-yellow', 'ping-orange', 'ping-red', 'ping-grey'];

function setPingClass(dot, colour) {
  dot.classList.remove(...PING_CLASSES);
  dot.classList.add(`ping-${colour}`);
}

function rowsOf(line) {
  return Array.from(el('serverListDropdown').querySelectorAll('.server-row')).filter((r) => r.dataset.line === line);
}

function showHeader(line, look) {
  const { displayName } = parseServerLine(line);
  el('headerServerName').textContent = `${t('lbl_header_server')} ${displayName}`.trim();
  const dot = el('headerPingIcon');
  setPingClass(dot, look ? look.colour : 'loading');
  setTooltip(el('serverTrigger'), look ? look.label : '...', 'bottom');
  // The pill says the chosen server's latency, or "Off" when it did not answer.
  const ping = el('headerPingText');
  ping.textContent = look ? `· ${look.label.replace(/ms$/, ' ms')}` : '';
  ping.hidden = !look;
}

// Whether the chosen server's last ping got no answer.
export function selectedServerIsOff() {
  const row = state.selectedServer ? rowsOf(state.selectedServer)[0] : null;
  return Boolean(row) && row.dataset.pingColour === 'grey';
}

function markActive(line) {
  const { displayName } = parseServerLine(line);
  for (const row of el('serverListDropdown').querySelectorAll('.server-row')) {
    const active = parseServerLine(row.dataset.line).displayName === displayName;
    row.classList.toggle('active', active);
    row.setAttribute('aria-selected', active ? 'true' : 'false');
  }
}

export function selectServer(line) {
  state.selectedServer = line;
  const row = rowsOf(line)[0];
  const look = row && row.dataset.pingColour ? { colour: row.dataset.pingColour, label: row.dataset.pingLabel } : null;
  showHeader(line, look);
  closeDropdown('server');
  markActive(line);
  const record = lastServerRecord(line);
  call('SetLastServer', record.name, record.address).catch((e) => console.error('SetLastServer', e));
}

function buildRow(row) {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'server-row';
  button.setAttribute('role', 'option');
  button.dataset.line = row.line;
  const dot = document.createElement('span');
  dot.className = 'ping-dot ping-loading';
  const name = document.createElement('span');
  name.className = 'server-name';
  name.textContent = row.displayName;
  const ping = document.createElement('span');
  ping.className = 'server-ping';
  ping.textContent = '...';
  button.append(dot, name, ping);
  button.addEventListener('click', () => selectServer(row.line));
  return button;
}

function applyPing(button, ms) {
  const look = pingLook(ms);
  button.dataset.pingColour = look.colour;
  button.dataset.pingLabel = look.label;
  button.querySelector('.server-ping').textContent = look.label;
  setPingClass(button.querySelector('.ping-dot'), look.colour);
  if (button.dataset.line === state.selectedServer) showHeader(state.selectedServer, look);
}

let loading = null;
let loadAgain = false;

// Loads the list; a load asked for while one is on its way joins it. When the
// host's list changed meanwhile (`changed`), one more load runs after it, so
// the newest list is shown.
export function loadServerDataList(changed = false) {
  if (loading) {
    if (changed) loadAgain = true;
    return loading;
  }
  loading = (async () => {
    do {
      loadAgain = false;
      await loadOnce();
    } while (loadAgain);
  })().finally(() => { loading = null; });
  return loading;
}

async function loadOnce() {
  try {
    const [groups, last] = await Promise.all([call('GetServerList'), call('GetLastServer').catch(() => '')]);
    const menu = el('serverListDropdown');
    menu.replaceChildren();
    const buttons = [];
    for (const row of serverRows(groups)) {
      if (row.kind === 'group') {
        const title = document.createElement('div');
        title.className = 'server-group';
        title.textContent = row.title;
        menu.append(title);
      } else {
        const button = buildRow(row);
        buttons.push(button);
        menu.append(button);
      }
    }
    const choice = chooseServer(groups, last);
    if (choice && choice.matched) {
      state.selectedServer = choice.line;
      markActive(choice.line);
      showHeader(choice.line, null);
    } else if (choice) {
      selectServer(choice.line);
    }
    for (const button of buttons) {
      const { address } = parseServerLine(button.dataset.line);
      call('PingServer', address).then((ms) => applyPing(button, ms), (e) => console.error('PingServer', e));
    }
  } catch (e) {
    console.error('loadServerDataList', e);
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The chosen server line, waiting a little for one, then loading the list with
// a limit of six seconds; '' when there is still none.
export async function ensureSelectedServer() {
  for (let i = 0; i < 25 && !state.selectedServer; i++) await sleep(100);
  if (!state.selectedServer) await Promise.race([loadServerDataList(), sleep(6000)]);
  return state.selectedServer || '';
}

// After a language change: the header's "server" word in the new language.
export function serverTextsChanged() {
  if (!state.selectedServer) {
    el('headerServerName').textContent = 'SELECIONE';
    return;
  }
  const row = rowsOf(state.selectedServer)[0];
  showHeader(state.selectedServer, row && row.dataset.pingColour ? { colour: row.dataset.pingColour, label: row.dataset.pingLabel } : null);
}
