// Writes the manual page and the bash, zsh and fish completion scripts of ostrel-molecule. The
// page's NAME, SYNOPSIS, OPTIONS and COMMANDS, and the completions, come from the grammar the
// program parses its command line with; the rest of the page from Markdown files, one a section
// (docs/): the first is the DESCRIPTION after the grammar's about line, the others are the
// sections after COMMANDS, in order. The release date (of the version, from the changelog)
// dates the page.
//
//   gen_docs <release date> <man page> <bash completion> <zsh completion> <fish completion>
//            <description.md> [<section.md>...]
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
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

// Far more than any section needs; a larger file is a mistake.
constexpr std::size_t kMaxFragmentSize = std::size_t{1} << 20;

ostrel::Result<ManSection> read_section(const char* path) {
  ostrel::Result<std::string> text = ostrel::read_regular_file(path, kMaxFragmentSize);
  if (!text) return ostrel::fail(std::string(path) + ": " + text.error());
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

ostrel::Status write_file(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (out) out.close();
  if (!out) return ostrel::fail(std::string(path) + ": " + ostrel::os_error_text(errno));
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fputs(
        "usage: gen_docs <release date> <man page> <bash completion> <zsh completion> "
        "<fish completion> <description.md> [<section.md>...]\n",
        stderr);
    return 2;
  }
  namespace argparse = ostrel::argparse;
  const ostrel::Result<argparse::ManPage> page = read_page(argv[1], argc - 6, argv + 6);
  if (!page) {
    std::fprintf(stderr, "gen_docs: %s\n", page.error().c_str());
    return 1;
  }
  const argparse::Program grammar = ostrel::program::build_grammar();
  const std::string texts[] = {
      argparse::render_man_page(grammar, *page),
      argparse::render_bash_completion(grammar),
      argparse::render_zsh_completion(grammar),
      argparse::render_fish_completion(grammar),
  };
  for (int i = 0; i < 4; ++i) {
    if (const ostrel::Status written = write_file(argv[i + 2], texts[i]); !written) {
      std::fprintf(stderr, "gen_docs: %s\n", written.error().c_str());
      return 1;
    }
  }
  return 0;
}
