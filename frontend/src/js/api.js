// The one way the page reaches the back end: App's operations, the window
// operations and the browser. Every call gives a Promise; an operation that is
// not bound, that throws or that rejects ends in a rejected Promise with an
// Error whose message is plain text, so callers have one failure path.

export function bindingsReady() {
  return window.__launcherBindingsReady === true && Boolean(window.backend && window.backend.App);
}

export function quickBarOnly() {
  return window.__QUICKBAR_ONLY === true;
}

export function isBound(name) {
  const app = window.backend && window.backend.App;
  return Boolean(app) && name in app;
}

function asError(e) {
  if (e instanceof Error) return e;
  return new Error(typeof e === 'string' ? e : String(e && e.message ? e.message : e));
}

// How often the page has called each operation since it loaded: the page's
// own pace is read from outside by it (window.__launcherCallCounts()).
const callCounts = new Map();
window.__launcherCallCounts = () => Object.fromEntries(callCounts);

export function call(name, ...args) {
  if (!isBound(name)) return Promise.reject(new Error(`operação indisponível: ${name}`));
  callCounts.set(name, (callCounts.get(name) ?? 0) + 1);
  try {
    return Promise.resolve(window.backend.App[name](...args)).catch((e) => {
      throw asError(e);
    });
  } catch (e) {
    return Promise.reject(asError(e));
  }
}

// The call's answer, or the fallback when it fails in any way.
export function callOr(fallback, name, ...args) {
  return call(name, ...args).catch(() => fallback);
}

// The call's answer, or a rejection once ms have passed without one.
export function callWithin(ms, name, ...args) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${name}: sem resposta`)), ms);
    call(name, ...args).then(
      (v) => { clearTimeout(timer); resolve(v); },
      (e) => { clearTimeout(timer); reject(e); },
    );
  });
}

function runtimeOp(name, ...args) {
  try {
    return Promise.resolve(window.runtime[name](...args));
  } catch (e) {
    return Promise.reject(asError(e));
  }
}

export const windowOps = {
  minimise: () => runtimeOp('WindowMinimise'),
  quit: () => runtimeOp('Quit'),
  openURL: (url) => runtimeOp('BrowserOpenURL', url),
};
