// Writes the manual page and the bash, zsh and fish completion scripts of ostrel-molecule, all
// rendered from the grammar the program parses its command line with.
//
//   gen_docs <man page> <bash completion> <zsh completion> <fish completion>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "argparse/completions.hpp"
#include "argparse/man_page.hpp"
#include "cli/grammar.hpp"
#include "util/file.hpp"
#include "util/result.hpp"

namespace {

using ostrel::argparse::ManSection;

// What the grammar does not say: exit statuses, the environment and the files the program uses.
std::vector<ManSection> fixed_sections() {
  const std::string halvane = OSTREL_DEFAULT_HALVANE_URL;
  const std::string tamsel = OSTREL_DEFAULT_TAMSEL_URL;
  const std::string wiki = OSTREL_DEFAULT_WIKI_URL;
  return {
      {"Exit status",
       "",
       {
           {"0", "The command succeeded, or help or the version was printed."},
           {"1",
            "The command failed. Exactly one line starting with \"ERROR:\" was written to "
            "standard error, as its last line."},
           {"2",
            "A usage error (message and usage line on standard error), or no arguments at all "
            "(the help on standard error)."},
       }},
      {"Environment",
       "",
       {
           {"OSTREL_HALVANE_URL",
            "Base URL of the Halvane service, where molecules are created, queued for "
            "optimization and deleted. Used exactly as set; default " +
                halvane + "."},
           {"OSTREL_TAMSEL_URL",
            "Base URL of the Tamsel service, which the list command reads. Used exactly as set; "
            "default " +
                tamsel + "."},
           {"OSTREL_WIKI_URL",
            "Base URL of the Ostrel wiki, which the import command reads. Used exactly as set; "
            "default " +
                wiki + "."},
           {"OSTREL_API_TOKEN",
            "The API token, used when the configuration file gives none (see FILES)."},
           {"XDG_CONFIG_HOME",
            "When an absolute path, the directory holding ostrel-cli/config.json."},
           {"HOME",
            "The home directory: holds .config/ostrel-cli/config.json when XDG_CONFIG_HOME is "
            "not used, and the skill document that the install command writes."},
           {"TMPDIR", "Where a GLB model converted from a --step file is written; default /tmp."},
           {"PATH",
            "Searched for the STEP converters: freecadcmd, or python3 with the cadquery or "
            "build123d module."},
           {"NO_COLOR",
            "When set and not empty, help and usage errors are printed without colours. It does "
            "not change status lines."},
       }},
      {"Files",
       "",
       {
           {"$XDG_CONFIG_HOME/ostrel-cli/config.json",
            "The configuration file. Its member api_token, when a non-empty string, is the API "
            "token and comes before OSTREL_API_TOKEN."},
           {"~/.config/ostrel-cli/config.json",
            "The configuration file when XDG_CONFIG_HOME is unset or not an absolute path."},
           {"/var/run/ostrel/api-key",
            "The API token, without surrounding white space, when neither the configuration file "
            "nor OSTREL_API_TOKEN gives one."},
           {"~/.claude/skills/ostrel-molecule/SKILL.md",
            "The agent skill document that the install command writes."},
       }},
  };
}

ostrel::Status write_file(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (out) out.close();
  if (!out) return ostrel::fail(std::string(path) + ": " + ostrel::os_error_text(errno));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fputs("usage: gen_docs <man page> <bash completion> <zsh completion> <fish completion>\n",
               stderr);
    return 2;
  }
  namespace argparse = ostrel::argparse;
  const argparse::Program program = ostrel::cli::build_grammar();
  const std::string texts[] = {
      argparse::render_man_page(program, fixed_sections()),
      argparse::render_bash_completion(program),
      argparse::render_zsh_completion(program),
      argparse::render_fish_completion(program),
  };
  for (int i = 0; i < 4; ++i) {
    if (const ostrel::Status written = write_file(argv[i + 1], texts[i]); !written) {
      std::fprintf(stderr, "gen_docs: %s\n", written.error().c_str());
      return 1;
    }
  }
  return 0;
}
