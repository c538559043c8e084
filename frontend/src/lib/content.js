// The news carousel's rules: reading the cached content, the items shown per
// tab, cut titles and texts, where an item's image and link point, its kind
// badge, and when the carousel rotates. Only http(s) addresses, or paths put
// behind the panel's (or the site's) own address, ever come out of here:
// anything with another scheme (javascript:, data:, file:, ...) is refused.

export const MAX_ITEMS = 5;
export const ROTATE_MS = 6000;
export const PLACEHOLDER_IMAGE = 'img/placeholder-news.png';
export const CUTS = Object.freeze({ carouselTitle: 72, carouselText: 130, listTitle: 56, listText: 68 });

// Cuts a text longer than `max` characters to that many, trims it and appends
// "…". Non-text comes back as ''. Characters are counted as code points.
export function cutText(value, max) {
  const text = typeof value === 'string' ? value : '';
  const chars = Array.from(text);
  if (!Number.isInteger(max) || max < 0 || chars.length <= max) return text;
  return `${chars.slice(0, max).join('').trim()}…`;
}

// Text that a browser would drop from an address (blanks, controls).
function cleanAddress(value) {
  if (typeof value !== 'string') return '';
  // eslint-disable-next-line no-control-regex -- the controls are what is dropped
  return value.replace(/[\u0000-\u0020\u007f]/g, '');
}

// An absolute http(s) address as a URL object, or null. The scheme is judged
// on the address as a browser reads it (blanks and controls dropped).
function httpURL(text) {
  if (!/^https?:\/\//i.test(cleanAddress(text))) return null;
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

// A base address (panel or site) without trailing "/", or '' unless http(s).
export function baseAddress(value) {
  const text = typeof value === 'string' ? value.trim().replace(/\/+$/, '') : '';
  // eslint-disable-next-line no-control-regex -- a base with controls is refused
  return httpURL(text) && !/[\u0000-\u0020\u007f]/.test(text) ? text : '';
}

function behindBase(base, path) {
  return `${base}${path.startsWith('/') ? '' : '/'}${path}`;
}

// An item's image: blank → placeholder; http(s) kept, except one on the local
// machine, moved behind the panel's address when known; a relative path goes
// behind the panel's address (placeholder without one); anything else is refused.
export function resolveImageURL(img, panelBase) {
  const raw = typeof img === 'string' ? img.trim() : '';
  const text = cleanAddress(raw);
  const base = baseAddress(panelBase);
  if (text === '') return PLACEHOLDER_IMAGE;
  const url = httpURL(raw);
  if (url) {
    const local = /localhost|127\.0\.0\.1|\[::1\]/i.test(text);
    return local && base !== '' ? `${base}${url.pathname}${url.search}` : url.href;
  }
  if (HAS_SCHEME.test(text) || text.startsWith('//') || text.startsWith('\\')) return PLACEHOLDER_IMAGE;
  return base === '' ? PLACEHOLDER_IMAGE : behindBase(base, raw.replace(/^\/+/, '/'));
}

// An item's link: blank → none (''); http(s) kept; a relative path goes behind
// the panel's address, else the site's; none without a base; other schemes refused.
export function resolveLinkURL(link, panelBase, siteBase) {
  const raw = typeof link === 'string' ? link.trim() : '';
  const text = cleanAddress(raw);
  if (text === '') return '';
  const url = httpURL(raw);
  if (url) return url.href;
  if (HAS_SCHEME.test(text) || text.startsWith('//') || text.startsWith('\\')) return '';
  const base = baseAddress(panelBase) || baseAddress(siteBase);
  return base === '' ? '' : behindBase(base, raw.replace(/^\/+/, '/'));
}

function itemOf(raw) {
  const field = (name) => (typeof raw[name] === 'string' ? raw[name] : '');
  return { title: field('title'), desc: field('desc'), date: field('date'), img: field('img'), link: field('link'), kind: field('kind') };
}

function listOf(value) {
  return Array.isArray(value) ? value.filter((i) => i !== null && typeof i === 'object' && !Array.isArray(i)).map(itemOf) : [];
}

// The cached content text as { news, updates } of items whose fields are all
// texts, or null when it is empty or cannot be read (the page then keeps what
// it shows).
export function parseContent(json) {
  if (typeof json !== 'string' || json.trim() === '') return null;
  let data;
  try {
    data = JSON.parse(json);
  } catch {
    return null;
  }
  if (data === null || typeof data !== 'object' || Array.isArray(data)) return null;
  return { news: listOf(data.news), updates: listOf(data.updates) };
}

// The items shown for a tab ("news" or "updates"): the first five.
export function visibleItems(content, tab) {
  const list = content !== null && typeof content === 'object' ? content[tab === 'updates' ? 'updates' : 'news'] : null;
  return Array.isArray(list) ? list.slice(0, MAX_ITEMS) : [];
}

// The current index kept for a number of items (back to 0 when beyond them).
export function currentIndex(index, count) {
  return Number.isInteger(index) && index >= 0 && index < count ? index : 0;
}

// The carousel rotates (and shows its progress strip) with two items or more.
export function rotates(count) {
  return Number.isInteger(count) && count >= 2;
}

export function nextIndex(index, count) {
  if (!rotates(count)) return 0;
  return (currentIndex(index, count) + 1) % count;
}

// The kind badge's text key: updates always, news only on the news tab. A
// badge names one item, so its text is the singular ("NOTÍCIA"), not the
// tab's plural ("NOTÍCIAS").
export function kindBadgeKey(kind, activeTab) {
  if (kind === 'updates') return 'badge_update';
  if (kind === 'news' && activeTab === 'news') return 'badge_news';
  return '';
}

// How the list fills its column for a number of items: one row per item, so
// that two items share the whole height instead of leaving it empty under
// them, and with three items or fewer the cards are tall enough to show the
// item's picture behind their text ("roomy"). Five rows at most.
export function listLayout(count) {
  const n = Number.isInteger(count) ? Math.min(Math.max(count, 0), MAX_ITEMS) : 0;
  return { rows: Math.max(n, 1), roomy: n >= 1 && n <= 3 };
}

