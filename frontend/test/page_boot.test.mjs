// The frame: event arguments, the boot payload, the preload screen and the header.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  eventArg, headerIsCompact, preloadBarPercent, preloadErrorView, readBootPayload, revealDelay, versionLabel,
} from '../src/lib/boot.js';

test('an event argument given as a list is its first element', () => {
  assert.deepEqual(eventArg([{ a: 1 }, 2]), { a: 1 });
  assert.equal(eventArg('x'), 'x');
  assert.equal(eventArg([]), undefined);
});

test('the quick bar is on unless the payload says false; automatic login only when it says true', () => {
  const cases = [
    [{}, true, false],
    [{ quickbar_enabled: false, autologin_enabled: true }, false, true],
    [{ quickbar_enabled: 0, autologin_enabled: 'true' }, true, false],
    [null, true, false],
    ['junk', true, false],
  ];
  for (const [payload, quickBar, autologin] of cases) {
    const read = readBootPayload(payload);
    assert.equal(read.quickBarEnabled, quickBar, JSON.stringify(payload));
    assert.equal(read.autologinEnabled, autologin, JSON.stringify(payload));
  }
  assert.equal(readBootPayload({ status: 'READY' }).status, null);
});

test('the preload screen: bar at most 100 %, the detail only when asked for, two seconds at least', () => {
  for (const [p, want] of [[50, 50], [150, 100], ['30', 30], [-5, 0], [NaN, 0], [null, 0], ['x', 0]]) {
    assert.equal(preloadBarPercent(p), want, String(p));
  }
  const cases = [
    [{ message: 'Falhou', debug: 'trace', showDetail: true }, 'Falhou', 'trace', true],
    [{ message: 'Falhou', debug: 'trace', showDetail: false }, 'Falhou', '', false],
    [{ message: '', debug: '  ', showDetail: true }, 'Erro ao carregar.', '', false],
    [[{ message: 'lista' }], 'lista', '', false],
    [null, 'Erro ao carregar.', '', false],
    [{ message: '<img src=x onerror=alert(1)>' }, '<img src=x onerror=alert(1)>', '', false],
    [{ message: 'Falhou', hint: ' Tente de novo. ' }, 'Falhou', '', false, 'Tente de novo.'],
    [{ message: 'Falhou', hint: 42 }, 'Falhou', '', false],
    // A detail that only says the message again is left out: the same text,
    // in other blanks or case, or a part of it.
    [{ message: 'Chave recusada pelo painel.', debug: 'Chave recusada pelo painel.', showDetail: true },
      'Chave recusada pelo painel.', '', false],
    [{ message: 'Chave recusada\npelo painel.', debug: '  chave RECUSADA pelo  painel. ', showDetail: true },
      'Chave recusada\npelo painel.', '', false],
    [{ message: 'Erro 401: chave recusada.', debug: 'chave recusada', showDetail: true }, 'Erro 401: chave recusada.', '', false],
    [{ message: '', debug: 'Erro ao carregar.', showDetail: true }, 'Erro ao carregar.', '', false],
    [{ message: 'Chave recusada.', debug: 'Chave recusada. HTTP 401 em /api/config', showDetail: true },
      'Chave recusada.', 'Chave recusada. HTTP 401 em /api/config', true],
  ];
  for (const [error, message, detail, shown, hint = ''] of cases) {
    assert.deepEqual(preloadErrorView(error), { message, detail, showDetail: shown, hint }, JSON.stringify(error));
  }
  assert.equal(revealDelay(1000, 1300), 1700); // done in 300 ms: still 1.7 s to go
  assert.equal(revealDelay(1000, 5000), 0);
  assert.equal(revealDelay(5000, 1000), 2000); // a clock that went back never waits longer
  assert.equal(revealDelay(undefined, 1000), 0);
});

test('the version label gets one "v"; the header turns compact when the links do not fit', () => {
  for (const [v, want] of [['1.2.3', 'v1.2.3'], ['v1.2', 'v1.2'], ['V2', 'V2'], [' 3 ', 'v3'], [4, 'v4'], ['', ''], [null, '']]) {
    assert.equal(versionLabel(v), want, String(v));
  }
  // left 600, logo 200, gap 16 leaves 384 for the links and the 44-pixel button.
  assert.equal(headerIsCompact(600, 200, 340), false);
  assert.equal(headerIsCompact(600, 200, 341), true);
  assert.equal(headerIsCompact(undefined, 200, 341), false);
});
