#pragma once

#include <string_view>

namespace ostrel::program {

/// The lines at the end of the top-level help: docs/help-footer.txt, byte for byte.
extern const std::string_view HELP_FOOTER;

}  // namespace ostrel::program
