// The page's side of the shell, run before any page script.
// __OBJECT_NAME__, __OPERATIONS__ and __TRANSPORT__ are filled in by the shell.
(() => {
  'use strict';
  if (window.runtime && window.runtime.__corvaneShell) return;

  const asError = (e) => (e instanceof Error ? e : new Error(String(e)));

  // name -> [{ fn, left }]; left is -1 for "every time".
  const listeners = new Map();
  const addListener = (name, fn, left) => {
    const entry = { fn, left };
    const list = listeners.get(name) || [];
    list.push(entry);
    listeners.set(name, list);
    return () => {
      const l = listeners.get(name);
      const i = l ? l.indexOf(entry) : -1;
      if (i >= 0) l.splice(i, 1);
    };
  };
  const dispatch = (name, args) => {
    const list = listeners.get(name);
    if (!list) return;
    for (const entry of [...list]) {
      if (entry.left > 0 && --entry.left === 0) list.splice(list.indexOf(entry), 1);
      try {
        entry.fn(...args);
      } catch (e) {
        console.error(e);
      }
    }
  };

  // The web view's message handler answers each message itself.
  const webviewTransport = () => {
    const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.corvane;
    return (msg) => (handler ? handler.postMessage(msg) : Promise.reject(new Error('shell indisponível')));
  };
  // A browser window's page server takes each message as a POST and answers
  // it, like the back end's events, on one stream of server-sent events. The
  // ids carry a mark of this load, so an answer meant for an earlier page
  // never settles a call of this one.
  const httpTransport = () => {
    const pending = new Map();
    const load = `${Date.now().toString(36)}${Math.random().toString(36).slice(2)}`;
    let next = 0;
    const parse = (text) => { try { return JSON.parse(text); } catch { return null; } };
    const stream = new EventSource('/__corvane/events');
    stream.addEventListener('answer', (e) => {
      const a = parse(e.data);
      const call = a && pending.get(a.id);
      if (!call) return;
      pending.delete(a.id);
      if (a.ok) call.resolve(a.result); else call.reject(new Error(String(a.error)));
    });
    stream.addEventListener('event', (e) => {
      const ev = parse(e.data);
      if (ev && typeof ev.name === 'string') dispatch(ev.name, Array.isArray(ev.args) ? ev.args : [ev.args]);
    });
    return (msg) => new Promise((resolve, reject) => {
      const id = `${load}:${++next}`;
      pending.set(id, { resolve, reject });
      fetch('/__corvane/message', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ ...msg, id }),
        credentials: 'same-origin',
        cache: 'no-store',
      }).then((r) => {
        if (r.status !== 202) throw new Error(`o launcher recusou a mensagem (HTTP ${r.status})`);
      }).catch((e) => {
        if (pending.delete(id)) reject(asError(e));
      });
    });
  };
  // A browser draws the window's frame, with its own buttons to minimise and
  // close: the page's own are hidden (html.system-frame).
  const systemFrame = __TRANSPORT__ === 'http';
  if (systemFrame) {
    document.documentElement.classList.add('system-frame');
    // The browser names its window after the page's title: the window keeps
    // the launcher's name (the one the shell served), whatever the page calls
    // itself.
    const title = Object.getOwnPropertyDescriptor(Document.prototype, 'title');
    Object.defineProperty(document, 'title', {
      configurable: true,
      get: () => title.get.call(document),
      set: () => {},
    });
  }
  const send = systemFrame ? httpTransport() : webviewTransport();
  const request = (msg) => send(msg).catch((e) => { throw asError(e); });
  const windowOp = (op, ...args) => request({ kind: 'window', op, args });

  window.runtime = Object.freeze({
    __corvaneShell: true,
    SystemFrame: systemFrame,
    __dispatch: (name, args) => dispatch(name, Array.isArray(args) ? args : [args]),
    EventsOn: (name, fn) => addListener(name, fn, -1),
    EventsOnce: (name, fn) => addListener(name, fn, 1),
    EventsOnMultiple: (name, fn, times) => addListener(name, fn, Math.max(1, times | 0)),
    EventsOff: (name, ...more) => { for (const n of [name, ...more]) listeners.delete(n); },
    EventsEmit: (name, ...args) => {
      dispatch(name, args);
      send({ kind: 'emit', name: String(name), args }).catch(() => {});
    },
    WindowMinimise: () => windowOp('minimise'),
    WindowUnminimise: () => windowOp('unminimise'),
    WindowShow: () => windowOp('show'),
    WindowHide: () => windowOp('hide'),
    WindowSetPosition: (x, y) => windowOp('setPosition', x | 0, y | 0),
    WindowGetPosition: () => windowOp('position'),
    WindowSetSize: (w, h) => windowOp('setSize', w | 0, h | 0),
    WindowGetSize: () => windowOp('size'),
    WindowSetMinSize: (w, h) => windowOp('setMinSize', w | 0, h | 0),
    WindowSetMaxSize: (w, h) => windowOp('setMaxSize', w | 0, h | 0),
    Quit: () => windowOp('quit'),
    BrowserOpenURL: (url) => windowOp('openURL', String(url)),
    LogInfo: (message) => request({ kind: 'log', level: 'info', message: String(message) }),
    LogError: (message) => request({ kind: 'log', level: 'error', message: String(message) }),
  });

  // The bound object: its operations return Promises; a name it does not have
  // gives a function whose Promise rejects, so a call never stays pending.
  const makeObject = (objectName, operations) => {
    const target = Object.create(null);
    for (const op of operations) {
      target[op] = (...args) => request({ kind: 'call', object: objectName, method: op, args });
    }
    return new Proxy(target, {
      get: (t, prop) => {
        if (typeof prop !== 'string' || prop === 'then' || prop === 'toJSON') return undefined;
        if (prop in t) return t[prop];
        return () => Promise.reject(new Error(`operação desconhecida: ${objectName}.${prop}`));
      },
      has: (t, prop) => prop in t,
      set: () => false,
    });
  };
  const objectName = __OBJECT_NAME__;
  window.backend = Object.freeze({ [objectName]: makeObject(objectName, __OPERATIONS__) });

  // Frameless windows move by dragging an element marked data-window-drag; controls
  // inside it (and anything marked data-no-drag) keep their clicks.
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.detail > 1 || !(e.target instanceof Element)) return;
    if (!e.target.closest('[data-window-drag]')) return;
    if (e.target.closest('[data-no-drag], button, a, input, select, textarea, label, [role="button"]')) return;
    e.preventDefault();
    send({ kind: 'window', op: 'drag', args: [Math.round(e.screenX), Math.round(e.screenY)] }).catch(() => {});
  }, true);

  // Events the back end sent before the page could listen are held by the shell
  // until the page's own start-up handlers (DOMContentLoaded) have run.
  const ready = () => setTimeout(() => send({ kind: 'ready' }).catch(() => {}), 0);
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', ready, { once: true });
  } else {
    ready();
  }
})();
