// Notifications: success, error, info and warning, at the top left for three
// seconds with a close button and a progress bar. A toast asked for before the
// toast component has loaded waits in a queue and shows, in order, once it has.
import { t } from '../i18n.js';

const KINDS = {
  success: { title: 'toast_title_success', icon: 'bi bi-check-circle-fill' },
  error: { title: 'toast_title_error', icon: 'bi bi-x-octagon-fill' },
  info: { title: 'toast_title_info', icon: 'bi bi-info-circle-fill' },
  warning: { title: 'toast_title_warning', icon: 'bi bi-exclamation-triangle-fill' },
};

const queue = [];
let retryPlanned = false;

// The component puts title and message in as markup: escaped here, so that
// every toast shows its text as it is.
function escapeMarkup(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
}

function show({ kind, message }) {
  const look = KINDS[kind] || KINDS.info;
  window.iziToast.show({
    class: `corvane-toast corvane-${kind in KINDS ? kind : 'info'}`,
    title: escapeMarkup(t(look.title)),
    message: escapeMarkup(message),
    icon: look.icon,
    position: 'topLeft',
    timeout: 3000,
    close: true,
    progressBar: true,
    pauseOnHover: true,
    drag: false,
    layout: 1,
    transitionIn: 'fadeInDown',
    transitionOut: 'fadeOutUp',
    // The component's close control is an empty button: it gets a name.
    onOpening: (_settings, toast) => {
      toast.querySelector('.iziToast-close')?.setAttribute('aria-label', t('btn_close'));
    },
  });
}

export function flushToasts() {
  if (!window.iziToast) {
    if (!retryPlanned) {
      retryPlanned = true;
      setTimeout(() => {
        retryPlanned = false;
        flushToasts();
      }, 50);
    }
    return;
  }
  while (queue.length > 0) show(queue.shift());
}

export function toast(kind, message) {
  queue.push({ kind, message: message === undefined || message === null ? '' : String(message) });
  flushToasts();
}

export const toastSuccess = (m) => toast('success', m);
export const toastError = (m) => toast('error', m);
export const toastInfo = (m) => toast('info', m);
export const toastWarning = (m) => toast('warning', m);
