// The page's own state, shared by its regions.
export const state = {
  texts: {},
  currentSession: { isLoggedIn: false },
  gameSessions: [],
  currentAppState: { state: 'CHECKING', localVersion: '0', remoteVersion: '0', isInterrupted: false },
  autologinEnabled: false,
  quickBarEnabled: true,
  selectedServer: '',
  loginAwaiting2FA: false,
};
