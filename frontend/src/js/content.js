// The news carousel and the news list: the panel's cached content, five items
// of the active tab, a slide and a card per item, and the rotation (a timer
// with the progress strip that shows it, paused while the pointer is over the
// carousel). Every text that comes from the panel goes in as plain text;
// addresses only come out of the rules in lib/content.js.
import { call, windowOps } from './api.js';
import { state } from './state.js';
import { t } from './i18n.js';
import {
  CUTS, PLACEHOLDER_IMAGE, ROTATE_MS, baseAddress, currentIndex, cutText, kindBadgeKey, listLayout,
  nextIndex, parseContent, resolveImageURL, resolveLinkURL, rotates, visibleItems,
} from '../lib/content.js';
import { CALL_TO_ACTION_KEYS, READ_MORE_KEYS, lookupFirstText, lookupText } from '../lib/texts.js';

const el = (id) => document.getElementById(id);

function make(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// What is on screen: the content with its addresses resolved, the active tab,
// the items shown and the current one.
const view = { content: null, tab: 'news', items: [], index: 0, shownOnce: false };
// The carousel's parts of the current render.
let parts = { slides: [], dots: [], rows: [], strip: null, bar: null };
// The rotation: the timer, the strip's animation, and what holds it: the
// pointer over the carousel, or a dialog over the shell (nothing moves behind
// a dialog, which also spares the window repainting under its blur).
const rotation = { timer: 0, strip: null, hovering: false, covered: false };
const held = () => rotation.hovering || rotation.covered;

// The panel's base address, taken once (the site's with it, for links).
let bases = null;

async function loadBases() {
  if (bases) return bases;
  const [panel, site] = await Promise.all([
    call('GetPanelBaseURL').catch((e) => {
      console.error('GetPanelBaseURL', e);
      return '';
    }),
    call('GetLauncherSiteURL').catch(() => ''),
  ]);
  const found = { panel: baseAddress(panel), site: baseAddress(site) };
  // Kept only once the panel's address is known; without it, asked again next time.
  if (found.panel !== '') bases = found;
  return found;
}

function withAddresses(items, { panel, site }) {
  return items.map((item) => ({
    ...item,
    image: resolveImageURL(item.img, panel),
    href: resolveLinkURL(item.link, panel, site),
  }));
}

// Loads the cached content and renders it; starts the carousel. When the
// cache is empty the page keeps what it shows (the empty note at first).
export async function loadContent() {
  try {
    const found = await loadBases();
    const json = await call('GetCachedLauncherContentJSON');
    if (typeof json !== 'string' || json.trim() === '') {
      if (!view.shownOnce) renderContent();
      return;
    }
    const content = parseContent(json);
    if (content === null) throw new Error('conteúdo ilegível');
    view.content = { news: withAddresses(content.news, found), updates: withAddresses(content.updates, found) };
    renderContent();
  } catch (e) {
    console.error('loadContent', e);
  }
}

// --- badges, images and links ----------------------------------------------------

function kindBadge(kind) {
  const key = kindBadgeKey(kind, view.tab);
  if (key === '') return null;
  const badge = make('span', `kind-badge kind-${key === 'badge_update' ? 'update' : 'news'}`);
  badge.textContent = lookupText(state.texts, key);
  return badge;
}

function dateLine(date, className) {
  if (typeof date !== 'string' || date.trim() === '') return null;
  const line = make('span', className);
  line.append(make('i', 'bi bi-calendar3'), make('span', '', date.trim()));
  line.firstChild.setAttribute('aria-hidden', 'true');
  return line;
}

// An image that fails to load is replaced by the placeholder, once; it fades
// in when loaded, over the carousel's own art.
function setImage(img, src) {
  img.alt = '';
  img.draggable = false;
  img.decoding = 'async';
  img.addEventListener('load', () => img.classList.add('is-loaded'));
  img.addEventListener('error', () => {
    if (img.dataset.fallback === '1') return;
    img.dataset.fallback = '1';
    img.src = PLACEHOLDER_IMAGE;
  });
  img.src = src;
  if (img.complete && img.naturalWidth > 0) img.classList.add('is-loaded');
}

function openItem(item) {
  if (item.href) windowOps.openURL(item.href).catch(() => {});
}

// --- building ----------------------------------------------------------------------

function buildSlide(item, i, count) {
  const slide = make('article', 'slide');
  slide.setAttribute('role', 'group');
  slide.setAttribute('aria-roledescription', 'slide');
  slide.setAttribute('aria-label', `${i + 1} / ${count}`);
  slide.dataset.index = String(i);

  const img = make('img', 'slide-img');
  setImage(img, item.image);
  if (item.href) {
    img.classList.add('is-link');
    img.addEventListener('click', () => openItem(item));
  }

  const body = make('div', 'slide-body');
  const meta = make('div', 'slide-meta');
  const badge = kindBadge(item.kind);
  const date = dateLine(item.date, 'slide-date');
  if (badge) meta.append(badge);
  if (date) meta.append(date);
  if (meta.childElementCount > 0) body.append(meta);
  body.append(make('h2', 'slide-title', cutText(item.title, CUTS.carouselTitle)));
  const hasText = item.desc.trim() !== '';
  const text = make('p', hasText ? 'slide-text' : 'slide-text is-hint',
    hasText ? cutText(item.desc, CUTS.carouselText) : lookupFirstText(state.texts, READ_MORE_KEYS));
  body.append(text);
  if (item.href) {
    const cta = make('button', 'btn btn-accent slide-cta');
    cta.type = 'button';
    const icon = make('i', 'bi bi-box-arrow-up-right');
    icon.setAttribute('aria-hidden', 'true');
    cta.append(make('span', '', lookupFirstText(state.texts, CALL_TO_ACTION_KEYS)), icon);
    cta.addEventListener('click', () => openItem(item));
    body.append(cta);
  }
  slide.append(img, make('div', 'slide-shade'), body);
  return slide;
}

function buildDot(i, count) {
  const dot = make('button', 'slider-dot');
  dot.type = 'button';
  dot.setAttribute('aria-label', `${i + 1} / ${count}`);
  dot.addEventListener('click', () => select(i));
  return dot;
}

// A card per item; a roomy card (few items) shows the item's picture behind
// its text, faded towards the text.
function buildRow(item, i, roomy) {
  const row = make('button', 'news-card');
  row.type = 'button';
  row.dataset.index = String(i);
  if (roomy) {
    const art = make('img', 'news-card-art');
    art.setAttribute('aria-hidden', 'true');
    setImage(art, item.image);
    row.append(art);
  }
  const badge = kindBadge(item.kind);
  if (badge) row.append(badge);
  row.append(make('span', 'news-card-title', cutText(item.title, CUTS.listTitle)));
  const text = cutText(item.desc, CUTS.listText);
  if (text.trim() !== '') row.append(make('span', 'news-card-text', text));
  const date = dateLine(item.date, 'news-card-date');
  if (date) row.append(date);
  row.addEventListener('click', () => select(i));
  row.addEventListener('mouseenter', () => {
    if (i !== view.index) select(i);
  });
  return row;
}

function emptyNote() {
  const note = make('p', 'news-empty');
  const icon = make('i', 'bi bi-journal-text');
  icon.setAttribute('aria-hidden', 'true');
  note.append(icon, make('span', '', t('notify_content_empty')));
  return note;
}

// Renders the active tab's items (the first five): slides, dots and strip in
// the carousel, a card per item in the list; none → the empty note.
export function renderContent() {
  const slider = el('sliderContainer');
  const list = el('newsList');
  stopRotation();
  view.items = visibleItems(view.content, view.tab);
  const arriving = !view.shownOnce;
  view.shownOnce = true;
  if (view.items.length === 0) {
    view.index = 0;
    parts = { slides: [], dots: [], rows: [], strip: null, bar: null };
    slider.replaceChildren();
    slider.classList.add('is-empty');
    slider.dataset.rotation = 'off';
    list.style.setProperty('--rows', '1');
    list.classList.remove('is-roomy');
    list.replaceChildren(emptyNote());
    return;
  }
  view.index = currentIndex(view.index, view.items.length);
  const count = view.items.length;

  const slides = view.items.map((item, i) => buildSlide(item, i, count));
  const stack = make('div', arriving ? 'slides is-arriving' : 'slides');
  stack.append(...slides);
  const dots = view.items.map((_, i) => buildDot(i, count));
  const dotBar = make('div', 'slider-dots');
  dotBar.append(...dots);
  dotBar.hidden = count < 2;
  const strip = make('div', 'slider-progress');
  strip.setAttribute('aria-hidden', 'true');
  const bar = make('div', 'slider-progress-bar');
  strip.append(bar);
  slider.classList.remove('is-empty');
  slider.replaceChildren(stack, dotBar, strip);

  // The cards share the column's height, however many there are.
  const layout = listLayout(count);
  const rows = view.items.map((item, i) => buildRow(item, i, layout.roomy));
  list.style.setProperty('--rows', String(layout.rows));
  list.classList.toggle('is-roomy', layout.roomy);
  list.classList.toggle('is-arriving', arriving);
  list.replaceChildren(...rows);

  parts = { slides, dots, rows, strip, bar };
  show(view.index);
  startRotation();
}

// --- the current item and the rotation ---------------------------------------

function show(index) {
  view.index = index;
  parts.slides.forEach((slide, i) => {
    const current = i === index;
    slide.classList.toggle('active', current);
    slide.setAttribute('aria-hidden', String(!current));
    slide.inert = !current;
  });
  parts.dots.forEach((dot, i) => {
    dot.classList.toggle('active', i === index);
    if (i === index) dot.setAttribute('aria-current', 'true');
    else dot.removeAttribute('aria-current');
  });
  parts.rows.forEach((row, i) => {
    row.classList.toggle('current', i === index);
    if (i === index) row.setAttribute('aria-current', 'true');
    else row.removeAttribute('aria-current');
  });
  el('sliderContainer').dataset.current = String(index);
}

function stopRotation() {
  clearTimeout(rotation.timer);
  rotation.timer = 0;
  if (rotation.strip) rotation.strip.cancel();
  rotation.strip = null;
}

function armTimer(ms) {
  clearTimeout(rotation.timer);
  rotation.timer = setTimeout(advance, Math.max(0, ms));
  el('sliderContainer').dataset.rotation = 'on';
}

// Starts the timer and the strip from the beginning (both stay paused while
// something holds the carousel). Fewer than two items: neither.
function startRotation() {
  stopRotation();
  const slider = el('sliderContainer');
  const count = view.items.length;
  if (parts.strip) parts.strip.hidden = !rotates(count);
  if (!rotates(count)) {
    slider.dataset.rotation = 'off';
    return;
  }
  // One fill per period; the timer is what moves the carousel, the strip
  // only shows how far it is.
  rotation.strip = parts.bar.animate([{ transform: 'scaleX(0)' }, { transform: 'scaleX(1)' }],
    { duration: ROTATE_MS, easing: 'linear', iterations: Infinity });
  if (held()) {
    rotation.strip.pause();
    slider.dataset.rotation = 'paused';
    return;
  }
  armTimer(ROTATE_MS);
}

function advance() {
  rotation.timer = 0;
  if (!rotates(view.items.length)) return;
  show(nextIndex(view.index, view.items.length));
  startRotation();
}

function select(index) {
  if (index < 0 || index >= view.items.length) return;
  show(index);
  startRotation();
}

function pauseRotation() {
  if (!rotation.strip) return;
  clearTimeout(rotation.timer);
  rotation.timer = 0;
  rotation.strip.pause();
  el('sliderContainer').dataset.rotation = 'paused';
}

// Once nothing holds it, the timer starts again for what the strip has left,
// so that the slide changes when the strip is full.
function resumeRotation() {
  if (!rotation.strip || held() || rotation.strip.playState === 'running') return;
  const done = Number(rotation.strip.currentTime) || 0;
  rotation.strip.play();
  armTimer(ROTATE_MS - (done % ROTATE_MS));
}

function setHold(what, on) {
  rotation[what] = on;
  if (held()) pauseRotation();
  else resumeRotation();
}

function setTab(tab) {
  const next = tab === 'updates' ? 'updates' : 'news';
  for (const button of document.querySelectorAll('.news-tab')) {
    const active = button.dataset.tab === next;
    button.classList.toggle('active', active);
    button.setAttribute('aria-selected', String(active));
    button.tabIndex = active ? 0 : -1;
  }
  view.tab = next;
  view.index = 0;
  if (view.shownOnce) renderContent();
}

export function wireContent() {
  const slider = el('sliderContainer');
  slider.addEventListener('mouseenter', () => setHold('hovering', true));
  slider.addEventListener('mouseleave', () => setHold('hovering', false));
  // A dialog makes the shell inert while it is open.
  const shell = el('app-shell');
  const covered = () => setHold('covered', shell.hasAttribute('inert'));
  new MutationObserver(covered).observe(shell, { attributes: true, attributeFilter: ['inert'] });
  covered();
  const tabs = Array.from(document.querySelectorAll('.news-tab'));
  for (const button of tabs) {
    button.addEventListener('click', () => {
      if (button.dataset.tab !== view.tab) setTab(button.dataset.tab);
    });
    // Arrow keys move between the two tabs, as in any tab list.
    button.addEventListener('keydown', (e) => {
      if (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight') return;
      e.preventDefault();
      const other = tabs[(tabs.indexOf(button) + 1) % tabs.length];
      other.focus();
      other.click();
    });
  }
  for (const button of tabs) button.tabIndex = button.classList.contains('active') ? 0 : -1;
}

// The content's texts after a language change (badges, hints, calls to action).
export function contentTextsChanged() {
  if (view.shownOnce) renderContent();
}
