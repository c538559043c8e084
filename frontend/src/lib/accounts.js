// Account cards without the page: which characters are real and shown, the
// card's names, icon and characters for the main and the linked accounts,
// a character's icon and tooltip, an account's running client, and the
// automatic-login toast. All names are returned as plain text.
import { lookupText } from './texts.js';

export const MAX_CHARACTERS = 10;
export const UNKNOWN_ICON = 'unk';

function text(value) {
  return typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '';
}

function filled(value, ...refused) {
  const t = text(value).trim();
  return t !== '' && !refused.includes(t.toLowerCase());
}

// A character is shown when it has a name and either a level above 0, a
// cultivation other than "N/A"/"inicial", or a realm other than "N/A"/"mortal".
export function isValidCharacter(character) {
  if (character === null || typeof character !== 'object') return false;
  if (text(character.name).trim() === '') return false;
  const level = Number(character.level);
  return (Number.isFinite(level) && level > 0)
    || filled(character.cultivation, 'n/a', 'inicial')
    || filled(character.realm, 'n/a', 'mortal');
}

export function visibleCharacters(characters) {
  return (Array.isArray(characters) ? characters : []).filter(isValidCharacter).slice(0, MAX_CHARACTERS);
}

// An icon name as the page's icon folder has it: lower case, without ".png";
// the first non-blank candidate wins, "unk" when none.
export function iconName(...candidates) {
  for (const candidate of candidates) {
    let name = text(candidate).trim().toLowerCase();
    if (name.endsWith('.png')) name = name.slice(0, -4);
    if (name !== '') return name;
  }
  return UNKNOWN_ICON;
}

function charactersOf(record) {
  if (Array.isArray(record.characters) && record.characters.length > 0) return record.characters;
  return record.character !== null && typeof record.character === 'object' ? [record.character] : [];
}

// The card of the signed-in account (a session) or of a linked account.
export function accountCard(record, isMain, texts) {
  const r = record !== null && typeof record === 'object' ? record : {};
  const userName = text(isMain ? r.userName : r.username);
  const shownName = isMain ? userName : text(r.display_name) || text(r.nickname) || userName;
  const characters = charactersOf(r);
  const accountIcon = isMain ? iconName(r.character?.class_icon) : iconName(r.class_icon, r.account_icon);
  return {
    userName,
    shownName,
    accountIcon,
    characters: visibleCharacters(characters),
    tag: isMain ? lookupText(texts, 'lbl_main_account') : '',
  };
}

// The running client of an account (user names compared without regard to
// case), or null; the account is online when that client is.
export function runningClientOf(gameSessions, userName) {
  const name = text(userName).toLowerCase();
  if (name === '' || !Array.isArray(gameSessions)) return null;
  return gameSessions.find((s) => s !== null && typeof s === 'object' && text(s.account).toLowerCase() === name) ?? null;
}

export function isAccountOnline(gameSessions, userName) {
  return runningClientOf(gameSessions, userName)?.online === true;
}

// A character slot's icon: its own class icon, else the account's, else "unk".
export function characterIcon(character, accountIcon) {
  return iconName(character?.class_icon, accountIcon === UNKNOWN_ICON ? '' : accountIcon);
}

// A slot while its account is online: the running character (names compared
// without regard to case) is active, every other slot is disabled.
export function slotState(character, client) {
  if (client?.online !== true) return { active: false, disabled: false };
  const running = text(client.character).trim().toLowerCase();
  const active = running !== '' && text(character?.name).trim().toLowerCase() === running;
  return { active, disabled: !active };
}

// A character slot's tooltip: name · class · Nv. level, with fallbacks.
export function characterTooltip(character, texts) {
  const c = character !== null && typeof character === 'object' ? character : {};
  const name = text(c.name).trim() || lookupText(texts, 'char_no_character');
  const cls = text(c.class).trim() || lookupText(texts, 'char_unknown');
  const level = Number(c.level);
  return `${name} · ${cls} · Nv. ${Number.isFinite(level) ? level : 0}`;
}

// What a character's slot says under its icon: its name and "Nv. <level>",
// so two characters of one class are told apart at a glance.
export function characterCaption(character, texts) {
  const c = character !== null && typeof character === 'object' ? character : {};
  const level = Number(c.level);
  return {
    name: text(c.name).trim() || lookupText(texts, 'char_no_character'),
    level: `Nv. ${Number.isFinite(level) ? level : 0}`,
  };
}

// The info toast of an automatic-login request.
export function loggingInText(userName, characterName, texts) {
  const character = text(characterName).trim();
  return `${lookupText(texts, 'msg_logging_in')} ${text(userName)}${character ? ` · ${character}` : ''}...`;
}
