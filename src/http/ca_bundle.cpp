#include "http/ca_bundle.hpp"

// The bundle's bytes are pulled in by the assembler, so the build needs no code generator.
asm(".section .rodata\n"
    ".balign 16\n"
    ".global ostrel_ca_bundle_begin\n"
    "ostrel_ca_bundle_begin:\n"
    ".incbin \"" OSTREL_CA_BUNDLE_PATH
    "\"\n"
    ".global ostrel_ca_bundle_end\n"
    "ostrel_ca_bundle_end:\n"
    ".previous\n");

extern "C" const char ostrel_ca_bundle_begin[];
extern "C" const char ostrel_ca_bundle_end[];

namespace ostrel::http {

std::string_view mozilla_root_bundle() {
  return {ostrel_ca_bundle_begin,
          static_cast<std::size_t>(ostrel_ca_bundle_end - ostrel_ca_bundle_begin)};
}

}  // namespace ostrel::http
