"""`install`: the agent skill document under the home directory, then the binary in a bin dir.

The tests run as root, so a path is made unusable by putting a regular file in it, never by
permissions. Every run names a temporary --bin-dir: the default one is the real /usr/local/bin.
"""

import os
import re
import shutil
import stat
import subprocess

import pytest

from conftest import BINARY, ERROR, OK

SKILL_PATH = ".claude/skills/ostrel-molecule/SKILL.md"

FRONT_MATTER = [
    "---",
    "name: ostrel-molecule",
    "description: >",
    "  Use when the user wants to create a molecule, import KiCad/Fusion 360/EasyEDA files",
    "  into the Ostrel molecule system, upload a molecule, optimize a molecule's 3D model,",
    "  list molecules, or delete a molecule. Trigger words: create molecule, import molecule,",
    "  upload molecule, molecule from kicad, molecule from fusion, import kicad files,",
    "  upload fusion files, list molecules, delete molecule, optimize molecule, usdz to glb,",
    "  kicad to molecule, fusion to molecule, import molecule from wiki, pull wiki",
    "  molecule into halvane, import published molecule.",
    "---",
]

COMMANDS = ["health", "create", "optimize", "optimize-fusion", "list", "delete", "install"]

TROUBLESHOOTING = [
    "`ERROR: Failed to create molecule: Access Key Id does not exist`",
    "`ERROR: Cannot reach Halvane API`",
    "Optimization queued but molecule doesn't update",
]

HEADINGS = [
    (1, "Ostrel Molecule CLI"),
    (2, "Quick Start"),
    (2, "Import a published wiki molecule (new in 1.1.0)"),
    (2, "Commands"),
    *[(3, f"`ostrel-molecule {c}`") for c in COMMANDS],
    (2, "Source Types & Required Files"),
    (2, "Environment Variables"),
    (2, "Troubleshooting"),
    *[(3, t) for t in TROUBLESHOOTING],
]

# The flag table of each command section, in order, with each flag's Required cell; sections
# without one document no flags.
FLAG_TABLES = {
    "health": [],
    "create": [
        ("--source", "no"), ("--name", "yes"), ("--owner", "yes"), ("--glb", "KiCad"),
        ("--pcb", "KiCad"), ("--sch", "KiCad"), ("--pro", "no"), ("--usdz", "Fusion"),
        ("--f3d", "no"), ("--brd", "no"), ("--sch-eagle", "no"), ("--silk-top", "Fusion"),
        ("--silk-bottom", "no"), ("--obj", "EasyEDA"), ("--extra", "no"), ("--no-optimize", "no"),
    ],
    "optimize": [("--owner", "yes"), ("--name", "yes"), ("--version", "yes"), ("--glb", "yes")],
    "optimize-fusion": [
        ("--owner", "yes"), ("--name", "yes"), ("--version", "yes"), ("--usdz", "no"),
        ("--f3d", "no"), ("--brd", "no"), ("--silk-top", "yes"),
    ],
    "list": [],
    "delete": [("--owner", "yes"), ("--name", "yes")],
    "install": [],
}


def ok(message):
    return OK + os.fsencode(message) + b"\n"


def install(run, bin_dir, **kwargs):
    return run("install", "--bin-dir", bin_dir, **kwargs)


def binary_bytes():
    with open(BINARY, "rb") as f:
        return f.read()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(path):
    st = os.lstat(path)
    return st.st_ino, st.st_mtime_ns, read(path)


# --- the document ------------------------------------------------------------------------------


@pytest.fixture
def document(run, home, tmp_path):
    r = install(run, str(tmp_path / "bin"))
    assert r.returncode == 0, r.stderr
    return read(home / SKILL_PATH)


def outline(text):
    """(index, level, title) of each heading and the indexes of the rules, outside code blocks."""
    lines = text.split("\n")
    headings, rules, fenced = [], [], False
    for i, line in enumerate(lines):
        if line.startswith("```"):
            fenced = not fenced
        elif fenced or i < len(FRONT_MATTER):
            continue
        elif m := re.match(r"(#+) (.*)", line):
            headings.append((i, len(m.group(1)), m.group(2)))
        elif line == "---":
            rules.append(i)
    assert not fenced, "a code block is left open"
    return lines, headings, rules


def command_sections(text):
    """Command name -> the lines of its section."""
    lines, headings, _ = outline(text)
    sections = {}
    for n, (i, level, title) in enumerate(headings):
        if m := re.fullmatch(r"`ostrel-molecule ([a-z-]+)`", title):
            end = headings[n + 1][0] if n + 1 < len(headings) else len(lines)
            sections[m.group(1)] = lines[i + 1 : end]
    return sections


def code_lines(text):
    lines, inside = [], False
    for line in text.split("\n"):
        if line.startswith("```"):
            inside = not inside
        elif inside:
            lines.append(line)
    return lines


def test_document_is_utf8_with_unix_line_breaks_and_the_fixed_front_matter(document):
    text = document.decode("utf-8")
    assert b"\r" not in document and b"\x1b" not in document
    assert document.endswith(b"\n") and not document.endswith(b"\n\n")
    lines = text.split("\n")
    assert lines[: len(FRONT_MATTER)] == FRONT_MATTER
    assert lines[len(FRONT_MATTER)] == ""
    assert lines[len(FRONT_MATTER) + 1] == "# Ostrel Molecule CLI"


def test_document_sections_rules_and_spacing(document):
    lines, headings, rules = outline(document.decode())
    assert [(level, title) for _, level, title in headings] == HEADINGS
    for i, _, title in headings:
        assert lines[i - 1] == "", title
        if title in TROUBLESHOOTING:
            assert lines[i + 1].strip() and not lines[i + 1].startswith("#"), title
        else:
            assert lines[i + 1] == "", title
    # A rule, with blank lines around it, between consecutive command sections and nowhere else.
    command_starts = [i for i, _, title in headings if title.startswith("`ostrel-molecule ")]
    assert rules == [i - 2 for i in command_starts[1:]]
    for i in rules:
        assert lines[i - 1] == lines[i + 1] == ""


def accepted_flags(run, command):
    """The long options the program's help lists for the command."""
    help_text = run(command, "--help").stdout.decode()
    return set(re.findall(r"^ +(?:-\w, )?(--[a-z0-9-]+) ", help_text, re.M))


def test_flag_tables_list_the_flags_in_order_and_the_command_takes_each(run, document):
    sections = command_sections(document.decode())
    assert list(sections) == COMMANDS
    for command, flags in FLAG_TABLES.items():
        rows = re.findall(r"^\| `(--[a-z0-9-]+)` \| ([^|]*) \|", "\n".join(sections[command]), re.M)
        assert rows == flags, command
        if flags:
            assert "| Flag | Required | Description |" in sections[command], command
        assert {flag for flag, _ in flags} <= accepted_flags(run, command), command


def example_commands(text):
    """The command lines of the code blocks, each joined with its continuation lines."""
    commands = []
    for line in code_lines(text):
        if line.startswith("    ") and commands and commands[-1].endswith(" \\"):
            commands[-1] = commands[-1][:-2] + " " + line.strip()
        elif line and not line.startswith("# "):
            commands.append(line)
    return commands


def test_examples_run_the_program_by_its_name_with_options_it_accepts(run, document):
    text = document.decode()
    assert "--description" not in text and "--step" not in text
    commands = example_commands(text)
    assert commands
    for command in commands:
        assert command.startswith("ostrel-molecule ") and not command.endswith("\\"), command
        accepted = accepted_flags(run, command.split()[1])
        for flag in re.findall(r"--[a-z0-9-]+", command):
            assert flag in accepted, (flag, command)


def test_install_example_shows_what_install_prints(document):
    sections = command_sections(document.decode())
    results = [line for line in sections["install"] if line.startswith("# ")]
    assert len(results) == 2
    assert re.fullmatch(r"# OK: Installed skill to /\S+/" + re.escape(SKILL_PATH), results[0])
    assert results[1] == "# OK: Binary already at /usr/local/bin/ostrel-molecule"


# --- installing --------------------------------------------------------------------------------


@pytest.mark.parametrize("umask", [0o022, 0o077], ids=["umask-022", "umask-077"])
def test_installs_the_skill_then_copies_the_binary_with_mode_755(run, home, tmp_path, umask):
    bin_dir = tmp_path / "opt" / "tools" / "bin"
    old = os.umask(umask)
    try:
        r = install(run, str(bin_dir))
    finally:
        os.umask(old)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout == ok(f"Installed skill to {home}/{SKILL_PATH}") + ok(
        f"Binary installed to {bin_dir}/ostrel-molecule"
    )
    target = bin_dir / "ostrel-molecule"
    assert read(target) == binary_bytes()
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o755
    assert os.listdir(bin_dir) == ["ostrel-molecule"], "no temporary file is left behind"
    assert read(home / SKILL_PATH).startswith(b"---\nname: ostrel-molecule\n")


def test_replaces_an_older_binary_at_the_target_even_while_it_runs(run, tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    target = bin_dir / "ostrel-molecule"
    shutil.copy(shutil.which("sleep"), target)
    os.chmod(target, 0o700)
    # Writing into the file of a running program fails with "Text file busy".
    running = subprocess.Popen([str(target), "60"])
    try:
        r = install(run, str(bin_dir))
    finally:
        running.kill()
        running.wait()
    assert (r.returncode, r.stderr) == (0, b""), r.stderr
    assert r.stdout.endswith(ok(f"Binary installed to {target}"))
    assert read(target) == binary_bytes()
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o755
    assert os.listdir(bin_dir) == ["ostrel-molecule"]


@pytest.fixture
def copies(tmp_path):
    """Two copies of the binary, reachable in several ways: "inside" is bin/ostrel-molecule (and
    linked-bin is a symlink to bin); "elsewhere" is real/ostrel-molecule, which
    via-symlink/ostrel-molecule is a symlink to and via-hardlink/ostrel-molecule a hard link of."""
    inside = tmp_path / "bin" / "ostrel-molecule"
    elsewhere = tmp_path / "real" / "ostrel-molecule"
    for copy in (inside, elsewhere):
        copy.parent.mkdir()
        shutil.copy(BINARY, copy)
    os.symlink(inside.parent, tmp_path / "linked-bin")
    (tmp_path / "via-symlink").mkdir()
    os.symlink(elsewhere, tmp_path / "via-symlink" / "ostrel-molecule")
    (tmp_path / "via-hardlink").mkdir()
    os.link(elsewhere, tmp_path / "via-hardlink" / "ostrel-molecule")
    return {"inside": inside, "elsewhere": elsewhere}


# name -> (the copy that runs, --bin-dir, the target as printed); "{t}" is the temporary
# directory, which is also the working directory.
SAME_FILE_CASES = {
    "copy in the bin dir": ("inside", "{t}/bin", "{t}/bin/ostrel-molecule"),
    "trailing separator": ("inside", "{t}/bin/", "{t}/bin/ostrel-molecule"),
    "dot components": ("inside", "{t}/./bin/.", "{t}/./bin/./ostrel-molecule"),
    "repeated separators": ("inside", "{t}//bin//", "{t}//bin//ostrel-molecule"),
    "relative bin dir": ("inside", "bin", "bin/ostrel-molecule"),
    "symlinked bin dir": ("inside", "{t}/linked-bin", "{t}/linked-bin/ostrel-molecule"),
    "symlink at the target": ("elsewhere", "{t}/via-symlink", "{t}/via-symlink/ostrel-molecule"),
    "hard link at the target": (
        "elsewhere", "{t}/via-hardlink", "{t}/via-hardlink/ostrel-molecule"
    ),
}


@pytest.mark.parametrize("case", SAME_FILE_CASES)
def test_running_the_binary_at_the_target_leaves_it_alone(run, home, tmp_path, copies, case):
    copy, bin_dir, target = SAME_FILE_CASES[case]
    bin_dir, target = bin_dir.format(t=tmp_path), target.format(t=tmp_path)
    target_path = tmp_path / target
    directory = os.listdir(target_path.parent)
    before = snapshot(target_path)
    r = install(run, bin_dir, binary=str(copies[copy]))
    assert (r.returncode, r.stderr) == (0, b""), r.stderr
    assert r.stdout == ok(f"Installed skill to {home}/{SKILL_PATH}") + ok(
        f"Binary already at {target}"
    )
    assert snapshot(target_path) == before
    assert os.listdir(target_path.parent) == directory


@pytest.mark.parametrize(
    "layout, bin_dir, message",
    [
        ("file", "file/bin", "mkdir {bin}: Not a directory"),
        ("file", "file", "mkdir {bin}: Not a directory"),
        ("dir-at-target", "bin", "copy to {bin}/ostrel-molecule: Is a directory"),
    ],
    ids=["bin-dir-under-a-file", "bin-dir-is-a-file", "directory-at-target"],
)
def test_binary_failure_comes_after_the_skill_is_installed(
    run, home, tmp_path, layout, bin_dir, message
):
    if layout == "file":
        (tmp_path / "file").write_bytes(b"not a directory\n")
    else:
        (tmp_path / "bin" / "ostrel-molecule").mkdir(parents=True)
    bin_dir = str(tmp_path / bin_dir)
    r = install(run, bin_dir)
    assert r.returncode == 1
    assert r.stdout == ok(f"Installed skill to {home}/{SKILL_PATH}")
    assert r.stderr == ERROR + message.format(bin=bin_dir).encode() + b"\n"
    assert (home / SKILL_PATH).is_file()
    if layout == "dir-at-target":
        assert os.listdir(tmp_path / "bin") == ["ostrel-molecule"], "the temporary file is removed"


@pytest.mark.parametrize("layout", ["home is a file", "skill file is a directory"])
def test_skill_failure_ends_the_command_before_the_binary(run, home, tmp_path, layout):
    if layout == "home is a file":
        home = tmp_path / "home-file"
        home.write_bytes(b"")
        message = f"mkdir {home}/.claude/skills/ostrel-molecule: Not a directory"
    else:
        (home / SKILL_PATH).mkdir(parents=True)
        message = f"write {home}/{SKILL_PATH}: Is a directory"
    bin_dir = tmp_path / "bin"
    r = install(run, str(bin_dir), env={"HOME": str(home)})
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr == ERROR + message.encode() + b"\n"
    assert not bin_dir.exists()


@pytest.mark.parametrize(
    "home_value, profile_value, expected",
    [
        ("home", "profile", "home"),
        (None, "profile", "profile"),
        (b"missing/\xff", "profile", "profile"),
        (None, None, "."),
        (b"missing/\xff", None, "."),
        (None, b"missing/\xff", "."),
    ],
)
def test_home_directory_is_home_then_userprofile_then_the_working_directory(
    run, tmp_path, home_value, profile_value, expected
):
    work = tmp_path / "work"
    work.mkdir()
    env, unset = {}, []
    for variable, value in (("HOME", home_value), ("USERPROFILE", profile_value)):
        if value is None:
            unset.append(variable)
        else:
            env[variable] = str(tmp_path / value) if isinstance(value, str) else bytes(tmp_path) + b"/" + value
    r = install(run, str(tmp_path / "bin"), env=env, unset=unset, cwd=work)
    assert r.returncode == 0, r.stderr
    shown = "." if expected == "." else str(tmp_path / expected)
    assert r.stdout.startswith(ok(f"Installed skill to {shown}/{SKILL_PATH}"))
    base = work if expected == "." else tmp_path / expected
    assert read(base / SKILL_PATH).startswith(b"---\nname: ostrel-molecule\n")
    assert not os.path.exists(tmp_path / "missing"), "a home that is not there is not made"


@pytest.mark.parametrize(
    "previous", [b"", b"stale\n", b"x" * 20000], ids=["empty", "shorter", "longer"]
)
def test_installing_again_rewrites_the_whole_skill_file(run, home, tmp_path, previous):
    first = install(run, str(tmp_path / "bin"))
    document = read(home / SKILL_PATH)
    (home / SKILL_PATH).write_bytes(previous)
    second = install(run, str(tmp_path / "bin"))
    assert (first.returncode, second.returncode) == (0, 0)
    assert read(home / SKILL_PATH) == document


def test_installing_again_writes_a_new_skill_file_even_when_it_is_unchanged(run, home, tmp_path):
    first = install(run, str(tmp_path / "bin"))
    skill = home / SKILL_PATH
    before = os.stat(skill)
    second = install(run, str(tmp_path / "bin"))
    assert (first.returncode, second.returncode) == (0, 0)
    assert os.stat(skill).st_ino != before.st_ino, "a new file, renamed into place"
    assert sorted(os.listdir(skill.parent)) == ["SKILL.md"]
