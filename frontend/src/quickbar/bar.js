// The quick bar's page: one row with a slot per running game client. It polls
// the launcher's state through its process, shows or hides its window, keeps the
// window exactly as large as the row, and remembers collapse, closing and place.
import {
  classIconURL, positionSet, readPrefs, readState, shouldShow, slotIndexOfDigit, slotTooltip,
  slotsFor, ICON_FOLDER, UNKNOWN_ICON,
} from './logic.js';
import { backend, bindingsReady, win } from './api.js';

const BINDING_WAIT_MS = 50;
const POLL_MS = 1500;
const POSITION_MS = 2000;
const LATE_SYNCS_MS = [50, 200];

const page = {
  prefs: { collapsed: false, userHidden: false, x: 0, y: 0 },
  sessions: [],
  activeAccount: '',
  pollTimer: 0,
  positionTimer: 0,
  lastSize: { w: 0, h: 0 },
  positionApplied: false,
  polls: 0,
};

const el = {};
const ignore = () => {};

// --- row ------------------------------------------------------------------------

function render() {
  el.row.classList.toggle('is-collapsed', page.prefs.collapsed);
  el.toggle.setAttribute('aria-expanded', String(!page.prefs.collapsed));
  renderSlots(slotsFor(page.sessions, page.activeAccount));
  scheduleSizeSync();
}

// Slots are updated in place, so that a poll neither reloads icons nor takes
// the keyboard focus away from a slot.
function renderSlots(slots) {
  const buttons = el.slots.children;
  while (buttons.length > slots.length) buttons[buttons.length - 1].remove();
  slots.forEach((slot, i) => {
    const button = buttons[i] || el.slots.appendChild(makeSlot());
    const wasActive = button.classList.contains('is-active');
    updateSlot(button, slot);
    if (slot.active && !wasActive) button.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  });
  el.slots.classList.toggle('is-overflowing', el.slots.scrollWidth > el.slots.clientWidth);
}

function makeSlot() {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'qb-slot';
  const img = document.createElement('img');
  img.alt = '';
  img.draggable = false;
  // A class the bar has no picture for shows the unknown one (once: should
  // that fail too, the slot stays plain rather than looping).
  img.addEventListener('error', () => {
    if (img.dataset.fallback) return;
    img.dataset.fallback = '1';
    img.src = `${ICON_FOLDER}${UNKNOWN_ICON}.png`;
  });
  const key = document.createElement('span');
  key.className = 'qb-key';
  button.append(img, key);
  button.addEventListener('click', () => focusSession(button.dataset.account || ''));
  return button;
}

function updateSlot(button, { session, digit, active }) {
  const account = typeof session?.account === 'string' ? session.account : '';
  const tooltip = slotTooltip(session, digit);
  button.dataset.account = account;
  button.classList.toggle('is-active', active);
  button.setAttribute('aria-pressed', String(active));
  if (button.title !== tooltip) {
    button.title = tooltip;
    button.setAttribute('aria-label', tooltip);
  }
  const img = button.firstElementChild;
  const src = classIconURL(session?.class_icon);
  if (img.dataset.icon !== src) {
    img.dataset.icon = src;
    delete img.dataset.fallback;
    img.src = src;
  }
  const key = button.lastElementChild;
  if (key.textContent !== digit) key.textContent = digit;
}

// --- the window follows the row -------------------------------------------------

function scheduleSizeSync() {
  requestAnimationFrame(() => requestAnimationFrame(syncWindowToContent));
}

function syncWindowToContent() {
  const r = el.row.getBoundingClientRect();
  const w = Math.ceil(r.width);
  const h = Math.ceil(r.height);
  if (w < 1 || h < 1) return;
  for (const node of [document.documentElement, document.body]) {
    node.style.width = `${w}px`;
    node.style.height = `${h}px`;
  }
  if (w === page.lastSize.w && h === page.lastSize.h) return;
  page.lastSize = { w, h };
  // The process fixes the window's limits to the new width first; a plain
  // resize alone would be held back by the limits of the old one.
  backend.applyLayoutPixels(w, h).then(() => win.setSize(w, h)).catch(ignore);
}

// --- state, prefs, place --------------------------------------------------------

async function refresh() {
  try {
    await refreshOnce();
  } finally {
    // Read by the window tests to know that whole polls have happened.
    window.__quickBarPolls = ++page.polls;
  }
}

async function refreshOnce() {
  let state;
  try {
    state = readState(await backend.getState());
  } catch {
    return; // the next poll tries again
  }
  page.sessions = state.sessions;
  page.activeAccount = state.activeAccount;
  if (!shouldShow(state, page.prefs)) {
    await win.hide().catch(ignore);
    return;
  }
  // The back end runs calls on several workers: the move must be done before
  // the show is asked for, or the window may map where the window manager
  // puts it and be read (and saved) there.
  if (!page.positionApplied) await applySavedPosition();
  render();
  const shown = win.show().catch(ignore);
  for (const ms of LATE_SYNCS_MS) setTimeout(scheduleSizeSync, ms);
  await shown;
}

async function loadPrefs() {
  try {
    page.prefs = readPrefs(await backend.getPrefs());
  } catch {
    return; // the defaults stay
  }
  el.row.classList.toggle('is-collapsed', page.prefs.collapsed);
}

function applySavedPosition() {
  const { x, y } = page.prefs;
  if (page.positionApplied || !positionSet(x, y)) return Promise.resolve();
  return win.setPosition(x, y).then(() => { page.positionApplied = true; }, ignore);
}

async function trackPosition() {
  let pos;
  try {
    pos = await win.getPosition();
  } catch {
    return;
  }
  const x = Math.trunc(Number(pos?.x)) || 0;
  const y = Math.trunc(Number(pos?.y)) || 0;
  // (0, 0) is no place: it is what a window that is not on screen answers
  // (one being closed), and saving it lost the player's place.
  if (!positionSet(x, y)) return;
  if (x === page.prefs.x && y === page.prefs.y) return;
  page.prefs.x = x;
  page.prefs.y = y;
  page.positionApplied = true;
  backend.savePosition(x, y).catch(ignore);
}

function savePrefs() {
  backend.savePrefs(page.prefs.collapsed, page.prefs.userHidden).catch(ignore);
}

// --- the player's actions -------------------------------------------------------

// The highlight moves at once; the launcher confirms it with its next state.
function focusSession(account) {
  if (!account) return;
  backend.focusSession(account).catch(ignore);
  page.activeAccount = account;
  render();
}

function toggleCollapsed() {
  page.prefs.collapsed = !page.prefs.collapsed;
  page.lastSize = { w: 0, h: 0 };
  savePrefs();
  render();
}

// Closed for the life of this page: the launcher starts a fresh bar when the
// player asks for it again.
function closeBar() {
  page.prefs.userHidden = true;
  savePrefs();
  win.hide().catch(ignore);
}

function digitOf(e) {
  const m = /^(?:Digit|Numpad)([0-9])$/.exec(e.code || '');
  return m ? m[1] : e.key;
}

function onKeyDown(e) {
  if (!e.ctrlKey || !e.shiftKey || e.altKey || e.metaKey) return;
  const index = slotIndexOfDigit(digitOf(e));
  if (index < 0) return;
  e.preventDefault();
  e.stopPropagation();
  const slot = slotsFor(page.sessions, page.activeAccount)[index];
  if (slot) focusSession(typeof slot.session?.account === 'string' ? slot.session.account : '');
}

// A mouse wheel turns vertically; the slots scroll sideways.
function onWheel(e) {
  if (Math.abs(e.deltaY) <= Math.abs(e.deltaX)) return;
  e.preventDefault();
  el.slots.scrollLeft += e.deltaY;
}

// --- start ----------------------------------------------------------------------

async function start() {
  el.row = document.getElementById('quickBar');
  el.slots = document.getElementById('quickBarSlots');
  el.toggle = document.getElementById('quickBarToggle');
  el.close = document.getElementById('quickBarClose');

  el.toggle.addEventListener('click', toggleCollapsed);
  el.close.addEventListener('click', closeBar);
  el.slots.addEventListener('wheel', onWheel, { passive: false });
  window.addEventListener('keydown', onKeyDown, true);
  new ResizeObserver(syncWindowToContent).observe(el.row);

  await loadPrefs();
  await applySavedPosition();
  await refresh();
  page.pollTimer = setInterval(refresh, POLL_MS);
  page.positionTimer = setInterval(trackPosition, POSITION_MS);
  window.addEventListener('pagehide', () => {
    clearInterval(page.pollTimer);
    clearInterval(page.positionTimer);
  }, { once: true });
  window.__quickBarReady = true;
}

function waitForBindings() {
  if (bindingsReady()) start();
  else setTimeout(waitForBindings, BINDING_WAIT_MS);
}

waitForBindings();
