"""The documentation is written once: each Markdown file of docs/ is one section of the built
manual page, word for word, and is linked from the README, which copies none of it; the end of
--help is docs/help-footer.txt."""

import re
import subprocess
from pathlib import Path

import pytest

from conftest import BINARY, PROJECT_ROOT
from test_man_page import man_section, render_man

DOCS = Path(PROJECT_ROOT) / "docs"
README = Path(PROJECT_ROOT) / "README.md"
# The sections of the page that the grammar writes; every other one is a file of docs/.
GRAMMAR_SECTIONS = ["NAME", "SYNOPSIS", "OPTIONS", "COMMANDS"]
# A run of this many words found in both a file of docs/ and the README is a copy.
COPY_WORDS = 10


def default_urls():
    """The @NAME@ placeholders of docs/ and their values, from cmake/DefaultUrls.cmake."""
    text = (Path(PROJECT_ROOT) / "cmake" / "DefaultUrls.cmake").read_text()
    return {f"@{name}@": value for name, value in re.findall(r'^set\((\w+) "([^"]*)"\)', text, re.M)}


def fragments():
    return sorted(DOCS.glob("*.md"))


def read_fragment(path):
    """The title of a docs/ file and its blocks as (kind, term, text): "p" a paragraph, "item" a
    `- **term**: text` item, "example" a fenced block's lines."""
    text = path.read_text(encoding="utf-8")
    for placeholder, value in default_urls().items():
        text = text.replace(placeholder, value)
    lines = text.split("\n")
    assert lines[0].startswith("# "), path
    blocks, i = [], 1
    while i < len(lines):
        if not lines[i]:
            i += 1
        elif lines[i].startswith("```"):
            end = lines.index("```", i + 1)
            blocks.append(("example", "", "\n".join(lines[i + 1:end])))
            i = end + 1
        else:
            end = i + 1
            while end < len(lines) and lines[end] and not lines[end].startswith(("- **", "```")):
                end += 1
            joined = " ".join(line.strip() for line in lines[i:end])
            item = re.fullmatch(r"- \*\*(.+?)\*\*: (.*)", joined)
            blocks.append(("item", item[1], item[2]) if item else ("p", "", joined))
            i = end
    return lines[0][2:], blocks


def shown(text):
    """Markdown text as the manual shows it: links as their words, code without backticks."""
    text = re.sub(r"\[([^\]]*)\]\([^)\s]*\)", r"\1", text)
    return " ".join(text.replace("`", "").split())


@pytest.fixture(scope="module")
def man_text():
    rendered = render_man()
    assert rendered.returncode == 0, rendered.stderr
    return rendered.stdout.replace("\u2212", "-").replace("\u2010", "-")


def test_the_page_s_sections_are_the_grammar_s_and_one_for_each_file_of_docs(man_text):
    headings = re.findall(r"^(\S.*)$", man_text, re.M)[1:-1]  # the header and footer lines aside
    titles = [read_fragment(path)[0].upper() for path in fragments()]
    assert sorted(headings) == sorted(GRAMMAR_SECTIONS + titles)


@pytest.mark.parametrize("path", fragments(), ids=lambda p: p.name)
def test_every_file_of_docs_is_its_section_of_the_page_word_for_word(man_text, path):
    title, blocks = read_fragment(path)
    section = man_section(man_text, title.upper())
    raw = man_text.split(f"\n{title.upper()}\n", 1)[1]
    for kind, term, text in blocks:
        if kind == "example":
            for line in text.split("\n"):
                assert re.search(rf"^ +{re.escape(line)}$", raw, re.M) or not line.strip(), line
        else:
            assert shown(f"{term} {text}".strip()) in section, (term, text)


def test_every_file_of_docs_is_linked_from_the_readme():
    readme = README.read_text(encoding="utf-8")
    for path in sorted(DOCS.iterdir()):
        assert f"](docs/{path.name})" in readme, path.name


def test_the_readme_copies_no_text_of_docs():
    def runs(text):
        words = shown(text).lower().split()
        return {" ".join(words[i:i + COPY_WORDS]) for i in range(len(words) - COPY_WORDS + 1)}

    readme = runs(README.read_text(encoding="utf-8"))
    for path in sorted(DOCS.iterdir()):
        copied = runs(path.read_text(encoding="utf-8")) & readme
        assert not copied, (path.name, sorted(copied))


def test_the_help_ends_with_the_footer_file():
    help_text = subprocess.run([BINARY, "--help"], capture_output=True, text=True, check=True).stdout
    footer = (DOCS / "help-footer.txt").read_text(encoding="utf-8")
    assert help_text.endswith("\n\n" + footer)
