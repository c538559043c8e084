// The install/update state as read from the back end, running games, the
// manual patch's answers and the confirmation dialogs' texts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { isGameRunning, maintenanceTexts, manualPatchToast, normalizeStatus } from '../src/lib/status.js';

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

test('running games, the manual patch\'s answers and the confirmation texts', () => {
  assert.equal(isGameRunning([{ online: false }, { online: true }]), true);
  assert.equal(isGameRunning([{ online: 'true' }, null]), false);
  assert.equal(isGameRunning('x'), false);
  for (const [answer, kind] of [['Sucesso ao aplicar', 'success'], ['Cancelado', 'none'], ['cancelado', 'error'], ['Falha', 'error'], [undefined, 'error']]) {
    assert.equal(manualPatchToast(answer), kind, String(answer));
  }
  assert.deepEqual(maintenanceTexts('verify', {}), { title: 'Confirmar verificação', desc: '', warn: '', confirm: 'CONFIRMAR' });
  assert.deepEqual(maintenanceTexts('update', { modal_update_title: 'CONFIRM UPDATE', btn_confirm_update: 'START UPDATE' }),
    { title: 'CONFIRM UPDATE', desc: '', warn: '', confirm: 'START UPDATE' });
});
