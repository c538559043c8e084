// Diagnostic trace lines, sent only while tracing is on: to the UI log and as
// the "launcher-client-trace" event. Their failures never reach the page.
import { call } from './api.js';
import { emit } from './events.js';

export function trace(text) {
  if (window.__debugTraceEnabled !== true) return;
  const line = String(text);
  call('UILog', line).catch(() => {});
  emit('launcher-client-trace', line);
}

// Logs a line through the UI log whatever the trace setting (button clicks the
// log should always show).
export function uiLog(text) {
  call('UILog', String(text)).catch(() => {});
}
