// The frame's rules without the page: reading event arguments and the boot
// payload, the preload screen's bar, error view and minimum display time, the
// footer's version label and the header's compact form.

export const PRELOAD_MIN_MS = 2000;
export const PRELOAD_ERROR_DEFAULT = 'Erro ao carregar.';

// An event argument that arrives as a list is taken as its first element.
export function eventArg(arg) {
  return Array.isArray(arg) ? arg[0] : arg;
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// The flags the page takes from the finished start-up. Only an explicit false
// turns the quick bar off; automatic login needs an explicit true.
export function readBootPayload(payload) {
  const p = isObject(payload) ? payload : {};
  return {
    autologinEnabled: p.autologin_enabled === true,
    quickBarEnabled: p.quickbar_enabled !== false,
    status: isObject(p.status) ? p.status : null,
    session: isObject(p.session) ? p.session : null,
    bonuses: isObject(p.bonuses) ? p.bonuses : null,
  };
}

// The preload bar's width in percent: a number between 0 and 100.
export function preloadBarPercent(percent) {
  const n = Number(percent);
  if (!Number.isFinite(n) || n <= 0) return 0;
  return Math.min(n, 100);
}

// Text compared as a reader sees it: blanks run together, case ignored.
function plainText(s) {
  return typeof s === 'string' ? s.replace(/\s+/g, ' ').trim().toLowerCase() : '';
}

// What the preload screen shows for an error: the message (or the default),
// and the detail line only when asked for, not empty, and not already said by
// the message line (the back end's detail is often the very text it shows as
// the message, e.g. a refused client key with the logs on).
export function preloadErrorView(error) {
  const e = isObject(eventArg(error)) ? eventArg(error) : {};
  const message = typeof e.message === 'string' && e.message.trim() !== '' ? e.message : PRELOAD_ERROR_DEFAULT;
  const debug = typeof e.debug === 'string' ? e.debug : '';
  const repeats = plainText(message).includes(plainText(debug));
  const showDetail = e.showDetail === true && debug.trim() !== '' && !repeats;
  const hint = typeof e.hint === 'string' ? e.hint.trim() : '';
  return { message, detail: showDetail ? debug : '', showDetail, hint };
}

// How long the reveal still waits so that the preload screen stays up for at
// least two seconds from its start (0 when they have passed).
export function revealDelay(startedAt, now) {
  const start = Number(startedAt);
  const at = Number(now);
  if (!Number.isFinite(start) || !Number.isFinite(at)) return 0;
  return Math.max(0, Math.min(PRELOAD_MIN_MS, PRELOAD_MIN_MS - (at - start)));
}

// The footer's version: a "v" in front unless it already starts with one.
export function versionLabel(version) {
  const v = typeof version === 'string' ? version.trim() : typeof version === 'number' ? String(version) : '';
  if (v === '') return '';
  return /^v/i.test(v) ? v : `v${v}`;
}

// Whether the header shows its compact menu instead of the navigation links:
// the links' full width plus 44 pixels for the menu button must fit in the left
// part minus the logo and a gap of 16 pixels.
export function headerIsCompact(leftWidth, logoWidth, linksWidth) {
  const [left, logo, links] = [leftWidth, logoWidth, linksWidth].map(Number);
  if (![left, logo, links].every(Number.isFinite)) return false;
  return links + 44 > left - logo - 16;
}
