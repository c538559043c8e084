// Dialogs: shown over the shell, which takes no focus or clicks meanwhile;
// closed by their close control or Escape, never by a click outside.
const shell = () => document.getElementById('app-shell');
const returnFocus = new WeakMap();

export function isDialogOpen(modal) {
  return Boolean(modal) && !modal.hidden;
}

export function openDialog(modal) {
  if (!modal || !modal.hidden) return;
  returnFocus.set(modal, document.activeElement);
  modal.hidden = false;
  shell()?.setAttribute('inert', '');
}

export function closeDialog(modal) {
  if (!modal || modal.hidden) return;
  modal.hidden = true;
  if (!document.querySelector('.modal:not([hidden])')) shell()?.removeAttribute('inert');
  const back = returnFocus.get(modal);
  if (back && back.isConnected && typeof back.focus === 'function') back.focus();
}

// Runs show once no dialog is open: at once, or when the last open one closes.
export function whenNoDialog(show) {
  const open = () => document.querySelector('.modal:not([hidden])') !== null;
  if (!open()) {
    show();
    return;
  }
  const watch = new MutationObserver(() => {
    if (open()) return;
    watch.disconnect();
    show();
  });
  for (const modal of document.querySelectorAll('.modal')) watch.observe(modal, { attributes: true, attributeFilter: ['hidden'] });
}

let wired = false;
export function wireDialogs() {
  if (wired) return;
  wired = true;
  document.addEventListener('click', (e) => {
    const close = e.target instanceof Element ? e.target.closest('[data-close]') : null;
    if (close) closeDialog(close.closest('.modal'));
  });
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    const open = Array.from(document.querySelectorAll('.modal:not([hidden])'));
    if (open.length > 0) {
      e.stopImmediatePropagation();
      // Escape does what the dialog's close control does, with that control's
      // own listeners (the bonus pop-up's acknowledgement among them).
      const modal = open[open.length - 1];
      const control = modal.querySelector('[data-close]');
      if (control) control.click();
      else closeDialog(modal);
    }
  }, true);
}
