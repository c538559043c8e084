#pragma once
// Asks the display, as another program would, whether a hot key is free.

namespace corvane::testing {

// Whether another program could take Ctrl+Shift+<digit> right now.
bool hotkeyIsFree(char digit);

}  // namespace corvane::testing
