// The update progress as the action bar shows it: which percent is shown, the
// details row (percent with one decimal, speed, sizes, remaining time, written
// for the page's language) and the two bars.

export const PROGRESS_STATES = Object.freeze(['CHECKING', 'DOWNLOADING', 'INSTALLING', 'PAUSED', 'COMPLETED']);

// A progress state the page acts on, or '' for anything else.
export function progressState(event) {
  const state = event !== null && typeof event === 'object' ? event.state : undefined;
  return PROGRESS_STATES.includes(state) ? state : '';
}

function percentOf(value) {
  if (typeof value === 'string' && value.trim() === '') return null;
  if (typeof value !== 'number' && typeof value !== 'string') return null;
  const n = Number(value);
  return Number.isFinite(n) ? n : null;
}

// A bar's width in percent: between 0 and 100, 0 when unknown.
export function barPercent(value) {
  const n = percentOf(value);
  return n === null ? 0 : Math.min(100, Math.max(0, n));
}

// A formatter per language and shape, made once: progress lines come ten a
// second.
const formats = new Map();

function numberFormat(locale, options) {
  const key = `${locale}|${JSON.stringify(options)}`;
  let format = formats.get(key);
  if (!format) {
    try {
      format = new Intl.NumberFormat(locale, options);
    } catch {
      format = new Intl.NumberFormat('en-US', options);
    }
    formats.set(key, format);
  }
  return format;
}

// A percent with one decimal, written as the language writes it ("12.5%" in
// English, "12,5%" in Portuguese); "0.0%" when unknown.
export function formatPercent(value, locale = 'en-US') {
  const n = percentOf(value);
  const shown = n === null ? 0 : Math.min(100, Math.max(0, n));
  return numberFormat(locale, { style: 'percent', minimumFractionDigits: 1, maximumFractionDigits: 1 }).format(shown / 100);
}

const UNITS = [['GB', 1024 ** 3, 2], ['MB', 1024 ** 2, 1], ['KB', 1024, 1]];

// A size in the updater's units (1 KB = 1024 bytes) with the language's
// decimal mark; the number and its unit never wrap apart.
export function formatBytes(bytes, locale = 'en-US') {
  const n = Number.isFinite(bytes) && bytes > 0 ? bytes : 0;
  for (const [unit, size, digits] of UNITS) {
    if (n >= size) {
      return `${numberFormat(locale, { minimumFractionDigits: digits, maximumFractionDigits: digits }).format(n / size)}\u00a0${unit}`;
    }
  }
  return `${numberFormat(locale, { maximumFractionDigits: 0 }).format(n)}\u00a0B`;
}

function text(value) {
  return typeof value === 'string' && value.trim() !== '' ? value : '';
}

const count = (value) => (typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0);

// What a progress event (or the waiting look given as a "CHECKING" event)
// shows, its numbers written for the language: { percent, showDetails,
// percentText, speed, eta, sizes, statusText, fileBar, totalBar }. statusText
// is the file name ('' keeps the line); sizes is "done / total" of a download
// counted in bytes, else ''.
export function progressView(event, locale = 'en-US') {
  const e = event !== null && typeof event === 'object' ? event : {};
  const state = progressState(e);
  const file = percentOf(e.filePercent);
  const total = percentOf(e.totalPercent);
  const percent = state === 'INSTALLING' ? (file ?? total) : (total ?? file);
  const active = state === 'DOWNLOADING' || state === 'INSTALLING';
  const showDetails = active || (state === 'CHECKING' && percent !== null);
  let fileBar;
  let totalBar;
  if (state === 'DOWNLOADING') {
    fileBar = barPercent(file);
    totalBar = barPercent(total);
  } else if (percent !== null) {
    fileBar = barPercent(percent);
    totalBar = barPercent(percent);
  } else {
    fileBar = barPercent(state === 'CHECKING' ? (file ?? total) : file);
    totalBar = 0;
  }
  const rate = count(e.bytesPerSecond);
  const totalBytes = count(e.totalBytes);
  const sizes = state === 'DOWNLOADING' && totalBytes > 0
    ? `${formatBytes(Math.min(count(e.doneBytes), totalBytes), locale)} / ${formatBytes(totalBytes, locale)}` : '';
  return {
    state,
    percent,
    showDetails,
    percentText: formatPercent(percent, locale),
    speed: rate > 0 ? `${formatBytes(rate, locale)}/s` : (text(e.speed) || (active ? '0 KB/s' : '--')),
    sizes,
    eta: text(e.eta) || (active ? '00:00:00' : '--:--:--'),
    statusText: text(e.filename),
    fileBar,
    totalBar,
  };
}
