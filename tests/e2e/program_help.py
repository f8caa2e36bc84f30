"""What the built program's own help lists: its commands, each command's long options and the
values that its notes name. Texts generated from the grammar (completions, the manual page) are
held against it."""

import re
import subprocess

from conftest import BINARY


def program(*args):
    """The program's standard output for `args`, which must succeed."""
    return subprocess.run([BINARY, *args], capture_output=True, text=True, check=True).stdout


def section(help_text, heading):
    """The lines of one section ("Commands:", "Options:") of a help text."""
    return help_text.split(f"\n{heading}\n", 1)[1].split("\n\n", 1)[0].splitlines()


def commands():
    """The command names the program's help lists, `help` included."""
    return [m.group(1) for line in section(program("--help"), "Commands:") if (m := re.match(r"  (\S+)", line))]


def long_options(command=None):
    """The long options in the help of `command`, or of the program."""
    text = program("help", command) if command else program("--help")
    return [m.group(1) for line in section(text, "Options:") if (m := re.match(r"  (?:-\w, |    )(--[\w-]+)", line))]


def bracketed(command, label):
    """The values of every "[label: ...]" note in the help of `command`."""
    flat = " ".join(program("help", command).split())
    return [v for note in re.findall(rf"\[{label}: ([^\]]+)\]", flat) for v in note.split(", ")]
