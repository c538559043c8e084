// The quick bar's rules without the page: which sessions get a slot, their
// hot-key digits, icons and tooltips, and when the bar is shown. Tested with
// node's test runner (frontend/test/quickbar_logic.test.mjs).

export const MAX_SLOTS = 10;
export const ICON_FOLDER = 'img/classes/';
export const UNKNOWN_ICON = 'unk';

// The slot's digit by position: 1..9, then 0 for the tenth (the keyboard's order).
export function slotDigit(index) {
  return index === 9 ? '0' : String(index + 1);
}

// The slot a digit key stands for, or -1 for anything but one digit.
export function slotIndexOfDigit(key) {
  if (typeof key !== 'string' || !/^[0-9]$/.test(key)) return -1;
  return key === '0' ? 9 : Number(key) - 1;
}

// The launcher passes the class icon as the game knows it: sometimes a path,
// sometimes a file name in capitals. The bar wants the bare lower-case name.
export function classIconName(classIcon) {
  let name = String(classIcon ?? '').toLowerCase();
  const cut = Math.max(name.lastIndexOf('/'), name.lastIndexOf('\\'));
  if (cut >= 0) name = name.slice(cut + 1);
  if (name.endsWith('.png')) name = name.slice(0, -'.png'.length);
  return name || UNKNOWN_ICON;
}

export function classIconURL(classIcon) {
  return `${ICON_FOLDER}${classIconName(classIcon)}.png`;
}

export function slotTooltip(session, digit) {
  return `${textOf(session?.character)} · ${textOf(session?.account)} · Shift+Ctrl+${digit}`;
}

// The first ten sessions in the state's order, each with its digit and whether
// it is the active account (compared without regard to case).
export function slotsFor(sessions, activeAccount) {
  const active = textOf(activeAccount).toLowerCase();
  return (Array.isArray(sessions) ? sessions : []).slice(0, MAX_SLOTS).map((session, i) => ({
    session,
    digit: slotDigit(i),
    active: active !== '' && textOf(session?.account).toLowerCase() === active,
  }));
}

// The state as the page keeps it: the session list (empty unless a list) and
// the active account, or the first session's when the state names none.
export function readState(state) {
  const sessions = Array.isArray(state?.sessions) ? state.sessions : [];
  let activeAccount = textOf(state?.active_account);
  if (activeAccount === '' && sessions.length > 0) activeAccount = textOf(sessions[0]?.account);
  return { visible: state?.visible === true, sessions, activeAccount };
}

// The prefs the page uses, from the back end's record (snake case or upper
// camel case; a missing number counts as 0).
export function readPrefs(record) {
  const pick = (snake, camel) => (record?.[snake] !== undefined ? record[snake] : record?.[camel]);
  const whole = (v) => (Number.isFinite(Number(v)) ? Math.trunc(Number(v)) : 0);
  return {
    collapsed: pick('collapsed', 'Collapsed') === true,
    userHidden: pick('user_hidden', 'UserHidden') === true,
    x: whole(pick('x', 'X') ?? 0),
    y: whole(pick('y', 'Y') ?? 0),
  };
}

// Shown only when the launcher says so, there is a client to show, and the
// player has not closed the bar.
export function shouldShow(state, prefs) {
  return state?.visible === true && Array.isArray(state?.sessions) && state.sessions.length > 0 &&
    prefs?.userHidden !== true;
}

export function positionSet(x, y) {
  return (x | 0) !== 0 || (y | 0) !== 0;
}

function textOf(v) {
  return typeof v === 'string' ? v : '';
}
