// The floating crest and the anti-cheat information dialog.
export function wireKtac() {}
