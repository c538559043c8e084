// The progress display: which percent shows, the details row and the bars.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { barPercent, formatBytes, formatPercent, progressState, progressView } from '../src/lib/progress.js';

test('percents are written with one decimal; bars stay between 0 and 100', () => {
  for (const [v, text, bar] of [[42.345, '42.3%', 42.345], [100, '100.0%', 100], [250, '100.0%', 100], [-3, '0.0%', 0],
    ['7.5', '7.5%', 7.5], ['', '0.0%', 0], [null, '0.0%', 0], ['abc', '0.0%', 0], [{}, '0.0%', 0]]) {
    assert.equal(formatPercent(v), text, String(v));
    assert.equal(barPercent(v), bar, String(v));
  }
  assert.equal(progressState({ state: 'DOWNLOADING' }), 'DOWNLOADING');
  assert.equal(progressState({ state: 'downloading' }), '');
  assert.equal(progressState(null), '');
});

test('the shown percent, details, defaults and bars per progress state', () => {
  const cases = [
    // [event, percent, details, speed, eta, fileBar, totalBar]
    [{ state: 'INSTALLING', filePercent: 30, totalPercent: 80 }, 30, true, '0 KB/s', '00:00:00', 30, 30],
    [{ state: 'INSTALLING', totalPercent: 80 }, 80, true, '0 KB/s', '00:00:00', 80, 80],
    [{ state: 'DOWNLOADING', filePercent: 30, totalPercent: 80, speed: '2 MB/s', eta: '00:01:00' }, 80, true, '2 MB/s', '00:01:00', 30, 80],
    [{ state: 'DOWNLOADING', filePercent: 130 }, 130, true, '0 KB/s', '00:00:00', 100, 0],
    [{ state: 'CHECKING', filename: 'Conectando...', totalPercent: 0 }, 0, true, '--', '--:--:--', 0, 0],
    [{ state: 'CHECKING', filename: 'Conectando...' }, null, false, '--', '--:--:--', 0, 0],
    [{}, null, false, '--', '--:--:--', 0, 0],
  ];
  for (const [event, percent, details, speed, eta, fileBar, totalBar] of cases) {
    const v = progressView(event);
    assert.deepEqual([v.percent, v.showDetails, v.speed, v.eta, v.fileBar, v.totalBar],
      [percent, details, speed, eta, fileBar, totalBar], JSON.stringify(event));
  }
  assert.equal(progressView({ state: 'INSTALLING', filePercent: 12.34 }).percentText, '12.3%');
  assert.equal(progressView({ state: 'CHECKING', filename: '<img src=x onerror=alert(1)>' }).statusText, '<img src=x onerror=alert(1)>');
  assert.equal(progressView({ state: 'CHECKING', filename: '   ' }).statusText, '');
  assert.equal(progressView(null).state, '');
});

test('numbers are written for the page\'s language: percent, sizes and speed of a download', () => {
  const nb = '\u00a0';
  assert.equal(formatPercent(12.5, 'pt-BR'), '12,5%');
  assert.equal(formatPercent(12.5, 'en-US'), '12.5%');
  assert.equal(formatPercent(12.5, 'not a language'), '12.5%');
  for (const [bytes, locale, text] of [[0, 'pt-BR', `0${nb}B`], [1023, 'en-US', `1,023${nb}B`], [1020416, 'pt-BR', `996,5${nb}KB`],
    [157286400, 'en-US', `150.0${nb}MB`], [1288490189, 'pt-BR', `1,20${nb}GB`], [-5, 'en-US', `0${nb}B`], [NaN, 'en-US', `0${nb}B`]]) {
    assert.equal(formatBytes(bytes, locale), text, `${bytes} ${locale}`);
  }
  const event = { state: 'DOWNLOADING', filename: 'full_v1.vpak', totalPercent: 12.5, filePercent: 40,
    doneBytes: 157286400, totalBytes: 1288490189, bytesPerSecond: 1020416, speed: '996.5 KB/s', eta: '00:17:00' };
  const pt = progressView(event, 'pt-BR');
  assert.deepEqual([pt.percentText, pt.speed, pt.sizes, pt.eta], ['12,5%', `996,5${nb}KB/s`, `150,0${nb}MB / 1,20${nb}GB`, '00:17:00']);
  // Without numbers the updater's own text stays; sizes are only a download's.
  assert.equal(progressView({ ...event, bytesPerSecond: 0 }, 'pt-BR').speed, '996.5 KB/s');
  assert.equal(progressView({ ...event, state: 'INSTALLING' }, 'pt-BR').sizes, '');
  assert.equal(progressView({ ...event, totalBytes: 0 }, 'pt-BR').sizes, '');
  // More done than the total never shows as such.
  assert.equal(progressView({ ...event, doneBytes: 2e9 }, 'en-US').sizes, `1.20${nb}GB / 1.20${nb}GB`);
});
