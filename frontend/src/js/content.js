// The news carousel and the news list.
export function wireContent() {}

// Loads the cached content and renders it; starts the carousel.
export async function loadContent() {}

// The content's texts after a language change.
export function contentTextsChanged() {}
