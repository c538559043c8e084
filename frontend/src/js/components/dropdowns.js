// The header's dropdowns: at most one open; its trigger toggles it; a click
// outside the dropdowns and the navigation closes them all, and so does Escape
// (focus then goes back to the trigger). From the keyboard a menu opens with
// Enter, Space or the down arrow and takes the focus; the arrows, Home and End
// move through its controls.
const menus = new Map();

function setOpen(entry, open) {
  entry.menu.hidden = !open;
  entry.trigger.setAttribute('aria-expanded', open ? 'true' : 'false');
}

export function closeAllDropdowns() {
  for (const entry of menus.values()) setOpen(entry, false);
}

export function isDropdownOpen(name) {
  const entry = menus.get(name);
  return Boolean(entry) && !entry.menu.hidden;
}

export function openDropdown(name) {
  const entry = menus.get(name);
  if (!entry) return;
  for (const other of menus.values()) if (other !== entry) setOpen(other, false);
  setOpen(entry, true);
  if (entry.onOpen) entry.onOpen();
}

export function closeDropdown(name) {
  const entry = menus.get(name);
  if (entry) setOpen(entry, false);
}

const FOCUSABLE = 'button:not(:disabled), a[href], input:not(:disabled), select:not(:disabled), [tabindex="0"]';

function controlsOf(menu) {
  return Array.from(menu.querySelectorAll(FOCUSABLE)).filter((e) => e.getClientRects().length > 0);
}

// Focus goes to the chosen entry of the menu, else to its first control.
function focusInto(menu) {
  const list = controlsOf(menu);
  const chosen = list.find((e) => e.getAttribute('aria-selected') === 'true' || e.classList.contains('active'));
  (chosen ?? list[0])?.focus();
}

function moveFocus(menu, key) {
  const list = controlsOf(menu);
  if (list.length === 0) return;
  const at = list.indexOf(document.activeElement);
  let next;
  if (key === 'Home') next = 0;
  else if (key === 'End') next = list.length - 1;
  else if (key === 'ArrowDown') next = at < 0 ? 0 : (at + 1) % list.length;
  else next = at < 0 ? list.length - 1 : (at - 1 + list.length) % list.length;
  list[next].focus();
}

export function registerDropdown(name, trigger, menu, onOpen) {
  const entry = { trigger, menu, onOpen };
  menus.set(name, entry);
  trigger.addEventListener('click', (e) => {
    e.stopPropagation();
    if (!menu.hidden) {
      setOpen(entry, false);
      return;
    }
    openDropdown(name);
    // A click from the keyboard (Enter, Space) has no pointer: the focus moves in.
    if (e.detail === 0) focusInto(menu);
  });
  trigger.addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowDown' && e.key !== 'ArrowUp') return;
    e.preventDefault();
    if (menu.hidden) openDropdown(name);
    focusInto(menu);
  });
  menu.addEventListener('keydown', (e) => {
    if (!['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(e.key)) return;
    // Arrows inside a text field move its caret.
    if (e.target instanceof HTMLInputElement && (e.key === 'Home' || e.key === 'End')) return;
    e.preventDefault();
    moveFocus(menu, e.key);
  });
}

let wired = false;
export function wireDropdownDismissal() {
  if (wired) return;
  wired = true;
  document.addEventListener('click', (e) => {
    if (e.target instanceof Element && e.target.closest('.dropdown, nav')) return;
    closeAllDropdowns();
  });
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    for (const entry of menus.values()) {
      if (!entry.menu.hidden) {
        setOpen(entry, false);
        entry.trigger.focus();
      }
    }
  });
}
