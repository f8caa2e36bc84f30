#pragma once

#include "util/result.hpp"

namespace ostrel {

/// Copies everything from `from`'s offset to its end onto `to` at its offset. Inside the kernel
/// where the file systems allow it (no trip through user memory, and a shared extent where the
/// file system can share one); otherwise, or when nothing has been copied that way yet and the
/// kernel refuses, by reading and writing. Fails with the operating system's text; the part
/// copied by then stays written.
Status copy_all(int from, int to);

}  // namespace ostrel
