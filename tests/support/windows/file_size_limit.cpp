#include "support/file_size_limit.h"

namespace corvane::testing {

// Windows limits no process's file sizes, and a volume that fills up (a
// mounted disk image) needs rights a test under Wine does not have.
bool FileSizeLimit::supported() { return false; }

FileSizeLimit::FileSizeLimit(std::size_t) {}

FileSizeLimit::~FileSizeLimit() = default;

}  // namespace corvane::testing
