// Writes the manual page and the bash, zsh and fish completion scripts of ostrel-molecule. The
// page's NAME, SYNOPSIS, OPTIONS and COMMANDS come from the grammar the program parses its
// command line with; the rest of the page from Markdown files, one a section (docs/): the first
// is the DESCRIPTION after the grammar's about line, the others are the sections after
// COMMANDS, in order. The release date (of the version, from the changelog) dates the page.
// Each completion script is its template (docs/completion.*.in) filled from the grammar.
//
//   gen_docs <release date> <man page> <bash template> <bash completion> <zsh template>
//            <zsh completion> <fish template> <fish completion> <description.md> [<section.md>...]
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "argparse/completions.hpp"
#include "argparse/man_markdown.hpp"
#include "argparse/man_page.hpp"
#include "program/grammar.hpp"
#include "util/file.hpp"
#include "util/result.hpp"

namespace {

using ostrel::argparse::ManSection;

// Far more than any section or template needs; a larger file is a mistake.
constexpr std::size_t kMaxFragmentSize = std::size_t{1} << 20;

ostrel::Result<std::string> read_fragment(const char* path) {
  ostrel::Result<std::string> text = ostrel::read_regular_file(path, kMaxFragmentSize);
  if (!text) return ostrel::fail(std::string(path) + ": " + text.error());
  return text;
}

ostrel::Result<ManSection> read_section(const char* path) {
  ostrel::Result<std::string> text = read_fragment(path);
  if (!text) return ostrel::fail(text.error());
  ostrel::Result<ManSection> section = ostrel::argparse::read_man_section(*text);
  if (!section) return ostrel::fail(std::string(path) + ": " + section.error());
  return section;
}

// The page beyond the grammar: the description's blocks and the sections that follow COMMANDS.
ostrel::Result<ostrel::argparse::ManPage> read_page(const char* date, int count, char** fragments) {
  ostrel::argparse::ManPage page{date, {}, {}};
  for (int i = 0; i < count; ++i) {
    ostrel::Result<ManSection> section = read_section(fragments[i]);
    if (!section) return ostrel::fail(section.error());
    if (i > 0) {
      page.sections.push_back(std::move(*section));
    } else if (section->title == "Description") {
      page.description = std::move(section->blocks);
    } else {
      return ostrel::fail(std::string(fragments[i]) + ": the first section is the Description");
    }
  }
  return page;
}

// One of the completion renderers of argparse/completions.hpp.
using Render = ostrel::Result<std::string> (*)(const ostrel::argparse::Program&, std::string_view);

// A completion script rendered by `render` from the template at `template_path`.
ostrel::Result<std::string> render_completion(Render render,
                                              const ostrel::argparse::Program& grammar,
                                              const char* template_path) {
  ostrel::Result<std::string> script = read_fragment(template_path);
  if (!script) return ostrel::fail(script.error());
  ostrel::Result<std::string> rendered = render(grammar, *script);
  if (!rendered) return ostrel::fail(std::string(template_path) + ": " + rendered.error());
  return rendered;
}

ostrel::Status write_file(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (out) out.close();
  if (!out) return ostrel::fail(std::string(path) + ": " + ostrel::os_error_text(errno));
  return {};
}

// What gen_docs writes, from its command line: the page, then each completion.
ostrel::Status render_all(char** argv, int section_count) {
  namespace argparse = ostrel::argparse;
  const ostrel::Result<argparse::ManPage> page = read_page(argv[1], section_count, argv + 9);
  if (!page) return ostrel::fail(page.error());
  const argparse::Program grammar = ostrel::program::build_grammar();
  if (const ostrel::Status written = write_file(argv[2], argparse::render_man_page(grammar, *page));
      !written) {
    return written;
  }
  const Render renderers[] = {argparse::render_bash_completion, argparse::render_zsh_completion,
                              argparse::render_fish_completion};
  for (int i = 0; i < 3; ++i) {
    const ostrel::Result<std::string> script =
        render_completion(renderers[i], grammar, argv[3 + 2 * i]);
    if (!script) return ostrel::fail(script.error());
    if (const ostrel::Status written = write_file(argv[4 + 2 * i], *script); !written) {
      return written;
    }
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 10) {
    std::fputs(
        "usage: gen_docs <release date> <man page> <bash template> <bash completion> "
        "<zsh template> <zsh completion> <fish template> <fish completion> <description.md> "
        "[<section.md>...]\n",
        stderr);
    return 2;
  }
  if (const ostrel::Status rendered = render_all(argv, argc - 9); !rendered) {
    std::fprintf(stderr, "gen_docs: %s\n", rendered.error().c_str());
    return 1;
  }
  return 0;
}
