// Handlers whose commands are not built yet: they fail honestly instead of pretending.
#include "commands/create.hpp"
#include "commands/delete.hpp"
#include "commands/health.hpp"
#include "commands/install.hpp"
#include "commands/list.hpp"
#include "commands/optimize.hpp"

namespace ostrel {
namespace {

std::unexpected<std::string> not_available(const char* command) {
  return fail(std::string("the ") + command + " command is not available in this build yet");
}

}  // namespace

Status run_create(const CreateArgs&) { return not_available("create"); }

Status run_install(const std::filesystem::path&) { return not_available("install"); }

}  // namespace ostrel
