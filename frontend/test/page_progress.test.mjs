// The progress display: which percent shows, the details row and the bars.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { barPercent, formatPercent, progressState, progressView } from '../src/lib/progress.js';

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
