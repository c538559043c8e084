// The game-settings dialog (opened by the settings tool).
export function wireSettings() {}

// The dialog's texts after a language change.
export function settingsTextsChanged() {}
