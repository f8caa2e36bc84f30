"""Help on a terminal wraps to the terminal's width; in a pipe it keeps its fixed layout."""

import fcntl
import os
import pty
import re
import struct
import subprocess
import termios

import pytest

from conftest import BINARY

# A terminal that does not know its size reports 0 columns.
UNKNOWN = 0


def run_on_terminal(env, columns, *args, stream="stdout"):
    """Runs the binary with `stream` on a pseudo-terminal `columns` wide; returns status and text."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
    other = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    other[stream] = slave
    process = subprocess.Popen([BINARY, *args], env=env, stdin=subprocess.DEVNULL, **other)
    os.close(slave)
    terminal = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the last writer has gone
            break
        if not chunk:
            break
        terminal += chunk
    os.close(master)
    process.wait(timeout=60)
    return process.returncode, terminal.replace(b"\r\n", b"\n").decode()


def plain(env, **changes):
    """The environment with terminal colours switched off."""
    return dict(env, NO_COLOR="1", **changes)


def words(text):
    """The words of a help text; the " \\" that ends a broken example line is a line break too."""
    return [word for word in text.split() if word != "\\"]


def assert_fits(text, columns):
    for line in text.splitlines():
        assert len(line) <= columns, f"{len(line)} > {columns}: {line!r}\n{text}"


@pytest.mark.parametrize("args", [["create", "--help"], ["import", "--help"], ["--help"], ["optimize-fusion", "-h"],
                                  ["list", "--help"]])
@pytest.mark.parametrize("columns", [80, 60])
@pytest.mark.parametrize("colour", [False, True])
def test_help_wraps_at_words_within_the_terminal(run, base_env, args, columns, colour):
    code, text = run_on_terminal(base_env if colour else plain(base_env), columns, *args)
    assert ("\x1b[" in text) == colour
    text = re.sub("\x1b\\[[0-9;]*m", "", text)
    piped = run(*args).stdout.decode()
    assert code == 0
    assert_fits(text, columns)
    assert words(text) == words(piped), "only the line breaks differ from the piped help"


def test_a_long_example_breaks_outside_quotes_into_lines_a_shell_joins(base_env, tmp_path):
    _, text = run_on_terminal(plain(base_env), 60, "create", "--help")
    example = text.split("\nExample:\n", 1)[1]
    lines = example.splitlines()
    assert len(lines) > 1 and all(line.endswith(" \\") for line in lines[:-1]), example
    assert all(line.startswith("      --") for line in lines[1:]), example
    assert '"555 blinker"' in example, "a quoted part stays on one line"
    # The shell reads the lines as the one command line of the help in a pipe.
    echo = subprocess.run(["bash", "-c", "printf '%s|' " + example.replace("ostrel-molecule", "", 1)],
                          capture_output=True, text=True)
    assert echo.stdout.split("|")[:4] == ["create", "--name", "Board", "--owner"]
    assert "555 blinker" in echo.stdout.split("|")


def test_continuation_lines_start_under_the_help_column(base_env):
    _, text = run_on_terminal(plain(base_env), 80, "create", "--help")
    lines = text.splitlines()
    step = next(i for i, line in enumerate(lines) if "--step <STEP>" in line)
    extra = next(i for i, line in enumerate(lines) if "--extra <EXTRAS>" in line)
    column = lines[step].index(".step / .stp")
    continuation = lines[step + 1 : extra]
    assert len(continuation) > 4, text
    assert all(line[:column].isspace() and line[column] != " " for line in continuation), text


def test_piped_help_keeps_its_fixed_layout(run):
    # 100 columns, wrapped at words, whatever the caller's COLUMNS says.
    text = run("create", "--help", env={"COLUMNS": "60"}).stdout.decode()
    assert "      --description <DESCRIPTION>  Human description shown on the Halvane molecule page (defaults to\n" in text
    assert "                                   empty; strongly recommended)\n" in text
    about = run("import", "--help").stdout.decode().splitlines()[0]
    assert about.endswith("Reuses the wiki's existing GLB (no re-optimization, no silkscreen)")


def test_a_wide_terminal_gets_lines_of_at_most_100_columns(base_env):
    _, text = run_on_terminal(plain(base_env), 200, "create", "--help")
    assert_fits(text, 100)
    assert max(len(line) for line in text.splitlines()) > 90


def test_columns_stands_in_when_the_terminal_does_not_know_its_width(base_env):
    _, text = run_on_terminal(plain(base_env, COLUMNS="50"), UNKNOWN, "create", "--help")
    assert_fits(text, 50)
    _, fixed = run_on_terminal(plain(base_env), UNKNOWN, "create", "--help")
    assert max(len(line) for line in fixed.splitlines()) > 80, "no width known: the fixed layout"


def test_a_usage_error_on_a_terminal_wraps_its_usage_line(base_env):
    code, text = run_on_terminal(plain(base_env), 50, "optimize-fusion", "--bogus", stream="stderr")
    assert code == 2
    assert_fits(text, 50)
    assert "Usage: ostrel-molecule optimize-fusion [OPTIONS]\n       --owner <OWNER>" in text, text
