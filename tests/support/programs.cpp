/*
 * Gives the helper program's path from the CORVANE_TEST_HELPER macro, a UTF-8 string fixed at
 * compile time.
 */
#include "support/programs.h"

#include "core/path_text.h"

namespace corvane::testing {

std::filesystem::path helperProgram() { return core::pathFromUtf8(CORVANE_TEST_HELPER); }

}  // namespace corvane::testing
