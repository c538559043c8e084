// The action bar's state machine: sequences of events and what the bar then
// shows (phase, button, status line, bars, locks), and what a click does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { barView, clickAction, replay, startCheckFires, step } from '../src/lib/actionbar.js';

const status = (state, extra = {}) => ({ type: 'status', status: { state, localVersion: '1', remoteVersion: '2', ...extra } });
const progress = (state, extra = {}) => ({ type: 'progress', event: { state, ...extra } });
const dl = (total, file = 50) => progress('DOWNLOADING', { filename: 'full_v1.vpak', totalPercent: total, filePercent: file, speed: '900 KB/s', eta: '00:01:00' });
const run = (text = 'Conectando...') => ({ type: 'start-run', kind: 'update', text });
const sessions = (running) => ({ type: 'sessions', running });

const ALL_TOOLS = ['tool-verify', 'tool-settings', 'tool-auto', 'tool-manual', 'headerCloseBtn'];
function lockedOf(view) {
  return Object.entries(view.locks).filter(([, on]) => on).map(([id]) => id).sort();
}

test('event sequences give one phase, one button, one status line and one set of locks', () => {
  const cases = [
    // [name, events, phase, label key, enabled, status text, locked tools]
    ['page load', [], 'loading', 'btn_state_wait', true, 'Aguardando...', []],
    ['boot status: nothing installed', [status('NEED_INSTALL', { localVersion: '0' })], 'install', 'btn_state_install', true,
      'Instalação Necessária', ['tool-manual', 'tool-settings', 'tool-verify']],
    ['boot status: update waits', [status('NEED_UPDATE', { message: 'v2 disponível' })], 'update', 'btn_state_update', true, 'v2 disponível', []],
    ['boot status: ready', [status('READY')], 'ready', 'btn_state_play', true, 'Pronto para Jogar', []],
    ['an unknown state', [status('CHECKING', { message: 'Falha' })], 'blocked', 'btn_state_error', false, 'Falha', []],
    ['an interrupted run at boot', [status('NEED_UPDATE', { isInterrupted: true })], 'paused', 'btn_state_resume', true, 'Precisa de atenção', []],
    ['an interrupted install keeps the settings lock', [status('NEED_INSTALL', { isInterrupted: true })], 'paused', 'btn_state_resume', true,
      'Precisa de atenção', ['tool-manual', 'tool-settings', 'tool-verify']],
    ['a run starts', [status('NEED_UPDATE'), run()], 'waiting', 'btn_state_wait', false, 'Conectando...', ALL_TOOLS],
    ['the run downloads', [status('NEED_UPDATE'), run(), dl(10)], 'downloading', 'btn_state_pause', true, 'full_v1.vpak', ALL_TOOLS],
    ['the run installs', [status('NEED_UPDATE'), run(), dl(90), progress('INSTALLING', { filename: 'Aplicando', filePercent: 40 })],
      'waiting', 'btn_state_wait', false, 'Aplicando', ALL_TOOLS],
    ['pause asked for', [status('NEED_UPDATE'), run(), dl(10), { type: 'pause-request' }], 'pausing', 'btn_state_wait', false,
      'Pausando download...', ALL_TOOLS],
    ['pause answered', [status('NEED_UPDATE'), run(), dl(10), { type: 'pause-request' }, { type: 'pause-answered' }], 'paused',
      'btn_state_resume', true, 'Pausado pelo usuário.', []],
    ['the host pauses', [status('NEED_UPDATE'), run(), dl(10), progress('PAUSED')], 'paused', 'btn_state_resume', true, 'ATUALIZAÇÃO PAUSADA', []],
    ['the run fails', [status('NEED_UPDATE'), run(), dl(10), { type: 'error', text: 'Espaço em disco insuficiente.' }], 'failed',
      'btn_state_resume', true, 'Não foi possível concluir a operação.', []],
    ['the run completes', [status('NEED_UPDATE'), run(), dl(100), progress('COMPLETED')], 'finalising', 'btn_state_wait', false,
      'Preparando o Cliente...', ALL_TOOLS],
    ['the client is ready again', [status('NEED_UPDATE'), run(), progress('COMPLETED'), { type: 'complete' }, status('READY')],
      'ready', 'btn_state_play', true, 'Pronto para Jogar', []],
    ['a complete whose status check failed', [status('NEED_UPDATE'), run(), { type: 'complete' }, { type: 'check-ended' }],
      'update', 'btn_state_update', true, 'Atualização Disponível', []],
    ['the game starts', [status('READY'), { type: 'start-game' }], 'starting', 'btn_state_starting', false, 'Iniciando o Jogo...', ALL_TOOLS],
    ['the game started', [status('READY'), { type: 'start-game' }, { type: 'game-started' }, sessions(true)], 'playing', 'btn_state_play', true,
      'Tudo certo! Pronto para jogar.', ['tool-auto', 'tool-manual', 'tool-verify']],
    ['the game did not start', [status('READY', { message: 'Tudo certo! Pronto para jogar.' }), { type: 'start-game' },
      { type: 'game-failed', text: 'Wine não encontrado.' }], 'ready', 'btn_state_play', true, 'Precisa de atenção', []],
    ['the game start never answered', [status('READY'), { type: 'start-game' }, { type: 'busy-timeout' }], 'ready', 'btn_state_play', true,
      'Pronto para Jogar', []],
    ['the status check is slow', [{ type: 'check' }, { type: 'status-slow' }], 'offline', 'btn_state_offline', true, 'Servidor Indisponível', []],
    ['a slow check ends on the last status', [status('READY'), { type: 'check' }, { type: 'status-slow' }, { type: 'check-ended' }], 'ready',
      'btn_state_play', true, 'Pronto para Jogar', []],
    ['a verification starts', [status('READY'), { type: 'start-run', kind: 'verify', text: '' }], 'waiting', 'btn_state_wait', false,
      'Verificando arquivos...', ALL_TOOLS],
    ['a verification that could not start', [status('READY'), { type: 'start-run', kind: 'verify' }, { type: 'run-refused' }], 'ready',
      'btn_state_play', true, 'Pronto para Jogar', []],
  ];
  for (const [name, events, phase, labelKey, enabled, statusText, locked] of cases) {
    const view = barView(replay(events), {});
    assert.deepEqual(
      [view.phase, view.button.labelKey, view.button.enabled, view.status.text, lockedOf(view)],
      [phase, labelKey, enabled, statusText, [...locked].sort()], name);
  }
});

test('a run\'s bars stay through a pause and a failure, and its reason stays whole until the player acts', () => {
  const downloading = [status('NEED_UPDATE'), run(), dl(42, 70)];
  const bars = (bar) => { const p = barView(bar, {}).progress; return [p.idle, p.fileBar, p.totalBar]; };
  assert.deepEqual(bars(replay(downloading)), [false, 70, 42]);
  // Pausing: a line still on its way changes nothing, and the button waits.
  const pausing = replay([...downloading, { type: 'pause-request' }, dl(43, 71)]);
  assert.deepEqual([pausing.phase, ...bars(pausing)], ['pausing', false, 70, 42]);
  const paused = replay([...downloading, { type: 'pause-request' }, { type: 'pause-answered' }, dl(44, 72)]);
  assert.deepEqual([paused.phase, ...bars(paused)], ['paused', false, 70, 42]);
  assert.equal(barView(paused, {}).progress.details, null);
  // The run's own end after the answer, then a new run's lines are followed again.
  assert.equal(replay([{ type: 'paused' }, dl(50)], paused).phase, 'downloading');

  const reason = 'Espaço em disco insuficiente: disponível 1,2 GB, necessário 4,8 GB. Libere espaço e tente novamente.';
  const failed = replay([...downloading, { type: 'error', text: reason }]);
  assert.deepEqual(bars(failed), [false, 70, 42]);
  assert.equal(barView(failed, {}).notice, reason);
  // A status refresh or another click keeps the failure while it is true.
  assert.equal(barView(replay([status('NEED_UPDATE', { isInterrupted: true }), { type: 'dismiss' }], failed), {}).notice, reason);
  // Resuming clears it; so does a client that became current.
  assert.equal(barView(step(failed, run()), {}).notice, '');
  assert.equal(replay([status('READY')], failed).phase, 'ready');
  // A failed game start leaves its reason beside the state's own text, never "all set".
  const noWine = replay([status('READY'), { type: 'start-game' }, { type: 'game-failed', text: 'Wine não encontrado.' }]);
  assert.equal(barView(noWine, {}).notice, 'Wine não encontrado.');
  assert.equal(barView(noWine, {}).status.icon, 'warning');
  assert.equal(barView(step(noWine, { type: 'dismiss' }), {}).notice, '');
});

test('what a run does not change: statuses, session changes, slow checks and the language', () => {
  const downloading = replay([status('NEED_UPDATE'), run(), dl(30)]);
  for (const event of [status('READY'), sessions(true), { type: 'check' }, { type: 'status-slow' }, { type: 'check-ended' }]) {
    const next = step(downloading, event);
    assert.equal(next.phase, 'downloading', JSON.stringify(event));
    assert.equal(barView(next, {}).button.labelKey, 'btn_state_pause', JSON.stringify(event));
  }
  // A language change only changes the texts.
  const pt = barView(downloading, {});
  const en = barView(downloading, { btn_state_pause: 'PAUSE' });
  assert.deepEqual({ ...en, button: { ...en.button, label: '' } }, { ...pt, button: { ...pt.button, label: '' } });
  assert.equal(en.button.label, 'PAUSE');
  // A status during finalising keeps it until the run's end says so.
  assert.equal(step(replay([progress('COMPLETED')], downloading), status('READY')).phase, 'finalising');
  assert.equal(step(replay([progress('COMPLETED')], downloading), { type: 'finalise-timeout' }).phase, 'loading');
});

test('the start check fires only for an update that never got past its start', () => {
  const started = replay([status('NEED_UPDATE'), run()]);
  assert.equal(startCheckFires(started), true);
  assert.equal(step(started, { type: 'start-timeout' }).phase, 'update');
  for (const event of [dl(1), progress('INSTALLING'), { type: 'error', text: 'x' }]) {
    assert.equal(startCheckFires(step(started, event)), false, JSON.stringify(event));
  }
  // Still checking after 20 s counts as not started.
  assert.equal(startCheckFires(step(started, progress('CHECKING', { totalPercent: 10 }))), true);
  assert.equal(startCheckFires(replay([status('READY'), { type: 'start-run', kind: 'verify' }])), false);
});

test('a click, by phase; a running game blocks install, update and resume but not play', () => {
  const cases = [
    [[], 'none', undefined],
    [[status('NEED_INSTALL', { localVersion: '0' })], 'open-install', undefined],
    [[status('NEED_INSTALL', { localVersion: '0' }), sessions(true)], 'blocked', undefined],
    [[status('NEED_UPDATE')], 'confirm-update', undefined],
    [[status('NEED_UPDATE'), sessions(true)], 'blocked', undefined],
    [[status('READY'), sessions(true)], 'start-game', undefined],
    [[status('NEED_UPDATE', { isInterrupted: true })], 'start-update', 'UPDATE'],
    [[status('NEED_INSTALL', { isInterrupted: true })], 'start-update', 'INSTALL'],
    [[status('NEED_UPDATE', { isInterrupted: true }), sessions(true)], 'blocked', undefined],
    [[status('NEED_UPDATE'), run(), dl(5)], 'pause', undefined],
    [[status('NEED_UPDATE'), run(), dl(5), { type: 'pause-request' }], 'ignore', undefined],
    [[status('NEED_UPDATE'), run(), dl(5), { type: 'error', text: 'x' }], 'start-update', 'UPDATE'],
    // A host's pause of an install that left nothing to resume opens the dialog again.
    [[status('NEED_INSTALL', { localVersion: '0' }), run(), progress('PAUSED')], 'open-install', undefined],
    [[status('NEED_UPDATE'), run()], 'ignore', undefined],
    [[status('READY'), { type: 'start-game' }], 'ignore', undefined],
    [[status('CHECKING')], 'none', undefined],
    // Offline acts on the last state it knew.
    [[status('NEED_UPDATE'), { type: 'check' }, { type: 'status-slow' }], 'confirm-update', undefined],
  ];
  for (const [events, action, mode] of cases) {
    const got = clickAction(replay(events));
    assert.deepEqual([got.action, got.mode], [action, mode], JSON.stringify(events));
  }
});

test('the bars and details of a run follow its lines', () => {
  const view = (events) => barView(replay(events), {}).progress;
  const opening = view([status('NEED_UPDATE'), run()]);
  assert.deepEqual([opening.idle, opening.fileBar, opening.totalBar, opening.details.percentText, opening.details.speed], [false, 0, 0, '0.0%', '--']);
  const d = view([status('NEED_UPDATE'), run(), dl(12.5, 80)]);
  assert.deepEqual([d.fileBar, d.totalBar, d.details.percentText, d.details.speed, d.details.eta], [80, 12.5, '12.5%', '900 KB/s', '00:01:00']);
  assert.deepEqual(view([status('NEED_UPDATE'), run(), dl(99), progress('COMPLETED')]), { idle: false, fileBar: 100, totalBar: 100, details: null });
  assert.equal(view([status('READY')]).idle, true);
  // An interrupted run found at boot has no bars to keep, and is not idle.
  assert.deepEqual(view([status('NEED_UPDATE', { isInterrupted: true })]), { idle: false, fileBar: 0, totalBar: 0, details: null });
});
