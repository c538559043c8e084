// Tooltips over the page's own elements (tippy). A tooltip's text is always
// plain text. Elements carry their text in data-tip.
const live = new Set();

function available() {
  return typeof window.tippy === 'function';
}

// Gives el a tooltip with text (replacing its previous one).
export function setTooltip(el, text, placement = 'top') {
  if (!el) return;
  el.dataset.tip = text;
  if (el.getAttribute('aria-label') === null || el.dataset.tipLabel === '1') {
    el.setAttribute('aria-label', text);
    el.dataset.tipLabel = '1';
  }
  if (!available()) return;
  if (el._tippy) {
    el._tippy.setContent(text);
    return;
  }
  const instance = window.tippy(el, {
    content: text,
    allowHTML: false,
    theme: 'corvane',
    placement,
    delay: [250, 0],
    duration: [140, 100],
    appendTo: () => document.body,
    onDestroy: () => live.delete(instance),
  });
  live.add(instance);
}

// Builds the tooltips of every [data-tip] element under root.
export function createTooltips(root = document) {
  for (const el of root.querySelectorAll('[data-tip]')) setTooltip(el, el.dataset.tip, el.dataset.tipPlacement || 'top');
}

export function hideTooltips() {
  for (const instance of live) instance.hide();
}

// Drops the tooltips of elements that are gone from the page.
export function pruneTooltips() {
  for (const instance of Array.from(live)) {
    if (!instance.reference.isConnected) instance.destroy();
  }
}
