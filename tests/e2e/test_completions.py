"""The bash, zsh and fish completions of the build, run in the real shells.

Each shell is driven the way it completes a typed line:
- bash: the completion function called with COMP_WORDS and COMP_CWORD as bash sets them (the
  line split at blanks, and at "=", which is in COMP_WORDBREAKS), its COMPREPLY read back;
- zsh: an interactive `zsh` on a pseudo-terminal with the completion system loaded, the line typed
  and Tab pressed; `compadd` is wrapped to record every word zsh is given to offer;
- fish: `complete -C LINE`.

What a shell offers is compared as a set of words. Each shell shows a word once however often it
was added; the part of the word before the cursor that the shell keeps ("--glb=" in "--glb=b"),
fish's descriptions and fish's "/" after a folder are left out.
"""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import time

import pytest

from conftest import BINARY, BUILD_DIR
from program_help import bracketed, commands, long_options

SHARE = os.path.join(BUILD_DIR, "share")
SCRIPTS = {
    "bash": os.path.join(SHARE, "bash-completion", "completions", "ostrel-molecule"),
    "zsh": os.path.join(SHARE, "zsh", "site-functions", "_ostrel-molecule"),
    "fish": os.path.join(SHARE, "fish", "vendor_completions.d", "ostrel-molecule.fish"),
}
SHELLS = list(SCRIPTS)


def clean_env(home, **extra):
    return {"PATH": "/usr/bin:/bin", "HOME": str(home), "LANG": "C.UTF-8", "TERM": "dumb",
            "XDG_CONFIG_HOME": str(home / ".config"), "XDG_DATA_HOME": str(home / ".local" / "share"), **extra}


# ---------------------------------------------------------------- the three drivers


def bash_offers(line, cwd, home, script=SCRIPTS["bash"]):
    words = []
    for blank_separated in line.split(" "):
        words += [part for part in re.split("(=)", blank_separated) if part] or [""]
    driver = """
        source "$1"
        function=$(complete -p ostrel-molecule | sed -n 's/.*-F \\([^ ]*\\) .*/\\1/p')
        COMP_WORDS=(ostrel-molecule "${@:2}")
        COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
        COMP_LINE="ostrel-molecule $LINE" COMP_POINT=${#COMP_LINE}
        "$function"
        (( ${#COMPREPLY[@]} == 0 )) || printf '%s\\n' "${COMPREPLY[@]}"
    """
    result = subprocess.run(["bash", "--norc", "--noprofile", "-c", driver, "bash", script, *words],
                            capture_output=True, text=True, cwd=cwd, env=clean_env(home, LINE=line), timeout=30)
    assert (result.returncode, result.stderr) == (0, "")
    return result.stdout.splitlines()


ZCOMPDUMPS = {}
ZSHRC = r"""
PS1='' RPS1='' PROMPT_EOL_MARK=''
fpath=("$COMPLETION_DIR" $fpath)
autoload -Uz compinit && compinit -u -d "$ZCOMPDUMP"
zstyle ':completion:*' insert-tab false
compadd() {
  # Calls that only gather words into an array leave them to a later call: pass them through.
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a offered
  builtin compadd -A offered "$@"
  (( $#offered )) && print -rl -- ${(Q)offered} >> "$OFFERED"
  builtin compadd "$@"
}
finished() { print -r -- FINISHED >> "$OFFERED"; exit }
comppostfuncs=(finished)
print READY
"""


def zsh_offers(line, cwd, home, completion_dir=os.path.dirname(SCRIPTS["zsh"])):
    # The completion system's index of its functions is built once per folder of completions:
    # building it takes seconds, reading it next time a blink.
    dump = ZCOMPDUMPS.setdefault(completion_dir, str(home / "zcompdump"))
    offered = home / "zsh-offered"
    offered.unlink(missing_ok=True)
    (home / ".zshrc").write_text(ZSHRC)
    env = clean_env(home, ZDOTDIR=str(home), COMPLETION_DIR=completion_dir, OFFERED=str(offered), ZCOMPDUMP=dump)
    primary, secondary = pty.openpty()
    shell = subprocess.Popen(["zsh", "-d", "-i"], stdin=secondary, stdout=secondary, stderr=secondary,
                             cwd=cwd, env=env, start_new_session=True)
    os.close(secondary)
    screen = b""

    def read_until(done, seconds):
        nonlocal screen
        deadline = time.monotonic() + seconds
        while not done() and time.monotonic() < deadline:
            if select.select([primary], [], [], 0.1)[0]:
                try:
                    screen += os.read(primary, 4096)
                except OSError:  # the shell has exited
                    return

    try:
        read_until(lambda: b"READY" in screen, 20)
        assert b"READY" in screen, screen
        os.write(primary, b"ostrel-molecule " + line.encode() + b"\t")
        read_until(lambda: shell.poll() is not None, 20)
    finally:
        if shell.poll() is None:
            os.killpg(shell.pid, signal.SIGKILL)
        shell.wait()
        os.close(primary)
    words = offered.read_text().splitlines() if offered.exists() else []
    assert words[-1:] == ["FINISHED"], (words, screen)
    return words[:-1]


def fish_offers(line, cwd, home, script=SCRIPTS["fish"], bin_dir=None):
    # The script alone; without one, fish's own configuration and the completions it finds for
    # the program in `bin_dir` (fish loads a command's completions only when the command exists).
    if script:
        command = ["fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]", script]
    else:
        command = ["fish", "-c", "complete -C $argv[2]", ""]
    result = subprocess.run([*command, "ostrel-molecule " + line],
                            capture_output=True, text=True, cwd=cwd, timeout=30,
                            env=clean_env(home, PATH=f"{bin_dir}:/usr/bin:/bin" if bin_dir else "/usr/bin:/bin"))
    assert (result.returncode, result.stderr) == (0, "")
    words = [w.split("\t", 1)[0] for w in result.stdout.splitlines()]
    typed = line.split(" ")[-1]
    # fish 4 adds words that only hold the typed letters in order ("--description" for "--so");
    # the words that complete what was typed are compared, as fish 3 offers them.
    words = [w for w in words if w.startswith(typed)]
    # fish offers the whole word ("--glb=board.glb"); the others only what follows the "=".
    if typed.startswith("--") and "=" in typed:
        kept = typed[: typed.index("=") + 1]
        words = [w[len(kept):] if w.startswith(kept) else w for w in words]
    return [w[:-1] if w.endswith("/") else w for w in words]


DRIVERS = {"bash": bash_offers, "zsh": zsh_offers, "fish": fish_offers}


@pytest.fixture(scope="module", params=SHELLS)
def shell(request):
    assert shutil.which(request.param), f"{request.param} is missing; scripts/install-deps installs it"
    return request.param


@pytest.fixture
def offers(shell, tmp_path):
    """What `shell` offers for `ostrel-molecule LINE`, typed in a folder with two files and a
    folder."""
    home = tmp_path / "home"
    home.mkdir()
    work = tmp_path / "work"
    work.mkdir()
    for name in ["board.glb", "my board.kicad_pcb"]:
        (work / name).write_text("")
    (work / "sub").mkdir()
    return lambda line: set(DRIVERS[shell](line, work, home))


# ---------------------------------------------------------------- the table

COMMANDS = ["create", "optimize", "optimize-fusion", "import", "list", "delete", "health", "install", "help"]
CREATE_OPTIONS = [
    "-h", "--help", "--name", "--owner", "--description", "--source", "--glb", "--pcb", "--sch", "--pro", "--usdz",
    "--f3d", "--brd", "--sch-eagle", "--silk-top", "--silk-bottom", "--obj", "--step", "--extra", "--no-optimize",
]
FILES = ["board.glb", "my board.kicad_pcb", "sub"]

# typed line (after "ostrel-molecule ") → offered words; a shell named after them offers its own.
CASES = [
    ("", COMMANDS),
    ("opt", ["optimize", "optimize-fusion"]),
    ("-", ["-h", "--help", "-V", "--version"]),
    ("--v", ["--version"]),
    ("bogus --", []),
    # help takes one command name, and nothing after it
    ("help ", COMMANDS),
    ("help op", ["optimize", "optimize-fusion"]),
    ("help create ", []),
    # the options of a command; fish offers options only after a "-"
    ("create ", CREATE_OPTIONS, {"fish": []}),
    ("create --so", ["--source"]),
    ("create --s", ["--source", "--sch", "--sch-eagle", "--silk-top", "--silk-bottom", "--step"]),
    ("list --", ["--help"]),
    # values, after "--option " and "--option=" alike
    ("create --source ", ["kicad", "fusion", "easyeda"]),
    ("create --source f", ["fusion"]),
    ("create --source=", ["kicad", "fusion", "easyeda"]),
    ("create --source=e", ["easyeda"]),
    ("create --name ", []),
    ("create --name=", []),
    ("optimize --glb ", []),
    ("create --glb ", FILES),
    ("create --glb=", FILES),
    ("create --glb=b", ["board.glb"]),
    ("create --extra my", ["my board.kicad_pcb"]),
    ("install --bin-dir ", ["sub"]),
    ("install --bin-dir=", ["sub"]),
    ("install --bin-dir=s", ["sub"]),
    # an option already on the line is not offered again, except the repeatable --extra
    ("create --source kicad --so", []),
    ("create --source=kicad --s", ["--sch", "--sch-eagle", "--silk-top", "--silk-bottom", "--step"]),
    ("create --name x --owner y --n", ["--no-optimize"]),
    ("create --no-optimize --no", []),
    ("create --extra a.pdf --ex", ["--extra"]),
    ("delete --owner x --", ["--help", "--name"]),
    # the slug comes first; bash offers the options wherever a word may start
    ("import ", [], {"bash": ["-h", "--help", "--owner", "--name"]}),
    ("import relay-board-12 --", ["--help", "--owner", "--name"]),
]


@pytest.mark.parametrize("case", CASES, ids=lambda c: repr(c[0]))
def test_completion_table(shell, offers, case):
    line, expected, *differs = case
    expected = (differs[0] if differs else {}).get(shell, expected)
    assert offers(line) == set(expected)


# ---------------------------------------------------------------- against the program's own help


def test_every_command_is_offered(offers):
    assert offers("") == set(commands())


def test_every_option_of_each_command_is_offered(offers):
    for command in commands():
        if command != "help":
            assert offers(command + " --") == set(long_options(command)), command


def test_choice_values_are_the_ones_the_program_lists(offers):
    listed = bracketed("create", "possible values")
    assert offers("create --source ") == set(listed)


def test_scripts_parse(shell):
    result = subprocess.run([shell, "-n", SCRIPTS[shell]], capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, "")


def test_fish_values_do_not_repeat_the_option_description(tmp_path):
    result = subprocess.run(["fish", "--no-config", "-c", "source $argv[1]; complete -C $argv[2]", SCRIPTS["fish"],
                             "ostrel-molecule create --source "], capture_output=True, text=True, env=clean_env(tmp_path))
    assert sorted(result.stdout.splitlines()) == ["easyeda", "fusion", "kicad"]


def test_the_documented_line_loads_the_completion_in_a_plain_interactive_bash(tmp_path):
    """Debian's bash starts bash-completion only in login shells and through the ~/.bashrc of new
    users; in an interactive shell without that (root's), the one line in ~/.bashrc that
    docs/completion.md gives does it, and the completion is then found where the program's files
    are installed."""
    home = tmp_path / "home"
    home.mkdir()
    env = clean_env(home, XDG_DATA_DIRS=SHARE)
    # The loader answers 124 ("try again") once it has loaded a completion.
    probe = "_completion_loader ostrel-molecule; complete -p ostrel-molecule"

    def interactive_bash():
        return subprocess.run(["bash", "-i", "-c", probe], capture_output=True, text=True, env=env,
                              stdin=subprocess.DEVNULL, timeout=30)

    assert interactive_bash().returncode != 0, "without the line no completion is loaded"
    (home / ".bashrc").write_text(". /usr/share/bash-completion/bash_completion\n")
    loaded = interactive_bash()
    assert loaded.returncode == 0, loaded.stderr
    assert "ostrel-molecule" in loaded.stdout
