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
