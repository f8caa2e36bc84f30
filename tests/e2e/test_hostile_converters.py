"""The program stops when asked while a STEP converter runs, whatever the converter does: one that
ignores the signals, one whose leftover background process holds the output pipes open.

Each fake converter leads a process group of its own (the program starts it so) and writes the
pids of what it started, so that the test can tell whether anything of it outlived the program.
No timing is asserted beyond generous bounds that tell "ended" from "hung".
"""

import os
import signal
import time

import pytest

from conftest import fake_converter
from hostile import group_outlived, snapshot
from test_hostile_inputs import Local, create

# The program waits a few seconds for a converter to end after passing a signal on; a run that
# takes this long was waiting for something else.
HUNG = 30
PROGRESS = "  converting STEP → GLB via python3-cadquery …\n".encode()


@pytest.fixture
def local(tmp_path, services, base_env):
    return Local(tmp_path, services, base_env)


def converter(local, script_body):
    """A python3-cadquery converter running `script_body` (with $OUT, and $PIDS for a file of the
    pids it starts, its own first); returns the environment that puts it on PATH."""
    fake_converter(local.root / "bin", f'echo $$ >> "$PIDS"\n{script_body}')
    (local.root / "work" / "part.step").write_text("ISO-10303-21;\n")
    return {"PATH": str(local.root / "bin"), "PIDS": str(local.root / "pids")}


def started_pids(local, count):
    """The pids the converter wrote, once it wrote `count` of them."""
    path = local.root / "pids"
    deadline = time.monotonic() + HUNG
    while time.monotonic() < deadline:
        pids = path.read_text().split() if path.exists() else []
        if len(pids) >= count:
            return [int(p) for p in pids]
        time.sleep(0.02)
    raise AssertionError(f"the converter did not start its {count} processes")


def gone(pid):
    """Whether the process has ended (given a moment to be reaped by whoever inherited it)."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        time.sleep(0.05)
    return False


def interrupt(local, env, pids, send):
    """Starts create --step, waits for the converter's `pids` processes, calls send(program pid)
    and returns the outcome, how long the program took after the signal, and the pids."""
    before = snapshot(local.root) | {"pids"}
    process = local.start(create("--step", "part.step"), env=env)
    started = started_pids(local, pids)
    began = time.monotonic()
    send(process.pid)
    r = local.finish(process, before, timeout=HUNG + 30)
    return r, time.monotonic() - began, started


def assert_ended_by(r, sig, seconds, local, started):
    assert seconds < HUNG, "the program waited for the converter instead of stopping"
    assert r.returncode == -sig
    assert r.stderr == PROGRESS
    assert r.leftovers == set(), "the placeholder GLB is removed"
    assert not r.stray_processes
    assert not group_outlived(started[0]), "the converter's process group outlived the program"
    assert all(gone(pid) for pid in started)
    assert local.services.halvane.requests == []


SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
DEAF = "trap '' TERM INT HUP\n"


@pytest.mark.parametrize("sig", SIGNALS, ids=["SIGINT", "SIGTERM", "SIGHUP"])
def test_converter_that_ignores_the_signal_is_killed(local, sig):
    env = converter(local, DEAF + 'printf "half a GLB" > "$OUT"\n/usr/bin/sleep 300')
    r, seconds, started = interrupt(local, env, 1, lambda pid: os.kill(pid, sig))
    assert_ended_by(r, sig, seconds, local, started)


def test_second_signal_kills_a_converter_that_ignores_the_first(local):
    env = converter(local, DEAF + "/usr/bin/sleep 300")

    def twice(pid):
        os.kill(pid, signal.SIGTERM)
        time.sleep(0.2)
        os.kill(pid, signal.SIGINT)

    r, seconds, started = interrupt(local, env, 1, twice)
    assert_ended_by(r, signal.SIGTERM, seconds, local, started)


def test_ctrl_c_at_the_terminal_reaches_the_converter_through_the_program(local):
    """The terminal sends SIGINT to the foreground group: the program's, not the converter's."""
    marker = local.root / "converter-got-sigint"
    env = converter(local, f'trap \': > "{marker}"; exit 130\' INT\n/usr/bin/sleep 300 & wait')
    r, seconds, started = interrupt(local, env, 1, lambda pid: os.killpg(pid, signal.SIGINT))
    assert marker.exists(), "the program passes the signal on to the converter's group"
    r.leftovers.discard(marker.name)
    assert_ended_by(r, signal.SIGINT, seconds, local, started)


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_converter_that_ends_but_leaves_its_pipes_held_open(local, sig):
    """The converter ends by the signal; a background process of its, deaf to signals, still
    holds standard output and standard error."""
    holder = f'(trap \'\' TERM INT HUP; echo $(exec /bin/sh -c \'echo $PPID\') >> "$PIDS"; exec /usr/bin/sleep 300) &'
    env = converter(local, holder + "\nexec /usr/bin/sleep 300")
    r, seconds, started = interrupt(local, env, 2, lambda pid: os.kill(pid, sig))
    assert_ended_by(r, sig, seconds, local, started)


def test_pipes_held_open_after_a_successful_conversion_are_not_waited_for(local):
    holder = '(trap \'\' TERM INT HUP; echo $(exec /bin/sh -c \'echo $PPID\') >> "$PIDS"; exec /usr/bin/sleep 300) &'
    env = converter(local, holder + '\n/bin/cat "$MODEL_GLB" > "$OUT"')
    before = snapshot(local.root)
    process = local.start(create("--step", "part.step"), env=env)
    r = local.finish(process, before, timeout=HUNG + 30)
    started = started_pids(local, 2)
    assert r.returncode == 0, r.stderr
    assert r.stderr.startswith(PROGRESS)
    assert [q.path for q in local.services.halvane.requests] == ["/api/molecules/create", "/api/molecules/queue-optimization"]
    assert all(gone(pid) for pid in started), "what the converter left running ends with it"
