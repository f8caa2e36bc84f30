#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "api/session.hpp"
#include "argparse/binding.hpp"
#include "cli/rows.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

namespace cmd {

/// `install`: writes the agent skill document and copies the running program into `bin_dir`.
struct Install {
  static constexpr const char* kName = "install";

  std::filesystem::path bin_dir;

  static argparse::BoundCommand<Install> declaration() {
    using namespace cli;
    argparse::Arg bin_dir_arg =
        arg(id::kBinDir, "bin-dir", "BIN_DIR", argparse::ValueType::Path, kOptional);
    bin_dir_arg.default_value = "/usr/local/bin";
    bin_dir_arg.directory = true;
    return {"Install skill + binary",
            {argparse::bind(std::move(bin_dir_arg), &Install::bin_dir)},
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
