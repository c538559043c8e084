// Account cards: valid characters, names, icons, running clients, tooltips.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  accountCard, characterCaption, characterIcon, characterTooltip, iconName, isAccountOnline, isValidCharacter, loggingInText,
  runningClientOf, slotState, visibleCharacters,
} from '../src/lib/accounts.js';

test('a character is valid with a name and a level, a real cultivation or a real realm', () => {
  const cases = [
    [{ name: 'Lin', level: 0, cultivation: 'N/A', realm: 'Mortal' }, false],
    [{ name: 'Lin', level: 1 }, true],
    [{ name: 'Lin', level: '3' }, true],
    [{ name: 'Lin', level: 0, cultivation: 'Qi' }, true],
    [{ name: 'Lin', level: 0, cultivation: 'INICIAL', realm: ' n/a ' }, false],
    [{ name: 'Lin', level: 0, realm: 'Imortal' }, true],
    [{ name: 'Lin', level: 0, realm: 'MORTAL', cultivation: '' }, false],
    [{ name: '   ', level: 50 }, false],
    [{ level: 50 }, false],
    [{ name: 'Lin', level: 'abc' }, false],
    [null, false],
    ['Lin', false],
  ];
  for (const [c, valid] of cases) assert.equal(isValidCharacter(c), valid, JSON.stringify(c));
  const many = Array.from({ length: 12 }, (_, i) => ({ name: `c${i}`, level: i }));
  assert.deepEqual(visibleCharacters(many).map((c) => c.name), ['c1', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', 'c9', 'c10']);
  assert.deepEqual(visibleCharacters(undefined), []);
});

test('cards of the main and of a linked account', () => {
  const lone = { name: 'Solo', level: 5, class_icon: 'MAGE.png' };
  const main = accountCard({ userName: 'joao', character: lone, characters: [] }, true, {});
  assert.deepEqual(main, { userName: 'joao', shownName: 'joao', accountIcon: 'mage', characters: [lone], tag: 'PRINCIPAL' });
  assert.equal(accountCard({ userName: 'j' }, true, { lbl_main_account: 'MAIN' }).accountIcon, 'unk');
  assert.equal(accountCard({ userName: 'j' }, true, { lbl_main_account: 'MAIN' }).tag, 'MAIN');
  const cases = [
    [{ username: 'u', display_name: 'Disp', nickname: 'Nick' }, 'Disp'],
    [{ username: 'u', display_name: '', nickname: 'Nick' }, 'Nick'],
    [{ username: 'u' }, 'u'],
    [{ username: '<img src=x onerror=alert(1)>' }, '<img src=x onerror=alert(1)>'],
  ];
  for (const [rec, shown] of cases) assert.equal(accountCard(rec, false, {}).shownName, shown);
  const linked = accountCard({ username: 'u', account_icon: 'Archer', characters: [{ name: 'A', level: 0 }, { name: 'B', level: 2 }] }, false, {});
  assert.deepEqual([linked.accountIcon, linked.tag, linked.characters.map((c) => c.name)], ['archer', '', ['B']]);
  assert.deepEqual(accountCard(null, false, {}), { userName: '', shownName: '', accountIcon: 'unk', characters: [], tag: '' });
});

test('icons, running clients and slots while online', () => {
  assert.equal(iconName('', '  ', 'Priest.PNG'), 'priest');
  assert.equal(iconName(undefined, null), 'unk');
  assert.equal(characterIcon({ class_icon: '' }, 'archer'), 'archer');
  assert.equal(characterIcon({}, 'unk'), 'unk');
  const sessions = [{ account: 'JOAO', character: 'Lin', online: true }, { account: 'maria', online: false }];
  assert.equal(runningClientOf(sessions, 'joao').character, 'Lin');
  assert.equal(isAccountOnline(sessions, 'Joao'), true);
  assert.equal(isAccountOnline(sessions, 'maria'), false);
  assert.equal(runningClientOf(sessions, ''), null);
  assert.equal(runningClientOf(null, 'joao'), null);
  const client = sessions[0];
  assert.deepEqual(slotState({ name: 'lin' }, client), { active: true, disabled: false });
  assert.deepEqual(slotState({ name: 'Other' }, client), { active: false, disabled: true });
  assert.deepEqual(slotState({ name: 'Lin' }, sessions[1]), { active: false, disabled: false });
  assert.deepEqual(slotState({ name: '' }, { online: true, character: '' }), { active: false, disabled: true });
});

test('tooltips and the logging-in toast fall back to the built-in texts', () => {
  assert.equal(characterTooltip({ name: 'Lin', class: 'Mago', level: 80 }, {}), 'Lin · Mago · Nv. 80');
  assert.equal(characterTooltip({}, {}), 'Sem Personagem · Desconhecido · Nv. 0');
  assert.equal(characterTooltip(null, { char_unknown: 'Unknown' }), 'Sem Personagem · Unknown · Nv. 0');
  assert.equal(loggingInText('joao', 'Lin', {}), 'Logando como joao · Lin...');
  assert.equal(loggingInText('joao', '', { msg_logging_in: 'Logging in as' }), 'Logging in as joao...');
});

test('a character slot\'s caption: name and level, with the same fallbacks as its tooltip', () => {
  const texts = { char_no_character: 'Sem personagem' };
  assert.deepEqual(characterCaption({ name: ' Aninha ', level: 85, class: 'Arqueira' }, texts), { name: 'Aninha', level: 'Nv. 85' });
  assert.deepEqual(characterCaption({ name: '', level: 'x' }, texts), { name: 'Sem personagem', level: 'Nv. 0' });
  assert.deepEqual(characterCaption(null, texts), { name: 'Sem personagem', level: 'Nv. 0' });
});
