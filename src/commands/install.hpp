#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "api/session.hpp"
#include "argparse/binding.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

namespace cmd {

/// `install`: writes the agent skill document and copies the running program into `bin_dir`.
struct Install {
  static constexpr const char* kName = "install";

  std::filesystem::path bin_dir;

  static argparse::BoundCommand<Install> declaration() {
    return {"Install skill + binary",
            {argparse::option(&Install::bin_dir, "bin-dir", "BIN_DIR")
                 .defaulting_to("/usr/local/bin")
                 .naming_a_folder()},
            {"ostrel-molecule install --bin-dir ~/.local/bin"}};
  }

  Status run(const api::Session& session, Console& console) const;
};

}  // namespace cmd

namespace install {

/// `bin_dir` joined with the program's file name, with one separator between them unless
/// `bin_dir` already ends with one.
std::string binary_target(std::string_view bin_dir);

}  // namespace install

}  // namespace ostrel
