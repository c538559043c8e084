// Runs before every other script. Keeps the page's uncaught errors (the
// window tests read them), and sends the quick bar's window, which has only
// the bar's object bound, to the bar's own page.
window.__pageErrors = [];
window.addEventListener('error', (e) => {
  window.__pageErrors.push(String(e.message || e.error || 'error'));
});
window.addEventListener('unhandledrejection', (e) => {
  window.__pageErrors.push(`unhandled rejection: ${e.reason && e.reason.message ? e.reason.message : String(e.reason)}`);
});
(() => {
  let tries = 0;
  const look = () => {
    const backend = window.backend;
    if (backend && (backend.App || backend.QuickBarApp)) {
      if (backend.QuickBarApp && !backend.App) {
        window.__QUICKBAR_ONLY = true;
        if (!/quickbar\.html$/.test(window.location.pathname)) window.location.replace('quickbar.html');
      }
      return;
    }
    tries += 1;
    if (tries < 120) setTimeout(look, 20);
  };
  look();
})();
