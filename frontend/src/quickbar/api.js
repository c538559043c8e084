// The one way the bar's page reaches its process: QuickBarApp's operations and
// the window operations of the shell. Every call returns a Promise; a missing
// binding rejects like a failed call, so callers handle both the same way.

export function bindingsReady() {
  return Boolean(window.backend && window.backend.QuickBarApp && window.runtime);
}

function op(name, ...args) {
  try {
    return Promise.resolve(window.backend.QuickBarApp[name](...args));
  } catch (e) {
    return Promise.reject(e);
  }
}

function windowOp(name, ...args) {
  try {
    return Promise.resolve(window.runtime[name](...args));
  } catch (e) {
    return Promise.reject(e);
  }
}

export const backend = {
  getState: () => op('GetQuickBarState'),
  getPrefs: () => op('GetQuickBarPrefs'),
  savePrefs: (collapsed, userHidden) =>
    // (0, 0): the stored position stays; the position has its own call.
    op('SaveQuickBarPrefs', { collapsed, user_hidden: userHidden, x: 0, y: 0 }),
  savePosition: (x, y) => op('SaveQuickBarPosition', x, y),
  focusSession: (account) => op('FocusSession', account),
  applyLayoutPixels: (w, h) => op('ApplyLayoutPixels', w, h),
};

export const win = {
  show: () => windowOp('WindowShow'),
  hide: () => windowOp('WindowHide'),
  setPosition: (x, y) => windowOp('WindowSetPosition', x, y),
  getPosition: () => windowOp('WindowGetPosition'),
  setSize: (w, h) => windowOp('WindowSetSize', w, h),
};
