"""Exit statuses, the three streams and the status-line bytes of the command line."""

import os

import pytest

from conftest import ERROR, json_response

TOP_ABOUT = "Ostrel Molecule CLI — import design files into the molecule system".encode()


@pytest.mark.parametrize(
    "args",
    [["--help"], ["-h"], ["help"], ["help", "create"], ["create", "--help"], ["import", "-h"]],
)
def test_help_goes_to_stdout_with_status_zero(run, args):
    r = run(*args)
    assert r.returncode == 0
    assert r.stderr == b""
    assert b"Usage: ostrel-molecule" in r.stdout


def test_no_arguments_prints_top_help_on_stderr_with_status_two(run):
    r = run()
    assert r.returncode == 2
    assert r.stdout == b""
    assert r.stderr.startswith(TOP_ABOUT + b"\n\nUsage: ostrel-molecule <COMMAND>\n")


@pytest.mark.parametrize("flag", ["-V", "--version"])
def test_version_line(run, flag):
    r = run(flag)
    assert (r.returncode, r.stdout, r.stderr) == (0, b"ostrel-molecule 1.1.5\n", b"")


@pytest.mark.parametrize(
    "args, message",
    [
        (["bogus"], b"error: unrecognized subcommand 'bogus'\n"),
        (["create", "--name", "n"], b"error: the following required arguments were not provided:\n  --owner <OWNER>\n"),
        (["create", "--name", "n", "--owner", "o", "--source", "KiCad"], b"[possible values: kicad, fusion, easyeda]"),
        (["list", "--all"], b"error: unexpected argument '--all' found\n"),
        (["health", "x"], b"error: unexpected argument 'x' found\n"),
        (["install", "--bin-dir="], b"error: a value is required for '--bin-dir <BIN_DIR>' but none was supplied\n"),
        (["optimize", "--version"], b"error: a value is required for '--version <VERSION>'"),
        ([b"create", b"--name", b"\xff", b"--owner", b"o"], b"invalid UTF-8"),
        # a slip of the fingers gets the nearest name as a tip
        (["lst"], b"error: unrecognized subcommand 'lst'\n\n  tip: a similar subcommand exists: 'list'\n\nUsage:"),
        (["delete", "--nmae", "x", "--owner", "o"],
         b"error: unexpected argument '--nmae' found\n\n  tip: a similar argument exists: '--name'\n\nUsage:"),
    ],
)
def test_usage_errors_exit_two_on_stderr_only(run, services, args, message):
    r = run(*args)
    assert r.returncode == 2
    assert r.stdout == b""
    assert message in r.stderr
    assert r.stderr.endswith(b"\n\nFor more information, try '--help'.\n")
    assert b"\x1b" not in r.stderr, "no colour when stderr is not a terminal"
    assert all(not s.requests for s in services.all()), "a usage error never reaches a handler"


def test_usage_lines_name_the_program_by_the_file_name_it_was_started_as(run, tmp_path):
    link = tmp_path / "om"
    os.symlink(os.environ["OSTREL_MOLECULE_BIN"], link)
    r = run("bogus", binary=str(link))
    assert b"Usage: om <COMMAND>" in r.stderr
    assert run("--version", binary=str(link)).stdout == b"ostrel-molecule 1.1.5\n"


def test_failed_command_ends_with_exactly_one_error_line_and_status_one(run, services):
    services.tamsel.reply("GET", "/molecules", json_response({"error": "no token"}, 401))
    r = run("list")
    assert r.returncode == 1
    assert r.stderr.count(ERROR) == 1
    assert r.stderr.startswith(ERROR) and r.stderr.endswith(b"\n")
    assert b"\x1b" not in r.stderr.split(ERROR, 1)[1], "only the tag is coloured"


def test_error_tag_is_coloured_without_a_terminal_and_plain_under_no_color(run, services):
    services.tamsel.reply("GET", "/molecules", json_response({}, 500))
    r = run("list", env={"TERM": "dumb"})
    assert r.stderr.startswith(ERROR)
    r = run("list", env={"NO_COLOR": "1", "TERM": "dumb"})
    assert r.stderr.startswith(b"ERROR: ")
