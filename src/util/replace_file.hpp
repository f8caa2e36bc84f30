#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "util/result.hpp"

namespace ostrel {

/// How the new file's permission bits are set: `masked` as a newly created file (the mode
/// less the process umask), `exact` to the mode whatever the umask.
enum class Permissions { masked, exact };

/// Puts new content at `target`: `fill` writes it into a new file next to the target
/// ("{target}.tmp-{pid}", created exclusively), which is synced and renamed over the target.
/// The target itself is never opened, so a symbolic link there is replaced rather than
/// followed, and a reader sees the old whole file or the new whole file, never a part. On any
/// failure (also when `fill` fails or throws) the new file is removed and the target is left as
/// it was. `fill` and this function fail with the operating system's text.
Status replace_file(const std::string& target, mode_t mode, Permissions permissions,
                    const std::function<Status(int fd)>& fill);

}  // namespace ostrel
