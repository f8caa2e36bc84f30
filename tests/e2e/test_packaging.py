"""The manual page, the shell completions, installation and the Debian package.

The generated files are checked against the built program itself: the commands, options, values
and defaults they must name are read from its --help and `help <command>` output.
"""

import os
import re
import shutil
import subprocess

import pytest

from conftest import BINARY

BUILD_DIR = os.path.dirname(os.path.abspath(BINARY))
SHARE = os.path.join(BUILD_DIR, "share")
MAN_PAGE = os.path.join(SHARE, "man", "man1", "ostrel-molecule.1")
BASH_COMPLETION = os.path.join(SHARE, "bash-completion", "completions", "ostrel-molecule")
ZSH_COMPLETION = os.path.join(SHARE, "zsh", "site-functions", "_ostrel-molecule")
FISH_COMPLETION = os.path.join(SHARE, "fish", "vendor_completions.d", "ostrel-molecule.fish")

# Where `cmake --install` puts each file, relative to the prefix.
INSTALLED = {
    "bin/ostrel-molecule",
    "share/man/man1/ostrel-molecule.1",
    "share/bash-completion/completions/ostrel-molecule",
    "share/zsh/vendor-completions/_ostrel-molecule",
    "share/fish/vendor_completions.d/ostrel-molecule.fish",
}


def program(*args):
    return subprocess.run([BINARY, *args], capture_output=True, text=True, check=True).stdout


def section(help_text, heading):
    """The lines of one section ("Commands:", "Options:") of a help text."""
    return help_text.split(f"\n{heading}\n", 1)[1].split("\n\n", 1)[0].splitlines()


def commands():
    return [m.group(1) for line in section(program("--help"), "Commands:") if (m := re.match(r"  (\S+)", line))]


def long_options(command=None):
    text = program("help", command) if command else program("--help")
    return [m.group(1) for line in section(text, "Options:") if (m := re.match(r"  (?:-\w, |    )(--[\w-]+)", line))]


def bracketed(command, label):
    """The values of every "[label: ...]" note in the help of `command`."""
    flat = " ".join(program("help", command).split())
    return [v for note in re.findall(rf"\[{label}: ([^\]]+)\]", flat) for v in note.split(", ")]


# ---------------------------------------------------------------- the manual page


def render_man(*extra):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8", "MANWIDTH": "200", "MANPAGER": "cat"}
    return subprocess.run(["man", *extra, "-l", MAN_PAGE], capture_output=True, text=True, env=env)


@pytest.fixture(scope="module")
def man_text():
    rendered = render_man()
    assert rendered.returncode == 0, rendered.stderr
    return rendered.stdout.replace("\u2212", "-").replace("\u2010", "-")


@pytest.fixture(scope="module")
def command_sections(man_text):
    """The rendered text of each subsection of COMMANDS, by command name."""
    body = man_text.split("\nCOMMANDS\n", 1)[1]
    body = re.split(r"\n(?=\S)", body, maxsplit=1)[0]
    parts = re.split(r"^   (\S+)\n", body, flags=re.M)
    return dict(zip(parts[1::2], parts[2::2]))


@pytest.mark.parametrize(
    "checker",
    [
        ["groff", "-ww", "-man", "-z", "-Tutf8"],
        ["groff", "-ww", "-man", "-z", "-Tascii"],
        ["man", "--warnings", "-l"],
    ],
    ids=lambda c: " ".join(c[:2] + c[-1:]),
)
def test_man_page_formats_without_warnings(checker):
    if checker[0] == "man":
        result = render_man("--warnings")
    else:
        result = subprocess.run([*checker, MAN_PAGE], capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, "")


def test_name_line_is_what_whatis_and_apropos_index():
    about = program("--help").splitlines()[0]
    result = subprocess.run(["lexgrog", MAN_PAGE], capture_output=True, text=True)
    prefix = f'{MAN_PAGE}: "ostrel-molecule - '
    assert result.stdout.startswith(prefix), result.stdout
    indexed = result.stdout[len(prefix) :].rstrip().rstrip('"')
    assert re.findall(r"\w+", indexed) == re.findall(r"\w+", about)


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


# ---------------------------------------------------------------- completions


def bash_complete(*words, cwd=None):
    """COMPREPLY of the bash completion for the command line `ostrel-molecule words...`, with
    the cursor at the end of the last word."""
    script = """
        source "$1"
        function=$(complete -p ostrel-molecule | sed -n 's/.*-F \\([^ ]*\\) .*/\\1/p')
        COMP_WORDS=(ostrel-molecule "${@:2}")
        COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
        "$function"
        (( ${#COMPREPLY[@]} == 0 )) || printf '%s\\n' "${COMPREPLY[@]}"
    """
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8"}
    result = subprocess.run(
        ["bash", "--norc", "--noprofile", "-c", script, "bash", BASH_COMPLETION, *words],
        capture_output=True, text=True, env=env, cwd=cwd,
    )
    assert (result.returncode, result.stderr) == (0, "")
    return result.stdout.splitlines()


@pytest.mark.parametrize(
    "words, expected",
    [
        (["opt"], ["optimize", "optimize-fusion"]),
        (["-"], ["--help", "--version"]),
        (["create", "--so"], ["--source"]),
        (["create", "--source", ""], ["kicad", "fusion", "easyeda"]),
        (["create", "--source", "f"], ["fusion"]),
        (["create", "--name", ""], []),
        (["create", "--no-optimize", "--s"], ["--source", "--sch", "--sch-eagle", "--silk-top", "--silk-bottom", "--step"]),
        (["optimize", "--glb", ""], []),
        (["list", "--"], ["--help"]),
        (["help", "op"], ["optimize", "optimize-fusion"]),
        (["bogus", "--"], []),
    ],
)
def test_bash_completes(words, expected):
    assert bash_complete(*words) == expected


def test_bash_completes_every_command_first():
    assert set(bash_complete("")) == set(commands()) | {"--help", "--version"}


def test_bash_completes_each_commands_long_options():
    for command in commands():
        if command != "help":
            assert set(bash_complete(command, "--")) == set(long_options(command)), command


def test_bash_completes_choice_values_as_the_program_lists_them():
    assert bash_complete("create", "--source", "") == bracketed("create", "possible values")


def test_bash_completes_file_names_after_path_options(tmp_path):
    for name in ["board.glb", "my board.kicad_pcb"]:
        (tmp_path / name).write_text("")
    (tmp_path / "sub").mkdir()
    assert sorted(bash_complete("create", "--glb", "", cwd=tmp_path)) == ["board.glb", "my board.kicad_pcb", "sub"]
    assert bash_complete("create", "--extra", "my", cwd=tmp_path) == ["my board.kicad_pcb"]
    assert bash_complete("install", "--bin-dir", "s", cwd=tmp_path) == ["sub"]


@pytest.mark.parametrize("shell, script", [("zsh", ZSH_COMPLETION), ("fish", FISH_COMPLETION)])
def test_other_shells_parse_their_script(shell, script):
    if shutil.which(shell) is None:
        pytest.skip(f"{shell} is not installed")
    result = subprocess.run([shell, "-n", script], capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, "")


# ---------------------------------------------------------------- installation and package


def installed_files(root):
    return {str(p.relative_to(root)) for p in root.rglob("*") if p.is_file()}


def test_cmake_install_places_the_program_and_its_documents(tmp_path):
    result = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", str(tmp_path)], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert installed_files(tmp_path) == INSTALLED
    assert (tmp_path / "share/man/man1/ostrel-molecule.1").read_bytes() == open(MAN_PAGE, "rb").read()
    installed = subprocess.run([tmp_path / "bin/ostrel-molecule", "--version"], capture_output=True, text=True)
    assert installed.stdout == program("--version")


def test_debian_package(tmp_path):
    assert shutil.which("dpkg-shlibdeps"), "dpkg-shlibdeps is missing; scripts/install-deps installs it (dpkg-dev)"
    out = tmp_path / "out"
    result = subprocess.run(
        ["cpack", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", str(out)],
        capture_output=True, text=True, cwd=tmp_path,
    )
    assert result.returncode == 0, result.stdout + result.stderr

    version = program("--version").split()[1]
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True, check=True).stdout.strip()
    deb = out / f"ostrel-molecule_{version}_{arch}.deb"
    assert deb.is_file(), sorted(p.name for p in out.iterdir())

    fields = {}
    for name in ["Package", "Version", "Section", "Depends"]:
        fields[name] = subprocess.run(["dpkg-deb", "-f", deb, name], capture_output=True, text=True, check=True).stdout.strip()
    assert (fields["Package"], fields["Version"], fields["Section"]) == ("ostrel-molecule", version, "utils")
    depends = {re.split(r"[ (]", d.strip(), maxsplit=1)[0] for d in fields["Depends"].split(",")}
    assert {"libc6", "libcurl4", "libidn2-0"} <= depends, fields["Depends"]

    root = tmp_path / "root"
    subprocess.run(["dpkg-deb", "-x", deb, root], check=True)
    assert installed_files(root) == {"usr/" + path for path in INSTALLED}
    unpacked = subprocess.run([root / "usr/bin/ostrel-molecule", "--version"], capture_output=True, text=True)
    assert (unpacked.returncode, unpacked.stdout) == (0, f"ostrel-molecule {version}\n")
