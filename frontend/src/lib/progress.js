// The update progress as the action bar shows it: which percent is shown, the
// details row (percent with one decimal, speed, remaining time) and the two bars.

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

// A percent with one decimal and "%" ("0.0%" when unknown).
export function formatPercent(value) {
  const n = percentOf(value);
  return `${(n === null ? 0 : Math.min(100, Math.max(0, n))).toFixed(1)}%`;
}

function text(value) {
  return typeof value === 'string' && value.trim() !== '' ? value : '';
}

// What a progress event (or the waiting look given as a "CHECKING" event)
// shows: { percent, showDetails, percentText, speed, eta, statusText,
// fileBar, totalBar }. statusText is the file name ('' keeps the line).
export function progressView(event) {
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
  return {
    state,
    percent,
    showDetails,
    percentText: formatPercent(percent),
    speed: text(e.speed) || (active ? '0 KB/s' : '--'),
    eta: text(e.eta) || (active ? '00:00:00' : '--:--:--'),
    statusText: text(e.filename),
    fileBar,
    totalBar,
  };
}
