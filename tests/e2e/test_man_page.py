"""The manual page of the build: clean for the man page checkers, complete against the program.

The commands, options, values and defaults it must name are read from the built program's --help
and `help <command>` output; its examples and completion from their files of docs/; its date from
the changelog.
"""

import gzip
import os
import re
import shutil
import subprocess

import pytest

from conftest import BINARY, BUILD_DIR, PROJECT_ROOT
from program_help import bracketed, commands, long_options, program
from test_readme_recipes import recipes

MAN_PAGE = os.path.join(BUILD_DIR, "share", "man", "man1", "ostrel-molecule.1")
SOURCE_DIR = PROJECT_ROOT


def render_man(*extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "MANWIDTH": "200", "MANPAGER": "cat"}
    return subprocess.run(["man", *extra, "-l", MAN_PAGE], capture_output=True, text=True, env=env)


@pytest.fixture(scope="module")
def man_text():
    rendered = render_man()
    assert rendered.returncode == 0, rendered.stderr
    return rendered.stdout.replace("\u2212", "-").replace("\u2010", "-")


def man_section(man_text, title):
    """The rendered text of one section, its lines unindented and joined by single spaces."""
    body = man_text.split(f"\n{title}\n", 1)[1]
    body = re.split(r"\n(?=\S)", body, maxsplit=1)[0]
    return " ".join(body.split())


@pytest.fixture(scope="module")
def command_sections(man_text):
    """The rendered text of each subsection of COMMANDS, by command name."""
    body = man_text.split("\nCOMMANDS\n", 1)[1]
    body = re.split(r"\n(?=\S)", body, maxsplit=1)[0]
    parts = re.split(r"^   (\S+)\n", body, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


# ---------------------------------------------------------------- the checkers


# Every groff warning but "break": groff 1.23 notes with it each filled line that long words
# (paths) leave unjustified, which is spacing, not a fault of the page.
@pytest.mark.parametrize(
    "checker",
    [
        ["mandoc", "-Tlint"],
        ["groff", "-ww", "-Wbreak", "-man", "-z", "-Tutf8"],
        ["groff", "-ww", "-Wbreak", "-man", "-z", "-Tascii"],
        ["man", "--warnings", "-l"],
    ],
    ids=lambda c: " ".join(c[:2] + c[-1:]),
)
def test_man_page_formats_without_warnings(checker):
    assert shutil.which(checker[0]), f"{checker[0]} is missing; scripts/install-deps installs it"
    if checker[0] == "man":
        result = render_man("--warnings")
    else:
        result = subprocess.run([*checker, MAN_PAGE], capture_output=True, text=True)
    assert (result.returncode, result.stdout if checker[0] == "mandoc" else "", result.stderr) == (0, "", "")


def test_name_line_is_what_whatis_and_apropos_index():
    about = program("--help").splitlines()[0]
    result = subprocess.run(["lexgrog", MAN_PAGE], capture_output=True, text=True)
    prefix = f'{MAN_PAGE}: "ostrel-molecule - '
    assert result.stdout.startswith(prefix), result.stdout
    indexed = result.stdout[len(prefix) :].rstrip().rstrip('"')
    assert re.findall(r"\w+", indexed) == re.findall(r"\w+", about)


def test_date_is_the_release_date_of_the_version_in_the_changelog():
    changelog = subprocess.run(["dpkg-parsechangelog", "-l", os.path.join(SOURCE_DIR, "CHANGELOG"), "-S", "Timestamp"],
                               capture_output=True, text=True, check=True).stdout
    released = subprocess.run(["date", "-u", "-d", "@" + changelog.strip(), "+%Y-%m-%d"],
                              capture_output=True, text=True, check=True).stdout.strip()
    title = open(MAN_PAGE).readline()
    version = program("--version").strip()
    assert title == f'.TH "OSTREL\\-MOLECULE" 1 "{released}" "{version.replace("-", chr(92) + "-")}" "User Commands"\n'


def test_compressed_page_is_the_page_compressed_reproducibly():
    with open(MAN_PAGE + ".gz", "rb") as f:
        compressed = f.read()
    assert gzip.decompress(compressed) == open(MAN_PAGE, "rb").read()
    # gzip -n: no file name (flag bit 3) and no time stamp; -9: the "slowest" extra flag.
    assert compressed[3] & 0x08 == 0
    assert compressed[4:8] == b"\0\0\0\0"
    assert compressed[8] == 2


# ---------------------------------------------------------------- what the page says


def test_every_command_has_its_section(command_sections):
    assert list(command_sections) == commands()


def test_every_command_option_is_described_under_its_command(command_sections):
    for command in commands():
        if command == "help":
            continue
        options = [o for o in long_options(command) if o != "--help"]
        for option in options:
            assert re.search(rf"^ +{option}\b", command_sections[command], re.M), (command, option)


def test_possible_values_and_defaults_are_described_under_their_command(command_sections):
    seen = 0
    for command in commands():
        if command == "help":
            continue
        for value in bracketed(command, "possible values") + bracketed(command, "default"):
            seen += 1
            assert value in command_sections[command], (command, value)
    assert seen, "the program's help shows at least one possible value or default"


def test_program_options_are_described(man_text):
    options = man_text.split("\nOPTIONS\n", 1)[1].split("\nCOMMANDS\n", 1)[0]
    for option in long_options():
        assert re.search(rf"^ +(-\w, )?{option}\b", options, re.M), option


def test_inline_code_is_set_in_bold_not_in_backticks():
    page = open(MAN_PAGE).read()
    assert "`" not in page and "\\(ga" not in page
    assert "the KiCad \\fB\\-\\-glb\\fR path" in page


@pytest.mark.parametrize(
    "words",
    [
        # what the program does, and where its output goes
        "molecules: named, versioned objects",
        "Results go to standard output: lines tagged OK: and the molecules that list prints.",
        "Diagnostics go to standard error: lines tagged ERROR:, WARN: and Hint:",
        # how create finds the source type
        "kicad when --glb, --pcb or --sch is given",
        "else fusion for --usdz, --f3d, --brd or --silk-top, else easyeda for --obj",
        # what list prints
        "list prints the line OK: N molecule(s)",
        "is a failure that says what came, never an empty list",
        # install copies the running program; a packaged one is installed with --bin-dir /usr/bin
        "copies the running program",
        "run ostrel-molecule install --bin-dir /usr/bin: it writes the skill and leaves the package's binary as it is",
        # certificates and proxies
        "the proxy environment variables are ignored",
        "the certificate environment variables and locally added roots are ignored",
    ],
)
def test_description_says(man_text, words):
    assert words in man_section(man_text, "DESCRIPTION")


def test_environment_names_the_ignored_variables(man_text):
    environment = man_section(man_text, "ENVIRONMENT")
    for variable in ["SSL_CERT_FILE", "SSL_CERT_DIR", "http_proxy", "https_proxy", "ALL_PROXY", "no_proxy"]:
        assert re.search(rf"\b{variable}\b[^.]*Ignored", environment), variable


def test_no_color_and_a_failure_s_message_are_described(man_text):
    assert "no colour codes are written: the OK:, ERROR: and Hint: tags of the status lines stay, plain" in \
        " ".join(man_section(man_text, "ENVIRONMENT").split())
    exit_status = " ".join(man_section(man_text, "EXIT STATUS").split())
    assert 'Its message starts at the last "ERROR:" tag on standard error and runs to the end' in exit_status
    assert "Exactly one" not in exit_status


def test_completion_says_how_root_s_bash_loads_it(man_text):
    completion = open(os.path.join(SOURCE_DIR, "docs", "completion.md")).read()
    line = ". /usr/share/bash-completion/bash_completion"
    assert f"```sh\n{line}\n```" in completion
    assert line in man_section(man_text, "COMPLETION")


def test_examples_are_those_of_their_file(man_text):
    examples_file = open(os.path.join(SOURCE_DIR, "docs", "examples.md")).read()
    blocks = "".join(re.findall(r"```sh\n(.*?)```", examples_file, re.S))
    commands = [" ".join(c.split()) for c in blocks.replace("\\\n", " ").splitlines() if c.startswith("ostrel-molecule")]
    assert len(commands) == 4, blocks
    examples = " ".join(word for word in man_section(man_text, "EXAMPLES").split() if word != "\\")
    for command in commands:
        assert command in examples


def test_scripting_has_the_readme_recipes(man_text):
    scripting = man_text.split("\nSCRIPTING\n", 1)[1].split("\nEXAMPLES\n", 1)[0]
    for recipe in recipes():
        lines = recipe.rstrip("\n").split("\n")
        first = re.search(rf"^( +){re.escape(lines[0])}$", scripting, re.M)
        assert first, lines[0]
        assert "\n".join(first.group(1) + line for line in lines) in scripting, recipe


def test_health_example_sets_no_token(man_text):
    examples = man_text.split("\nEXAMPLES\n", 1)[1]
    before_health = examples.split("ostrel-molecule health", 1)[0]
    assert "OSTREL_API_TOKEN" not in before_health, "the health probes carry no token"


def test_see_also(man_text):
    assert "freecadcmd(1), python3(1), ostrel-step2glb(1)" in man_section(man_text, "SEE ALSO")
