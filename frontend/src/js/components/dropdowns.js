// The header's dropdowns: at most one open; its trigger toggles it; a click
// outside the dropdowns and the navigation closes them all, and so does Escape
// (focus then goes back to the trigger).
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

export function registerDropdown(name, trigger, menu, onOpen) {
  const entry = { trigger, menu, onOpen };
  menus.set(name, entry);
  trigger.addEventListener('click', (e) => {
    e.stopPropagation();
    if (menu.hidden) openDropdown(name);
    else setOpen(entry, false);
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
