// The floating crest and the anti-cheat information dialog. Its texts are
// static (data-i18n), its links go through the header's deployment links, and
// its close button closes it like Escape does.
import { openDialog } from './components/dialogs.js';
import { setTooltip } from './components/tooltips.js';
import { t } from './i18n.js';

const el = (id) => document.getElementById(id);

export function wireKtac() {
  const crest = el('ktacCrestBtn');
  crest.dataset.tipPlacement = 'left';
  setTooltip(crest, t('ktac_crest_tooltip'), 'left');
  crest.setAttribute('aria-haspopup', 'dialog');
  crest.addEventListener('click', () => {
    openDialog(el('ktacModal'));
    el('ktacCloseBtn').focus({ preventScroll: true });
  });
}
