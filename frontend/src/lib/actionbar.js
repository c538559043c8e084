// The action bar as one state machine. Events of the back end, answers to the
// page's calls, clicks and timers are fed to `step` as transitions; `barView`
// alone says what the main button, the status line, the bars and the tool
// locks show, and `clickAction` what a click on the main button does. Nothing
// here touches the page: the page feeds events and draws the view.
//
// Phases:
//   loading      nothing is known yet, or a finished run waits for the new status
//   offline      the status check took too long; the button acts on the last state
//   install      nothing is installed
//   update       a newer version waits
//   ready        the client is current
//   playing      the client is current and a game runs
//   blocked      the back end reports a state the page cannot act on
//   waiting      a run is starting, checking or installing (no pause yet)
//   downloading  a run downloads; the button pauses it
//   pausing      the pause was asked for and is not answered yet
//   paused       a run was paused, or an earlier one was interrupted
//   failed       a run stopped on an error; the button resumes it
//   finalising   a run has finished its work and the client is being prepared
//   starting     the game is being started
import { lookupText } from './texts.js';
import { normalizeStatus, stateLabelKey, updateMode } from './status.js';
import { progressState, progressView } from './progress.js';

export const PHASES = Object.freeze([
  'loading', 'offline', 'install', 'update', 'ready', 'playing', 'blocked',
  'waiting', 'downloading', 'pausing', 'paused', 'failed', 'finalising', 'starting',
]);

// Phases in which a run is under way: the tools wait, and statuses change
// nothing but the versions.
const RUNNING = new Set(['waiting', 'downloading', 'pausing', 'finalising']);
// Phases that only show the last status; a status check may turn them offline.
const RESTING = new Set(['loading', 'offline', 'install', 'update', 'ready', 'playing', 'blocked']);

export function initialBar() {
  return {
    phase: 'loading',
    status: normalizeStatus(null),
    known: false, // a status has been read
    checking: false, // a status check is on its way
    gameRunning: false,
    run: '', // 'update' or 'verify' while a run is under way
    runText: '', // the run's opening text, until its first file name
    progress: null, // the last progress event of the run
    downloadSeen: false, // the run got past its start (for the start check)
    runEnded: true, // the back end has told the run's end
    pausedBy: '', // 'user', 'host' (a PAUSED line) or 'interrupted'
    notice: '', // a failure that stays in view until the next action
    greeting: false, // the game was started: "all set" instead of the state's text
  };
}

function isRunning(bar) {
  return RUNNING.has(bar.phase);
}

// The resting phase the status gives.
function restingPhase(bar) {
  const s = bar.status;
  if (s.isInterrupted) return 'paused';
  if (s.state === 'NEED_INSTALL') return 'install';
  if (s.state === 'NEED_UPDATE') return 'update';
  if (s.state === 'READY') return bar.gameRunning ? 'playing' : 'ready';
  return 'blocked';
}

// Leaves any run look for what the status says.
function settle(bar, extra = {}) {
  const next = { ...bar, ...extra, checking: false };
  const phase = restingPhase(next);
  const keepsProgress = phase === 'paused';
  return {
    ...next,
    phase,
    run: '',
    runText: '',
    pausedBy: phase === 'paused' ? 'interrupted' : '',
    progress: keepsProgress ? next.progress : null,
    greeting: phase === 'ready' || phase === 'playing' ? next.greeting : false,
  };
}

function onStatus(bar, raw) {
  const next = { ...bar, status: normalizeStatus(raw), known: true, checking: false };
  if (isRunning(bar) || bar.phase === 'starting') return next;
  // The back end runs an update of its own: its events tell what it does.
  if (next.status.isUpdating) return next;
  // A pause or a failure stays until the player acts, unless the client has
  // become current in the meantime.
  if (bar.phase === 'paused' || bar.phase === 'failed') {
    const current = next.status.state === 'READY' && !next.status.isInterrupted;
    return current ? settle(next, { notice: bar.phase === 'failed' ? '' : next.notice }) : next;
  }
  return settle(next);
}

function onProgress(bar, event) {
  const kind = progressState(event);
  if (kind === '') return bar;
  // Lines still on their way after the pause was answered belong to the run
  // that the pause ends.
  if (bar.phase === 'paused' && !bar.runEnded) return bar;
  if (bar.phase === 'pausing' && kind !== 'PAUSED' && kind !== 'COMPLETED') return bar;
  const base = {
    ...bar,
    run: bar.run || 'update',
    runEnded: false,
    checking: false,
    downloadSeen: bar.downloadSeen || kind !== 'CHECKING',
    status: { ...bar.status, isInterrupted: false },
  };
  // A line after an error belongs to a run that goes on: the error was not its end.
  if (bar.phase === 'failed') base.notice = '';
  switch (kind) {
    case 'CHECKING':
    case 'INSTALLING':
      return { ...base, phase: 'waiting', progress: event };
    case 'DOWNLOADING':
      return { ...base, phase: 'downloading', progress: event };
    case 'PAUSED':
      return { ...base, phase: 'paused', pausedBy: 'host', runEnded: true };
    default: // COMPLETED
      return { ...base, phase: 'finalising', progress: { ...(bar.progress ?? {}), state: 'COMPLETED' } };
  }
}

// One transition. Events:
//   { type: 'status', status }     a status read from the back end
//   { type: 'check' }              a status check begins
//   { type: 'check-ended' }        it ended (answered, failed or too slow)
//   { type: 'status-slow' }        it has taken over its limit
//   { type: 'sessions', running }  the game sessions were read again
//   { type: 'start-run', kind, text }  an update ('update') or a verification ('verify') is started
//   { type: 'run-refused' }        it could not be started
//   { type: 'progress', event }    an "update-progress" line
//   { type: 'pause-request' }      the player asked for a pause
//   { type: 'pause-answered' }     the back end answered it
//   { type: 'paused' }             "update-paused"
//   { type: 'complete' }           "update-complete"
//   { type: 'error', text }        "update-error"
//   { type: 'start-timeout' }      the start check found no download
//   { type: 'finalise-timeout' }   the finalising watchdog fired
//   { type: 'start-game' }         the game is being started
//   { type: 'game-started' }, { type: 'game-failed', text }
//   { type: 'busy-timeout' }       the game start's watchdog fired
//   { type: 'dismiss' }            the player acted: a failure's notice goes
export function step(bar, event) {
  const e = event ?? {};
  switch (e.type) {
    case 'status':
      return onStatus(bar, e.status);
    case 'check':
      return isRunning(bar) || bar.phase === 'starting' ? bar : { ...bar, checking: true };
    case 'check-ended':
      if ((bar.phase === 'loading' || bar.phase === 'offline') && bar.known) return settle(bar);
      return { ...bar, checking: false };
    case 'status-slow':
      return RESTING.has(bar.phase) ? { ...bar, phase: 'offline', checking: false } : bar;
    case 'sessions': {
      const next = { ...bar, gameRunning: e.running === true };
      if (bar.phase === 'ready' || bar.phase === 'playing') next.phase = next.gameRunning ? 'playing' : 'ready';
      return next;
    }
    case 'start-run': {
      const text = typeof e.text === 'string' ? e.text : '';
      return {
        ...bar,
        phase: 'waiting',
        run: e.kind === 'verify' ? 'verify' : 'update',
        runText: text,
        progress: { state: 'CHECKING', filename: text, totalPercent: 0 },
        downloadSeen: false,
        runEnded: false,
        checking: false,
        pausedBy: '',
        notice: '',
        greeting: false,
      };
    }
    case 'run-refused':
      return bar.phase === 'waiting' ? settle(bar, { runEnded: true }) : bar;
    case 'progress':
      return onProgress(bar, e.event);
    case 'pause-request':
      return bar.phase === 'downloading' ? { ...bar, phase: 'pausing' } : bar;
    case 'pause-answered':
      if (bar.phase !== 'pausing') return bar;
      return { ...bar, phase: 'paused', pausedBy: 'user', status: { ...bar.status, isInterrupted: true } };
    case 'paused':
      if (bar.phase === 'failed') return { ...bar, runEnded: true };
      return {
        ...bar, phase: 'paused', pausedBy: 'user', runEnded: true, run: '', status: { ...bar.status, isInterrupted: true },
      };
    case 'complete':
      return {
        ...bar,
        phase: 'loading',
        run: '',
        runText: '',
        progress: null,
        runEnded: true,
        pausedBy: '',
        checking: true,
        status: { ...bar.status, isInterrupted: false },
      };
    case 'error': {
      const text = typeof e.text === 'string' ? e.text : '';
      return { ...bar, phase: 'failed', run: '', runEnded: true, notice: text, pausedBy: '' };
    }
    case 'start-timeout':
      return startCheckFires(bar) ? settle(bar, { runEnded: true }) : bar;
    case 'finalise-timeout':
      return bar.phase === 'finalising' ? { ...bar, phase: 'loading', run: '', progress: null, runEnded: true, checking: true } : bar;
    case 'start-game':
      return { ...bar, phase: 'starting', notice: '', greeting: false };
    case 'game-started':
      return bar.phase === 'starting' ? settle(bar, { greeting: true }) : bar;
    case 'game-failed': {
      const text = typeof e.text === 'string' ? e.text : '';
      return bar.phase === 'starting' ? settle(bar, { notice: text }) : { ...bar, notice: text };
    }
    case 'busy-timeout':
      return bar.phase === 'starting' ? settle(bar) : bar;
    case 'dismiss':
      return bar.notice === '' ? bar : { ...bar, notice: bar.phase === 'failed' ? bar.notice : '' };
    default:
      return bar;
  }
}

// Runs the events in order from the initial bar (or the one given).
export function replay(events, from = initialBar()) {
  return events.reduce(step, from);
}

// The 20-second start check: an update started by the button that has not
// got past its start.
export function startCheckFires(bar) {
  return bar.phase === 'waiting' && bar.run === 'update' && !bar.downloadSeen;
}

const STATE_ICONS = { install: 'download', update: 'update', ready: 'check', playing: 'check' };
const STATE_FALLBACKS = {
  install: 'status_install_fallback', update: 'status_update_fallback', ready: 'status_ready_fallback', playing: 'status_ready_fallback',
};

function statusLine(bar, texts) {
  const t = (key) => lookupText(texts, key);
  const message = bar.status.message;
  const orFallback = (key) => (message !== '' ? message : t(key));
  const progressText = () => {
    const name = bar.progress && typeof bar.progress.filename === 'string' ? bar.progress.filename.trim() : '';
    return name !== '' ? bar.progress.filename : bar.runText;
  };
  switch (bar.phase) {
    case 'loading':
      if (bar.checking) return { text: t('status_checking_connection'), icon: 'spinner' };
      return { text: t('status_waiting'), icon: '' };
    case 'offline':
      return { text: t('status_server_unavailable'), icon: 'error' };
    case 'install':
    case 'update':
    case 'ready':
    case 'playing':
      if (bar.checking) return { text: t('status_checking_connection'), icon: 'spinner' };
      // A failure still in view is not covered by the state's reassuring text.
      if (bar.notice !== '') return { text: t('status_attention'), icon: 'warning' };
      if (bar.greeting) return { text: t('status_ready'), icon: 'check' };
      return { text: orFallback(STATE_FALLBACKS[bar.phase]), icon: STATE_ICONS[bar.phase] };
    case 'blocked':
      return { text: message, icon: 'error' };
    case 'waiting':
      if (bar.run === 'verify' && progressText() === '') return { text: t('status_checking_files'), icon: 'spinner' };
      return { text: progressText(), icon: 'spinner' };
    case 'downloading':
      return { text: progressText(), icon: 'spinner' };
    case 'pausing':
      return { text: t('status_action_pausing'), icon: 'spinner' };
    case 'paused':
      if (bar.pausedBy === 'user') return { text: t('status_user_paused'), icon: 'warning' };
      if (bar.pausedBy === 'host') return { text: t('status_update_paused_short'), icon: 'warning' };
      return { text: orFallback('status_attention'), icon: 'warning' };
    case 'failed':
      return { text: t('status_update_failed'), icon: 'error' };
    case 'finalising':
      return { text: t('status_client_ready'), icon: 'spinner' };
    default: // starting
      return { text: t('msg_starting_game'), icon: 'spinner' };
  }
}

function button(bar, texts) {
  const make = (labelKey, enabled, look = 'normal', spinner = false) =>
    ({ labelKey, label: lookupText(texts, labelKey), enabled, look, spinner });
  switch (bar.phase) {
    case 'loading':
      return make('btn_state_wait', true);
    case 'offline':
      return make('btn_state_offline', true);
    case 'install':
    case 'update':
    case 'ready':
    case 'playing':
      return make(stateLabelKey(bar.status.state), true);
    case 'blocked':
      return make('btn_state_error', false);
    case 'downloading':
      return make('btn_state_pause', true, 'pause');
    case 'paused':
    case 'failed':
      return make('btn_state_resume', true);
    case 'starting':
      return make('btn_state_starting', false, 'normal', true);
    default: // waiting, pausing, finalising
      return make('btn_state_wait', false);
  }
}

// The bars and the details row. The last run's bars stay through a pause and
// a failure; a finished run fills them.
function progress(bar, locale) {
  const p = bar.phase;
  if (p === 'finalising') {
    return { idle: false, fileBar: 100, totalBar: 100, details: null };
  }
  if (p === 'waiting' || p === 'downloading' || p === 'pausing' || p === 'paused' || p === 'failed') {
    if (bar.progress === null) return { idle: p !== 'paused' && p !== 'failed', fileBar: 0, totalBar: 0, details: null };
    const view = progressView(bar.progress, locale);
    const showDetails = (p === 'waiting' || p === 'downloading' || p === 'pausing') && view.showDetails;
    return { idle: false, fileBar: view.fileBar, totalBar: view.totalBar, details: showDetails ? view : null };
  }
  return { idle: true, fileBar: 0, totalBar: 0, details: null };
}

// Which tool buttons take no clicks. A run (and the game's start) holds all of
// them and the header's close button; with nothing installed the verify,
// settings and manual tools are held; a running game holds the verify, update
// and manual tools.
function locks(bar) {
  const waiting = isRunning(bar) || bar.phase === 'starting';
  const nothingInstalled = bar.status.state === 'NEED_INSTALL';
  const game = bar.gameRunning;
  return {
    'tool-verify': waiting || nothingInstalled || game,
    'tool-settings': waiting || nothingInstalled,
    'tool-auto': waiting || game,
    'tool-manual': waiting || nothingInstalled || game,
    headerCloseBtn: waiting,
  };
}

// What the action bar shows, its numbers written for the locale ("pt-BR"):
// { phase, button, status, notice, progress, locks }.
export function barView(bar, texts, locale = 'en-US') {
  return {
    phase: bar.phase,
    button: button(bar, texts),
    status: statusLine(bar, texts),
    notice: bar.notice,
    progress: progress(bar, locale),
    locks: locks(bar),
  };
}

// What a click on the main button does, as { action, mode? }: "ignore",
// "pause", "blocked" (a game runs), "start-update" (with mode),
// "open-install", "confirm-update", "start-game" or "none".
export function clickAction(bar) {
  const state = bar.status.state;
  const mode = updateMode(state);
  switch (bar.phase) {
    case 'downloading':
      return { action: 'pause' };
    case 'paused':
    case 'failed':
      // A host's pause of an install that left nothing to resume starts over
      // from the install dialog.
      if (bar.pausedBy === 'host' && state === 'NEED_INSTALL' && !bar.status.isInterrupted) {
        return { action: bar.gameRunning ? 'blocked' : 'open-install' };
      }
      return bar.gameRunning ? { action: 'blocked' } : { action: 'start-update', mode };
    case 'install':
    case 'update':
    case 'ready':
    case 'playing':
    case 'offline':
      if (bar.status.isInterrupted) return bar.gameRunning ? { action: 'blocked' } : { action: 'start-update', mode };
      if (state === 'NEED_INSTALL') return { action: bar.gameRunning ? 'blocked' : 'open-install' };
      if (state === 'NEED_UPDATE') return { action: bar.gameRunning ? 'blocked' : 'confirm-update' };
      if (state === 'READY') return { action: 'start-game' };
      return { action: 'none' };
    case 'waiting':
    case 'pausing':
    case 'finalising':
    case 'starting':
      return { action: 'ignore' };
    default: // loading, blocked
      return { action: 'none' };
  }
}
