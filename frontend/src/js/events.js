// The shell's event bus as the page uses it. Listeners get the event's first
// argument, unwrapped when it arrives as a list.
import { eventArg } from '../lib/boot.js';

export function eventsReady() {
  return Boolean(window.runtime && typeof window.runtime.EventsOn === 'function');
}

export function on(name, handler) {
  return window.runtime.EventsOn(name, (first) => handler(eventArg(first)));
}

// Emits name with args; false when the bus is not there.
export function emit(name, ...args) {
  if (!window.runtime || typeof window.runtime.EventsEmit !== 'function') return false;
  try {
    window.runtime.EventsEmit(name, ...args);
    return true;
  } catch {
    return false;
  }
}

// Runs register once per page for a given group name (listeners registered twice
// would answer every event twice).
const registered = new Set();
export function registerOnce(group, register) {
  if (registered.has(group)) return false;
  registered.add(group);
  register();
  return true;
}
