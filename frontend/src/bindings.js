// Loads before every other page script: tells the page when the back end's
// bindings can be called.
(() => {
  window.__launcherBindingsReady = false;
  // The shell puts window.backend in place before any page script runs, so the
  // bindings are ready as soon as this script runs. (A shell that generated a
  // binding module per object would load and install it here first.)
  window.__launcherBindingsReady = true;
  window.dispatchEvent(new Event('launcher-bindings-ready'));
})();
