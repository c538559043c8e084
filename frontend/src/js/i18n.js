// The page's texts: the current language's catalogue, lookup with the built-in
// Portuguese behind it, and the translation of the static elements (marked
// data-i18n="key"). Our own catalogue texts may carry emphasis, so they go in
// as markup, cut down to a few harmless tags; every other text is plain.
import { call } from './api.js';
import { state } from './state.js';
import { lookupText } from '../lib/texts.js';

export function t(key, fallback) {
  return lookupText(state.texts, key, fallback);
}

// Loads the current language's catalogue; on failure the last one (or none)
// stays, and the page keeps its built-in texts.
export async function loadTexts() {
  const texts = await call('GetLauncherTexts');
  if (texts !== null && typeof texts === 'object' && !Array.isArray(texts)) state.texts = texts;
  return state.texts;
}

const ALLOWED_TAGS = new Set(['B', 'STRONG', 'I', 'EM', 'U', 'BR', 'SMALL', 'SPAN']);

function cleanInto(target, source) {
  for (const node of Array.from(source.childNodes)) {
    if (node.nodeType === Node.TEXT_NODE) {
      target.appendChild(document.createTextNode(node.textContent));
    } else if (node.nodeType === Node.ELEMENT_NODE) {
      if (ALLOWED_TAGS.has(node.tagName)) {
        const copy = document.createElement(node.tagName.toLowerCase());
        cleanInto(copy, node);
        target.appendChild(copy);
      } else {
        cleanInto(target, node);
      }
    }
  }
}

// Puts a catalogue text into el as markup with only emphasis tags, without
// attributes; anything else in it is reduced to its text.
export function setMarkup(el, markup) {
  const parsed = new DOMParser().parseFromString(`<body>${markup}</body>`, 'text/html');
  const fragment = document.createDocumentFragment();
  cleanInto(fragment, parsed.body);
  el.replaceChildren(fragment);
}

// The page's own text of each element, kept before the first translation so
// that a later language without a key goes back to it.
const builtIn = new WeakMap();

// Controls named only for screen readers (data-i18n-label="key") get their
// name in the language, or keep the page's own.
const builtInLabel = new WeakMap();

export function translatePage(root = document) {
  for (const el of root.querySelectorAll('[data-i18n-label]')) {
    if (!builtInLabel.has(el)) builtInLabel.set(el, el.getAttribute('aria-label') ?? '');
    const text = state.texts[el.dataset.i18nLabel];
    el.setAttribute('aria-label', typeof text === 'string' && text.trim() !== '' ? text : builtInLabel.get(el));
  }
  for (const el of root.querySelectorAll('[data-i18n]')) {
    if (!builtIn.has(el)) builtIn.set(el, Array.from(el.childNodes, (n) => n.cloneNode(true)));
    const text = state.texts[el.dataset.i18n];
    if (typeof text === 'string' && text.trim() !== '') {
      setMarkup(el, text);
    } else {
      el.replaceChildren(...builtIn.get(el).map((n) => n.cloneNode(true)));
    }
  }
}
