// Writes the manual page and the bash, zsh and fish completion scripts of ostrel-molecule, all
// rendered from the grammar the program parses its command line with. The release date (of the
// version, from the changelog) dates the manual page.
//
//   gen_docs <release date> <man page> <bash completion> <zsh completion> <fish completion>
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

using ostrel::argparse::ManBlock;
using ostrel::argparse::ManSection;

// What DESCRIPTION says beyond the grammar's about line.
std::vector<ManBlock> description() {
  return {
      {"",
       "`ostrel-molecule` is the command-line client of the Ostrel hardware-design platform. The "
       "platform keeps electronic and mechanical designs as molecules: named, versioned objects "
       "owned by a user or an organisation, each with a 3D model, board and schematic files, "
       "silkscreen images and any extra files, and each shown on a molecule page of the Halvane "
       "service. The program creates molecules from local design files (KiCad, Fusion 360, "
       "EasyEDA, STEP), queues their 3D optimisation, imports molecules already published on "
       "the Ostrel wiki, lists and deletes them, checks that the services answer, and installs "
       "an agent skill document. Each run carries out one command."},
      {"",
       "Results go to standard output: lines tagged `OK:` and the molecules that `list` prints. "
       "Diagnostics go to standard error: lines tagged `ERROR:`, `WARN:` and `Hint:`, and the "
       "progress line of a STEP conversion. A command that fails ends with exactly one `ERROR:` "
       "line, the last line on standard error. The `OK:`, `ERROR:` and `Hint:` tags always "
       "carry colour escape codes, also in pipes and files; `WARN:` lines never do. Only help "
       "and usage errors follow the terminal and `NO_COLOR`."},
      {"",
       "`create` uploads the files named by its options as a new molecule. Without `--source` "
       "it detects the source type from the options given: `kicad` when `--glb`, `--pcb` or "
       "`--sch` is given (a GLB converted from `--step` counts as `--glb`), else `fusion` for "
       "`--usdz`, `--f3d`, `--brd` or `--silk-top`, else `easyeda` for `--obj`; `--pro`, "
       "`--sch-eagle`, `--silk-bottom` and `--extra` play no part. A file is known by its "
       "option, never by its extension. A KiCad or Fusion molecule is then queued for 3D "
       "optimisation, unless `--no-optimize` is given."},
      {"",
       "`list` prints the line `OK: N molecule(s)` with the number of molecules that Tamsel "
       "lists, then, when there are any, the molecules as one indented JSON array."},
      {"",
       "`install` writes the agent skill document to "
       "`~/.claude/skills/ostrel-molecule/SKILL.md` and copies the running program, the very "
       "file being run, to `ostrel-molecule` in the `--bin-dir` directory (default "
       "`/usr/local/bin`). A target that already is the running program is left alone: "
       "`install` then says `Binary already at` its path. For a program installed by a package "
       "in `/usr/bin`, run `ostrel-molecule install --bin-dir /usr/bin`: it writes the skill and "
       "leaves the package's binary as it is. The default would add a second copy in "
       "`/usr/local/bin` that the package manager does not know of and that comes first on "
       "`PATH`."},
      {"",
       "Requests go straight to the services: no proxy is used, and the proxy environment "
       "variables are ignored. Server certificates are checked against the Mozilla root "
       "certificates built into the program (from Debian's ca-certificates package when it was "
       "built), never against the system's store: the certificate environment variables and "
       "locally added roots are ignored (see ENVIRONMENT). A JSON answer of a service may be "
       "at most 512 MiB once decoded; a larger one fails the command as an invalid JSON "
       "response."},
  };
}

// What scripts and agents can rely on, with recipes. The recipes are those of the README's
// "Scripting" section, which the end-to-end tests run; the tests also hold this page to them.
std::vector<ManBlock> scripting() {
  return {
      {"",
       "Standard output carries results only: `OK:` lines and the molecule list. The `OK:`, "
       "`ERROR:` and `Hint:` tags always carry colour escape codes, in pipes and files too, so "
       "`grep '^OK:'` matches nothing until they are stripped; `WARN:` lines carry none. `list` "
       "prints the line `OK: N molecule(s)` first and then, only when N is at least 1, the "
       "molecules as one indented JSON array: with none there is no JSON at all, not even `[]`."},
      {"", "The molecules' names, one a line (nothing when there are none):"},
      {"", R"sh(ostrel-molecule list | tail -n +2 | jq -r '.[].name')sh", true},
      {"",
       "The molecules as one JSON array, `[]` when there are none; with `pipefail` a failed "
       "`list` fails the pipeline instead of looking like an empty list:"},
      {"",
       R"sh(set -o pipefail
if molecules=$(ostrel-molecule list | tail -n +2 | jq -c -s 'add // []'); then
  echo "$molecules"
else
  echo "list failed" >&2
fi)sh",
       true},
      {"",
       "Status lines without their colour codes (GNU sed), here to count the services that "
       "answer:"},
      {"", R"sh(ostrel-molecule health | sed 's/\x1b\[[0-9;]*m//g' | grep -c '^OK:')sh", true},
      {"",
       "The version that `create` made, from its last line (`OK: Created molecule \"Board\" "
       "(v3).`), here to queue the optimisation by hand later:"},
      {"",
       R"sh(version=$(ostrel-molecule create --name Board --owner lab --description "555 blinker" \
    --glb board.glb --pcb board.kicad_pcb --no-optimize |
  sed -n 's/\x1b\[[0-9;]*m//g; s/^OK: Created molecule ".*" (\([^)]*\))\..*/\1/p')
ostrel-molecule optimize --owner lab --name Board --version "$version" --glb board.glb)sh",
       true},
      {"",
       "The exit status: 0 success, 1 a failed command, whose message is the one `ERROR:` line "
       "that ends standard error, 2 a usage error:"},
      {"",
       R"sh(ostrel-molecule delete --owner lab --name "Old Board" 2>errors.txt
case $? in
  0) echo "deleted" ;;
  1) echo "failed: $(tail -n 1 errors.txt | sed 's/\x1b\[[0-9;]*m//g')" ;;
  2) echo "usage error: $(head -n 1 errors.txt)" ;;
esac)sh",
       true},
      {"",
       "The API token goes with every request but the health probes and the wiki reads. It is "
       "the first one found in: the configuration file (see FILES), `OSTREL_API_TOKEN`, the key "
       "file `/var/run/ostrel/api-key`. The file comes first, so to run one command with another "
       "token while the file holds one, point `XDG_CONFIG_HOME` at a folder without it:"},
      {"", "XDG_CONFIG_HOME=/nonexistent OSTREL_API_TOKEN=other-token ostrel-molecule list", true},
      {"",
       "`OSTREL_HALVANE_URL`, `OSTREL_TAMSEL_URL` and `OSTREL_WIKI_URL` point the program at "
       "other services (see ENVIRONMENT). The project's local stand-in of the platform prints "
       "them, from the project's folder:"},
      {"",
       R"sh(eval "$(/usr/bin/python3 standin/ostrel_standin.py --db "${TMPDIR:-/tmp}/ostrel.sqlite3" --print-env)"
ostrel-molecule health
kill "$OSTREL_STANDIN_PID")sh",
       true},
  };
}

// What the grammar does not say: exit statuses, the environment, the files the program uses,
// scripting, examples and related pages.
std::vector<ManSection> sections() {
  const std::string halvane = OSTREL_DEFAULT_HALVANE_URL;
  const std::string tamsel = OSTREL_DEFAULT_TAMSEL_URL;
  const std::string wiki = OSTREL_DEFAULT_WIKI_URL;
  return {
      {"Exit status",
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
            "Searched for the STEP converters: freecadcmd, python3 with the cadquery or "
            "build123d module, or ostrel-step2glb."},
           {"NO_COLOR",
            "When set and not empty, help and usage errors are printed without colours. It does "
            "not change status lines."},
           {"SSL_CERT_FILE, SSL_CERT_DIR",
            "Ignored: server certificates are checked against the built-in Mozilla roots only."},
           {"http_proxy, https_proxy, ALL_PROXY, no_proxy",
            "Ignored, in upper or lower case: no proxy is used."},
       }},
      {"Files",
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
      {"Scripting", scripting()},
      {"Examples",
       {
           {"", "Check that the services answer (the health probes carry no API token):"},
           {"", "ostrel-molecule health", true},
           {"",
            "Create a molecule from a KiCad board, with the API token in the environment; its 3D "
            "optimisation is queued right after the upload:"},
           {"",
            "export OSTREL_API_TOKEN=your-token\n"
            "ostrel-molecule create --name Board --owner lab --description \"555 blinker\" \\\n"
            "    --glb board.glb --pcb board.kicad_pcb --sch board.kicad_sch",
            true},
           {"", "List the molecules:"},
           {"", "ostrel-molecule list", true},
           {"", "Install the agent skill for a program installed by a package in /usr/bin:"},
           {"", "ostrel-molecule install --bin-dir /usr/bin", true},
       }},
      {"See also",
       {
           {"",
            "`freecadcmd`(1), `python3`(1), `ostrel-step2glb`(1): the STEP converters that "
            "`create --step` uses. The "
            "Ostrel wiki, where published molecules are found: " +
                wiki + "."},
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
  if (argc != 6) {
    std::fputs(
        "usage: gen_docs <release date> <man page> <bash completion> <zsh completion> "
        "<fish completion>\n",
        stderr);
    return 2;
  }
  namespace argparse = ostrel::argparse;
  const argparse::Program program = ostrel::cli::build_grammar();
  const std::string texts[] = {
      argparse::render_man_page(program, {argv[1], description(), sections()}),
      argparse::render_bash_completion(program),
      argparse::render_zsh_completion(program),
      argparse::render_fish_completion(program),
  };
  for (int i = 0; i < 4; ++i) {
    if (const ostrel::Status written = write_file(argv[i + 2], texts[i]); !written) {
      std::fprintf(stderr, "gen_docs: %s\n", written.error().c_str());
      return 1;
    }
  }
  return 0;
}
