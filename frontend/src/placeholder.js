// Placeholder launcher page: calls the back end and lists the events it sends.
(() => {
  const show = (id, promise) =>
    promise.then((v) => { document.getElementById(id).textContent = String(v); })
      .catch((e) => { document.getElementById(id).textContent = `erro: ${e.message}`; });

  const start = () => {
    const app = window.backend.App;
    show('currentDir', app.GetCurrentDir());
    show('gameDir', app.GetGameInstallDir());
    show('uiLogPath', app.GetUILogPath());
    window.__pageEvents = [];
    const list = document.getElementById('events');
    for (const name of ['preload-progress', 'preload-complete', 'preload-error', 'auth-state-changed',
      'update-progress', 'game-session-changed']) {
      window.runtime.EventsOn(name, (...args) => {
        window.__pageEvents.push({ name, args });
        const li = document.createElement('li');
        li.textContent = `${name} ${JSON.stringify(args)}`;
        list.append(li);
      });
    }
    document.getElementById('btnMinimise').onclick = () => window.runtime.WindowMinimise();
    document.getElementById('btnClose').onclick = () => window.runtime.Quit();
    window.__placeholderReady = true;
  };
  if (window.__launcherBindingsReady) start();
  else window.addEventListener('launcher-bindings-ready', start, { once: true });
})();
