// The install/update state: reading it, the button and status line it gives,
// what a click on the main button does, and the answers told by toasts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  answerIsError, buttonLook, gameToolsLock, idleButtonRequest, isGameRunning, mainAction, maintenanceTexts,
  manualPatchToast, normalizeStatus, stateLook, waitingLockAfterTransition,
} from '../src/lib/status.js';

test('a status is read in either camel case and its empty state worked out from the versions', () => {
  const checking = { state: 'CHECKING', localVersion: '0', remoteVersion: '0', message: '', isInterrupted: false, isUpdating: false };
  const cases = [
    [undefined, checking],
    [null, checking],
    ['READY', checking],
    [{ localVersion: '0', remoteVersion: '12' }, { ...checking, state: 'NEED_INSTALL', remoteVersion: '12' }],
    [{ LocalVersion: 5, RemoteVersion: 7 }, { ...checking, state: 'NEED_UPDATE', localVersion: '5', remoteVersion: '7' }],
    [{ localVersion: '7', remoteVersion: '7' }, { ...checking, state: 'READY', localVersion: '7', remoteVersion: '7' }],
    [{ localVersion: '9', remoteVersion: '7' }, { ...checking, state: 'READY', localVersion: '9', remoteVersion: '7' }],
    [{ localVersion: '0', remoteVersion: '0' }, { ...checking, state: '' }],
    [{ localVersion: 'abc', remoteVersion: null }, { ...checking, state: '', localVersion: 'abc' }],
    [{ State: 'NEED_UPDATE', Message: 'Nova versão', IsInterrupted: true },
      { ...checking, state: 'NEED_UPDATE', message: 'Nova versão', isInterrupted: true }],
    // Updating wins over interrupted.
    [{ state: 'READY', isUpdating: true, isInterrupted: true }, { ...checking, state: 'READY', isUpdating: true }],
    [{ state: 'READY', isInterrupted: 'yes', message: 42 }, { ...checking, state: 'READY' }],
  ];
  for (const [raw, want] of cases) assert.deepEqual(normalizeStatus(raw), want, JSON.stringify(raw));
});

test('applying a state: label, status line and locks, and nothing while an update runs', () => {
  const idle = { isDownloading: false, isPaused: false, isFinalizingUpdate: false };
  const texts = { btn_state_play: 'PLAY' };
  const cases = [
    [{ state: 'NEED_INSTALL' }, 'btn_state_install', 'Instalação Necessária', true, true, null],
    [{ state: 'NEED_UPDATE', message: 'v8' }, 'btn_state_update', 'v8', true, false, false],
    [{ state: 'READY' }, 'btn_state_play', 'Pronto para Jogar', true, false, false],
    [{ state: 'READY', isInterrupted: true }, 'btn_state_resume', 'Precisa de atenção', true, false, false],
    [{ state: 'CHECKING', message: 'Falha no servidor' }, 'btn_state_error', 'Falha no servidor', false, false, false],
    [{ state: '<b>x</b>' }, 'btn_state_error', '', false, false, false],
  ];
  for (const [status, labelKey, statusText, enabled, settingsLock, waitingLock] of cases) {
    const look = stateLook(status, idle, texts);
    assert.deepEqual(
      [look.labelKey, look.statusText, look.enabled, look.settingsLock, look.waitingLock],
      [labelKey, statusText, enabled, settingsLock, waitingLock], JSON.stringify(status));
  }
  assert.equal(stateLook({ state: 'READY' }, idle, texts).label, 'PLAY');
  assert.equal(stateLook({ state: 'READY' }, idle, texts).loadServers, true);
  for (const flags of [{ isDownloading: true }, { isFinalizingUpdate: true }]) {
    assert.equal(stateLook({ state: 'READY' }, flags, texts), null, JSON.stringify(flags));
  }
  assert.equal(stateLook({ state: 'READY', isUpdating: true }, idle, texts), null);
  assert.notEqual(stateLook({ state: 'READY' }, { isDownloading: true, isPaused: true }, texts), null);
});

test('button requests; ready while finalising waits; the watchdogs fall back to what the flags say', () => {
  const status = { state: 'NEED_UPDATE' };
  const cases = [
    ['downloading', {}, 'btn_state_pause', 'pause', true],
    ['paused', {}, 'btn_state_resume', 'normal', true],
    ['loading', {}, 'btn_state_wait', 'normal', false],
    ['ready', { status }, 'btn_state_update', 'normal', true],
    ['ready', { status, isFinalizingUpdate: true }, 'btn_state_wait', 'normal', false],
    ['other', { status, isFinalizingUpdate: true }, 'btn_state_update', 'normal', true],
    [undefined, null, 'btn_state_play', 'normal', true],
  ];
  for (const [request, flags, labelKey, look, enabled] of cases) {
    const b = buttonLook(request, flags, {});
    assert.deepEqual([b.labelKey, b.look, b.enabled], [labelKey, look, enabled], `${request} ${JSON.stringify(flags)}`);
  }
  assert.equal(buttonLook('loading', {}, {}).statusText, 'Verificando arquivos...');
  assert.equal(buttonLook('loading', {}, { status_checking_files: '' , status_checking_connection: 'Conn' }).statusText, 'Conn');
  assert.equal(idleButtonRequest({ isDownloading: true }), 'downloading');
  assert.equal(idleButtonRequest({ isDownloading: true, isPaused: true }), 'paused');
  assert.equal(idleButtonRequest(undefined), 'ready');
  assert.equal(waitingLockAfterTransition({ isDownloading: true }), true);
  assert.equal(waitingLockAfterTransition({ isDownloading: true, isPaused: true }), false);
});

test('a main-button click, by state and flags; a running game blocks install, update and resume', () => {
  const ready = { bindingsReady: true };
  const cases = [
    [{}, 'not-ready', undefined],
    [{ ...ready, busy: true, state: 'READY' }, 'ignore', undefined],
    [{ ...ready, state: 'READY', isDownloading: true }, 'pause', undefined],
    [{ ...ready, state: 'NEED_UPDATE', isPaused: true }, 'start-update', 'UPDATE'],
    [{ ...ready, state: 'NEED_INSTALL', isInterrupted: true }, 'start-update', 'INSTALL'],
    [{ ...ready, state: 'NEED_UPDATE', isInterrupted: true, gameRunning: true }, 'blocked', undefined],
    // A missing install forgets a pause: the click opens the install dialog.
    [{ ...ready, state: 'NEED_INSTALL', isPaused: true }, 'open-install', undefined],
    [{ ...ready, state: 'NEED_INSTALL', isPaused: true, isDownloading: true }, 'pause', undefined],
    [{ ...ready, state: 'NEED_INSTALL', gameRunning: true }, 'blocked', undefined],
    [{ ...ready, state: 'NEED_UPDATE' }, 'confirm-update', undefined],
    [{ ...ready, state: 'NEED_UPDATE', gameRunning: true }, 'blocked', undefined],
    [{ ...ready, state: 'READY', gameRunning: true }, 'start-game', undefined],
    [{ ...ready, state: 'CHECKING' }, 'none', undefined],
    [null, 'not-ready', undefined],
  ];
  for (const [ctx, action, mode] of cases) {
    const got = mainAction(ctx);
    assert.deepEqual([got.action, got.mode], [action, mode], JSON.stringify(ctx));
  }
  assert.equal(mainAction({ ...ready, state: 'NEED_INSTALL', isPaused: true }).forgetPause, true);
});

test('running games, the tools lock and the answers told by toasts', () => {
  assert.equal(isGameRunning([{ online: false }, { online: true }]), true);
  assert.equal(isGameRunning([{ online: 'true' }, null]), false);
  assert.equal(isGameRunning('x'), false);
  assert.equal(gameToolsLock({ gameRunning: true, isDownloading: true }), true);
  assert.equal(gameToolsLock({ isDownloading: true }), null);
  assert.equal(gameToolsLock({ isFinalizingUpdate: true }), null);
  assert.equal(gameToolsLock({}), false);
  for (const [answer, error] of [['ERRO: falhou', true], ['Erro', true], ['terror', true], ['Sessão encerrada', false], ['', false], [null, false]]) {
    assert.equal(answerIsError(answer), error, String(answer));
  }
  for (const [answer, kind] of [['Sucesso ao aplicar', 'success'], ['Cancelado', 'none'], ['cancelado', 'error'], ['Falha', 'error'], [undefined, 'error']]) {
    assert.equal(manualPatchToast(answer), kind, String(answer));
  }
  assert.deepEqual(maintenanceTexts('verify', {}), { title: 'Confirmar verificação', desc: '', warn: '', confirm: 'CONFIRMAR' });
  assert.deepEqual(maintenanceTexts('update', { modal_update_title: 'CONFIRM UPDATE', btn_confirm_update: 'START UPDATE' }),
    { title: 'CONFIRM UPDATE', desc: '', warn: '', confirm: 'START UPDATE' });
});
