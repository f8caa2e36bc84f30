#pragma once

#include "util/result.hpp"

namespace ostrel {

/// Prints the molecule count and the list as indented JSON.
Status run_list();

}  // namespace ostrel
