// Links between the page's regions that would otherwise import each other:
// the region that owns a behaviour puts it here at start-up.
export const hooks = {
  // The running clients changed (locks and status of the main screen).
  gameSessionsChanged: () => {},
};
