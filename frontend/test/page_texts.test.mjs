// Text lookup with the built-in Portuguese texts behind the catalogue, and the
// language flags.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  BUILTIN_TEXTS, CALL_TO_ACTION_KEYS, READ_MORE_KEYS, flagCodeOf, lookupFirstText, lookupText,
} from '../src/lib/texts.js';

test('a key missing or empty in the catalogue falls back to the given text, then the built-in one', () => {
  const texts = { btn_state_play: 'PLAY', btn_enter: '', preload_failed: 42, __proto__: { btn_cancel: 'X' } };
  const cases = [
    [texts, 'btn_state_play', undefined, 'PLAY'],
    [texts, 'btn_enter', undefined, 'ENTRAR'],
    [texts, 'btn_enter', 'fallback', 'fallback'],
    [texts, 'btn_enter', '', ''],
    [texts, 'preload_failed', undefined, 'Erro ao inicializar o launcher.'],
    [texts, 'btn_cancel', undefined, 'CANCELAR'], // inherited values are not the catalogue's
    [texts, 'no_such_key', undefined, ''],
    [texts, 'toString', undefined, ''],
    [null, 'status_select_server', undefined, 'Selecione um servidor antes de jogar.'],
    [undefined, 'btn_state_wait', undefined, 'AGUARDE...'],
    ['not a map', 'btn_state_wait', undefined, 'AGUARDE...'],
    [texts, undefined, 'f', 'f'],
    [texts, 'modal_verify_desc', undefined, ''],
  ];
  for (const [map, key, fallback, want] of cases) assert.equal(lookupText(map, key, fallback), want, `${key}`);
  assert.ok(Object.isFrozen(BUILTIN_TEXTS));
});

test('a chain of keys takes the first catalogue text, then the first built-in text', () => {
  assert.equal(lookupFirstText({}, READ_MORE_KEYS), 'Clique para ler mais');
  assert.equal(lookupFirstText({}, CALL_TO_ACTION_KEYS), 'Ler mais');
  assert.equal(lookupFirstText({ btn_read_more: 'More' }, READ_MORE_KEYS), 'More');
  assert.equal(lookupFirstText({ bonus_title: 'Bonus' }, ['bonus_ribbon', 'bonus_title']), 'Bonus');
  assert.equal(lookupFirstText({}, ['nope', 'nada'], 'fb'), 'fb');
  assert.equal(lookupFirstText({}, null), '');
});

test('a language code gives its flag, "br" for anything unknown', () => {
  const cases = [
    ['pt-br', 'br'], ['en-us', 'us'], ['es-es', 'es'], ['ru-ru', 'ru'], ['zh-cn', 'cn'], ['id-id', 'id'],
    ['fil-ph', 'ph'], ['EN-US', 'us'], ['de-de', 'br'], ['', 'br'], [null, 'br'], ['constructor', 'br'],
  ];
  for (const [code, flag] of cases) assert.equal(flagCodeOf(code), flag, String(code));
});

test('every text the page shows by key is in each of the seven catalogues', async () => {
  const { readFileSync, readdirSync } = await import('node:fs');
  const root = new URL('../../', import.meta.url);
  const read = (path) => readFileSync(new URL(path, root), 'utf8');
  // The keys of the page's markup, of its scripts' lookups, and of the built-in texts.
  const keys = new Set(Object.keys(BUILTIN_TEXTS));
  for (const [, key] of read('frontend/src/index.html').matchAll(/data-i18n="([a-z0-9_]+)"/g)) keys.add(key);
  for (const file of readdirSync(new URL('frontend/src/js/', root), { recursive: true })) {
    if (!file.endsWith('.js')) continue;
    for (const [, key] of read(`frontend/src/js/${file}`).matchAll(/\bt\('([a-z0-9_]+)'/g)) keys.add(key);
  }
  const languages = readdirSync(new URL('locales/', root)).filter((f) => f.endsWith('.json'));
  assert.equal(languages.length, 7);
  for (const file of languages) {
    const catalogue = JSON.parse(read(`locales/${file}`)).launcher;
    const missing = [...keys].filter((k) => typeof catalogue[k] !== 'string' || catalogue[k].trim() === '');
    assert.deepEqual(missing, [], file);
  }
});
