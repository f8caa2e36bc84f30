#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

#include "util/result.hpp"

namespace ostrel {

/// How the new file's permission bits are set: `masked` as a newly created file (the mode
/// less the process umask), `exact` to the mode whatever the umask.
enum class Permissions { masked, exact };

/// Puts new content at `target`: `fill` writes it into a new file in the target's folder, which
/// is synced, named "{target}.tmp-{pid}" (exclusively) and renamed over the target. The new file
/// has no name until it is complete (where the file system allows it; elsewhere the
/// interrupting signals wait until it is renamed or removed), so neither a failure nor SIGINT,
/// SIGTERM or SIGHUP leaves it behind. The target itself is never opened, so a symbolic link
/// there is replaced rather than followed, and a reader sees the old whole file or the new whole
/// file, never a part. On any failure (also when `fill` fails or throws) the target is left as
/// it was. `fill` is called once; it and this function fail with the operating system's text.
Status replace_file(const std::string& target, mode_t mode, Permissions permissions,
                    const std::function<Status(int fd)>& fill);

}  // namespace ostrel
