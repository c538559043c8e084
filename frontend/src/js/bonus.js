// The bonus pop-up: shown once per page, a moment after the boot, when a bonus
// campaign runs and the back end has not seen it acknowledged. Closing it with
// its close control or claiming it acknowledges it; claiming also opens the
// donation page.
import { call } from './api.js';
import { state } from './state.js';
import { openDialog, closeDialog, whenNoDialog } from './components/dialogs.js';
import { whenPlayerIsFree } from './mainscreen.js';
import { openLink } from './header.js';
import { BONUS_SHOW_DELAY_MS, bonusView, readBonus, shouldShowBonus } from '../lib/bonus.js';

const el = (id) => document.getElementById(id);

let shown = false;
let wired = false;

function markSeen() {
  return call('MarkBonusPopupSeen').catch(() => {});
}

function wire() {
  if (wired) return;
  wired = true;
  // The close control also carries data-close, which closes the dialog.
  el('bonusCloseBtn').addEventListener('click', () => { markSeen(); });
  el('bonusClaimBtn').addEventListener('click', async () => {
    closeDialog(el('bonusModal'));
    await markSeen();
    await openLink('donate');
  });
}

// The campaign's texts; the label goes in bold, as text.
function fill(bonus) {
  const v = bonusView(bonus, state.texts);
  el('bonusRibbon').textContent = v.ribbon;
  el('bonusTitle').textContent = v.title;
  el('bonusBadge').textContent = v.badge;
  const desc = el('bonusDesc');
  const parts = [];
  if (v.descPrefix.trim() !== '') parts.push(document.createTextNode(`${v.descPrefix.trim()} `));
  if (v.descLabel.trim() !== '') {
    const strong = document.createElement('strong');
    strong.textContent = v.descLabel.trim();
    parts.push(strong);
  }
  if (v.descSuffix.trim() !== '') parts.push(document.createTextNode(` ${v.descSuffix.trim()}`));
  desc.replaceChildren(...parts);
}

// The boot payload's bonuses, or the back end's when those neither run nor
// hold items.
async function campaign(payloadBonuses) {
  const fromPayload = readBonus(payloadBonuses);
  if (fromPayload.active || fromPayload.items.length > 0) return fromPayload;
  return readBonus(await call('GetActiveBonuses').catch(() => null));
}

// Decides once per page whether the pop-up shows; the dialog keeps the
// decision ("shown" or "skipped") in data-decision.
export async function showBonuses(payloadBonuses) {
  if (shown) return;
  const modal = el('bonusModal');
  const bonus = await campaign(payloadBonuses);
  // A failed question counts as allowed; nothing to show needs no question.
  const allowed = bonus.active || bonus.items.length > 0
    ? await call('ShouldShowBonusPopup').catch(() => undefined) : false;
  if (!shouldShowBonus(bonus, allowed, shown)) {
    if (!shown) modal.dataset.decision = 'skipped';
    return;
  }
  shown = true;
  modal.dataset.decision = 'shown';
  wire();
  fill(bonus);
  // Never in the player's way: with nothing installed it waits for the
  // install to finish, and it never opens over another dialog.
  whenPlayerIsFree(() => setTimeout(() => whenNoDialog(() => {
    openDialog(modal);
    // The keyboard starts on closing it: Enter must not open the donation page.
    el('bonusCloseBtn').focus({ preventScroll: true });
  }), BONUS_SHOW_DELAY_MS));
}
