"""Progress of long transfers: drawn in place on a terminal, absent from pipes."""

import json
import os
import pty
import subprocess

from conftest import BINARY, OK, Response

BIG = json.dumps([{"blob": "x" * 1024}] * 6000).encode()  # about 6 MiB


def slow_big_list(services):
    services.tamsel.reply("GET", "/molecules", Response(200, BIG, chunk_size=512 * 1024, chunk_delay=0.05))


def run_with_terminal_stderr(env, *args):
    master, slave = pty.openpty()
    process = subprocess.Popen([BINARY, *args], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    stdout = process.stdout.read()
    process.wait(timeout=60)
    terminal = b""
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        terminal += chunk
    os.close(master)
    return process.returncode, stdout, terminal


def test_progress_line_is_drawn_in_place_and_erased_on_a_terminal(base_env, services):
    slow_big_list(services)
    code, stdout, terminal = run_with_terminal_stderr(base_env, "list")
    assert code == 0
    assert stdout.startswith(OK + b"6000 molecule(s)\n"), "results are untouched"
    assert b"\r\x1b[K" in terminal and b"MiB / " in terminal and b"/s" in terminal, terminal[:200]
    assert terminal.endswith(b"\r\x1b[K"), "the line is erased when the transfer ends"
    assert b"\n" not in terminal.replace(b"\r\n", b""), "one line, redrawn"


def test_no_progress_when_stderr_is_not_a_terminal(run, services):
    slow_big_list(services)
    r = run("list")
    assert r.returncode == 0
    assert r.stderr == b""


def test_small_transfers_draw_nothing_even_on_a_terminal(base_env, services):
    services.tamsel.reply("GET", "/molecules", Response(200, b"[1]"))
    code, _, terminal = run_with_terminal_stderr(base_env, "list")
    assert (code, terminal) == (0, b"")
