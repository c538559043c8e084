// The quick bar's rules: slots, digits, icons, tooltips and when the bar shows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  classIconName, classIconURL, readPrefs, readState, shouldShow, slotIndexOfDigit, slotTooltip,
  slotsFor,
} from '../src/quickbar/logic.js';

const session = (n, extra = {}) =>
  ({ account: `conta${n}`, character: `Herói ${n}`, pid: 100 + n, online: true, class_icon: '', ...extra });

test('twelve sessions get ten slots, numbered like the keyboard, in the list order', () => {
  const sessions = Array.from({ length: 12 }, (_, i) => session(i + 1));
  const slots = slotsFor(sessions, 'CONTA3');
  assert.deepEqual(slots.map((s) => s.digit), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '0']);
  assert.deepEqual(slots.map((s) => s.session.account), sessions.slice(0, 10).map((s) => s.account));
  // The active account, without regard to case, and only that one.
  assert.deepEqual(slots.map((s) => s.active), slots.map((_, i) => i === 2));
  // The digit keys reach the same slots, the eleventh has none.
  assert.deepEqual(slots.map((s) => slotIndexOfDigit(s.digit)), [0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  for (const key of ['', '!', '12', 'a', undefined]) assert.equal(slotIndexOfDigit(key), -1);
  assert.deepEqual(slotsFor(null, 'x'), []);
  assert.ok(slotsFor([session(1, { account: '' })], '').every((s) => !s.active), 'no account is never active');
});

test('a class icon is the lower-case bare name, or the unknown one', () => {
  const cases = [
    ['Mage', 'mage'],
    ['MAGE.PNG', 'mage'],
    ['C:\\Jogo\\icons\\classes\\MAGE.PNG', 'mage'],
    ['ui/icons/Archer.png', 'archer'],
    ['warrior.png.png', 'warrior.png'],
    ['', 'unk'],
    [undefined, 'unk'],
    [null, 'unk'],
    ['.png', 'unk'],
    ['icons/', 'unk'],
    ['icons\\.PNG', 'unk'],
  ];
  for (const [raw, name] of cases) assert.equal(classIconName(raw), name, String(raw));
  assert.equal(classIconURL('x/Priest.PNG'), 'img/classes/priest.png');
});

test('the tooltip names the character, the account and the keys', () => {
  assert.equal(slotTooltip(session(4), '0'), 'Herói 4 · conta4 · Shift+Ctrl+0');
  assert.equal(slotTooltip({ account: 'a' }, '1'), ' · a · Shift+Ctrl+1');
});

test('the bar shows only with the launcher visible, sessions, and not closed by the player', () => {
  const open = { userHidden: false };
  const cases = [
    [{ visible: true, sessions: [session(1)] }, open, true],
    [{ visible: true, sessions: [] }, open, false],
    [{ visible: true, sessions: null }, open, false],
    [{ visible: true }, open, false],
    [{ visible: false, sessions: [session(1)] }, open, false],
    [{ visible: true, sessions: [session(1)] }, { userHidden: true }, false],
    [{}, open, false],
  ];
  for (const [raw, prefs, shown] of cases) {
    assert.equal(shouldShow(readState(raw), prefs), shown, JSON.stringify([raw, prefs]));
  }
  assert.equal(shouldShow(readState(null), open), false);
});

test('the active account falls back to the first session', () => {
  assert.equal(readState({ sessions: [session(1), session(2)] }).activeAccount, 'conta1');
  assert.equal(readState({ active_account: 'conta2', sessions: [session(1)] }).activeAccount, 'conta2');
  assert.equal(readState({ sessions: 'x' }).sessions.length, 0);
});

test('prefs are read in either case, missing numbers as 0', () => {
  assert.deepEqual(readPrefs({ collapsed: true, user_hidden: false, x: 300, y: 200 }),
    { collapsed: true, userHidden: false, x: 300, y: 200 });
  assert.deepEqual(readPrefs({ Collapsed: true, UserHidden: true, X: -5 }),
    { collapsed: true, userHidden: true, x: -5, y: 0 });
  assert.deepEqual(readPrefs(null), { collapsed: false, userHidden: false, x: 0, y: 0 });
  assert.deepEqual(readPrefs({ collapsed: 'yes', x: 'a' }), { collapsed: false, userHidden: false, x: 0, y: 0 });
});
