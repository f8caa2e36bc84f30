"""Signals that reach the program while a STEP converter runs, and converter processes that leave
the converter's process group (setsid) or its session altogether.

Every signal that would end the program ends the converter first: it is passed on to the
converter's group, the placeholder GLB is removed, and the program then ends by that signal.
Signals that stop the program (Ctrl-Z and the like) stop the converter with it, and it goes on
when the program does. Whatever the converter started, however it left the group, is ended and
reaped by the program before it exits: no pid the fake converter wrote may still exist once the
program is gone, not even as a zombie.

The fake converter and what it starts write their pids to a file, the converter's first. No
timing is asserted beyond generous bounds that tell "ended" from "hung".
"""

import os
import resource
import signal
import subprocess
import time

import pytest

from hostile import SANITIZED, group_outlived, needs_subreaper, snapshot
from test_hostile_converters import HUNG, PROGRESS, converter, started_pids
from test_hostile_step_route import conversion_failed, converters, failed_after_progress
from conftest import BINARY
from test_hostile_inputs import Local, create

# Each signal whose default action ends a process and that the program does not ignore.
ENDING = [
    signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGUSR1, signal.SIGUSR2,
    signal.SIGALRM, signal.SIGVTALRM, signal.SIGPROF, signal.SIGXCPU, signal.SIGSTKFLT, signal.SIGIO,
    signal.SIGPWR, signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX,
    # The signals of a crash, here sent by someone else; the sanitizers keep the first three.
    signal.SIGABRT, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS,
    pytest.param(signal.SIGSEGV, marks=pytest.mark.skipif(SANITIZED, reason="the sanitizer handles it")),
    pytest.param(signal.SIGBUS, marks=pytest.mark.skipif(SANITIZED, reason="the sanitizer handles it")),
    pytest.param(signal.SIGFPE, marks=pytest.mark.skipif(SANITIZED, reason="the sanitizer handles it")),
]
STOPPING = [signal.SIGTSTP, signal.SIGTTIN, signal.SIGTTOU]


def name(sig):
    return signal.Signals(sig).name if sig in signal.Signals.__members__.values() else f"SIG{int(sig)}"


# A shell that ignores every signal it can (ignored signals stay ignored across exec).
DEAF = "trap '' " + " ".join(str(int(s)) for s in range(1, signal.SIGRTMAX + 1)
                             if s not in (signal.SIGKILL, signal.SIGSTOP, signal.SIGCHLD, 32, 33)) + "\n"


def no_core():
    """No core files from the signals that dump them, in the program or the converter."""
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


@pytest.fixture
def local(tmp_path, services, base_env):
    return Local(tmp_path, services, base_env)


def escaping_converter(local, body, escape="setsid", deaf=False):
    """A converter that first starts a process of its own outside its process group, deaf to
    every signal it can ignore, then runs `body`. "setsid" leaves the group and the session
    and keeps the converter's standard output and error; "daemon" does so twice over, with its
    streams closed, so that the process in between ends and the last one is orphaned at once.
    A `deaf` converter ignores the signals it can before it starts that process."""
    env = converter(local, "")
    bin_dir = local.root / "bin"
    (bin_dir / "escapee").write_text(f'#!/bin/sh\n{DEAF}echo $$ >> "$PIDS"\nexec /usr/bin/sleep 300\n')
    (bin_dir / "escapee").chmod(0o755)
    starts = {
        "setsid": '/usr/bin/setsid "$ESCAPEE" &\n',
        "daemon": "/usr/bin/setsid /bin/sh -c '/usr/bin/setsid \"$ESCAPEE\" &' </dev/null >/dev/null 2>&1 &\n",
    }
    # The body runs once the escaped process has written its pid.
    wait = 'until [ "$(/usr/bin/wc -l < "$PIDS")" -ge 2 ]; do /usr/bin/sleep 0.02; done\n'
    script = bin_dir / "python3"
    script.write_text(script.read_text() + (DEAF if deaf else "") + starts[escape] + wait + body + "\n")
    return dict(env, ESCAPEE=str(bin_dir / "escapee"), GO=str(local.root / "go"))


def still_there(pids):
    """The pids that still name a process, a zombie included: the program must have ended and
    reaped everything before it exited, so nothing is given time to go."""
    left = []
    for pid in pids:
        try:
            os.kill(pid, 0)
            left.append(pid)
        except ProcessLookupError:
            pass
    return left


def state(pid):
    """The process's one-letter state ("T" when stopped), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return None


def group_stopped(group):
    """Whether every process of the group is stopped. A shell that has just vforked a command
    waits in "D" for it to run, which a stopped child never does: that counts as stopped too."""
    states = set()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except (FileNotFoundError, ProcessLookupError):
                continue
            if int(fields[2]) == group:
                states.add(fields[0])
    return "T" in states and states <= {"T", "D"}


def wait_until(condition, what):
    deadline = time.monotonic() + HUNG
    while not condition():
        assert time.monotonic() < deadline, what
        time.sleep(0.02)


def run_and_signal(local, env, pids, sig, **popen):
    """Starts create --step, waits for `pids` pids, sends `sig` to the program; returns the
    outcome, the seconds it took after the signal and the pids."""
    before = snapshot(local.root) | {"pids"}
    process = local.start(create("--step", "part.step"), env=env, preexec_fn=no_core, **popen)
    started = started_pids(local, pids)
    began = time.monotonic()
    os.kill(process.pid, sig)
    r = local.finish(process, before, timeout=HUNG + 30)
    return r, time.monotonic() - began, started


def assert_ended_by(r, sig, seconds, local, started):
    assert seconds < HUNG, "the program waited for the converter instead of stopping"
    assert r.returncode == -sig, r.stderr
    assert r.stderr == PROGRESS
    assert r.leftovers == set(), "the placeholder GLB is removed"
    assert not r.stray_processes
    assert still_there(started) == [], "the converter or what it started outlived the program"
    assert local.services.halvane.requests == []


@needs_subreaper
@pytest.mark.parametrize("sig", ENDING, ids=name)
def test_signal_that_would_end_the_program_ends_the_converter_first(local, sig):
    env = escaping_converter(local, 'printf "half a GLB" > "$OUT"\nexec /usr/bin/sleep 300')
    r, seconds, started = run_and_signal(local, env, 2, sig)
    assert_ended_by(r, sig, seconds, local, started)


@needs_subreaper
@pytest.mark.parametrize("sig", [signal.SIGQUIT, signal.SIGUSR1, signal.SIGRTMIN], ids=name)
def test_converter_deaf_to_the_signal_is_killed_after_a_grace_period(local, sig):
    env = escaping_converter(local, 'printf "half a GLB" > "$OUT"\n/usr/bin/sleep 300', deaf=True)
    r, seconds, started = run_and_signal(local, env, 2, sig)
    assert_ended_by(r, sig, seconds, local, started)


@pytest.mark.parametrize("sig", [signal.SIGHUP, signal.SIGUSR1], ids=name)
def test_signal_ignored_by_whoever_started_the_program_stays_ignored(local, sig):
    """As under nohup: the program and the converter both go on, and the conversion is used."""
    env = converter(local, 'while [ ! -e "$GO" ]; do /usr/bin/sleep 0.05; done\n/bin/cat "$MODEL_GLB" > "$OUT"')
    env["GO"] = str(local.root / "go")

    def ignoring():
        no_core()
        signal.signal(sig, signal.SIG_IGN)

    before = snapshot(local.root) | {"pids", "go"}
    process = local.start(create("--step", "part.step"), env=env, preexec_fn=ignoring)
    started = started_pids(local, 1)
    os.kill(process.pid, sig)
    time.sleep(0.3)
    (local.root / "go").touch()
    r = local.finish(process, before, timeout=HUNG + 30)
    assert r.returncode == 0, r.stderr
    assert [q.path for q in local.services.halvane.requests] == ["/api/molecules/create", "/api/molecules/queue-optimization"]
    assert still_there(started) == []


@needs_subreaper
@pytest.mark.parametrize("outcome", ["success", "failure", "SIGTERM"])
@pytest.mark.parametrize("escape", ["setsid", "daemon"])
def test_what_left_the_converters_session_does_not_outlive_the_program(local, escape, outcome):
    bodies = {
        "success": '/bin/cat "$MODEL_GLB" > "$OUT"',
        "failure": "echo broken >&2\nexit 1",
        "SIGTERM": "exec /usr/bin/sleep 300",
    }
    env = escaping_converter(local, bodies[outcome], escape)
    before = snapshot(local.root) | {"pids"}
    process = local.start(create("--step", "part.step"), env=env, preexec_fn=no_core)
    started = started_pids(local, 2)
    if outcome == "SIGTERM":
        os.kill(process.pid, signal.SIGTERM)
    r = local.finish(process, before, timeout=HUNG + 30)
    expected = {"success": 0, "failure": 1, "SIGTERM": -signal.SIGTERM}[outcome]
    assert r.returncode == expected, r.stderr
    assert not r.stray_processes
    assert still_there(started) == [], "what the converter started outlived the program"


def start_in_own_group(local, env):
    """The program in a process group of its own within this session, as a shell with job
    control starts a job: a group that the stop signals can stop."""
    return subprocess.Popen(
        [BINARY, *create("--step", "part.step")], env=dict(local.env, **env), cwd=local.root / "work",
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, process_group=0,
    )


@pytest.mark.parametrize("sig", STOPPING, ids=name)
def test_stop_signal_stops_the_converter_with_the_program_and_both_go_on(local, sig):
    env = converter(local, 'while [ ! -e "$GO" ]; do /usr/bin/sleep 0.05; done\n/bin/cat "$MODEL_GLB" > "$OUT"')
    env["GO"] = str(local.root / "go")
    before = snapshot(local.root) | {"pids", "go"}
    process = start_in_own_group(local, env)
    (converter_pid,) = started_pids(local, 1)
    try:
        os.kill(process.pid, sig)
        wait_until(lambda: state(process.pid) == "T", "the program stops")
        wait_until(lambda: group_stopped(converter_pid), "the converter stops with it")
        os.kill(process.pid, signal.SIGCONT)
        wait_until(lambda: state(process.pid) not in ("T", None), "the program goes on")
        wait_until(lambda: not group_stopped(converter_pid), "the converter goes on with it")
        (local.root / "go").touch()
        r = local.finish(process, before, timeout=HUNG + 30)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            os.kill(converter_pid, signal.SIGKILL)
            process.wait()
    assert r.returncode == 0, r.stderr
    assert [q.path for q in local.services.halvane.requests] == ["/api/molecules/create", "/api/molecules/queue-optimization"]
    assert still_there([converter_pid]) == []


def test_stop_signal_in_an_orphaned_group_leaves_the_converter_running(local):
    """A group with no parent in its session (here: a session of its own) is not stopped by
    Ctrl-Z, as no shell could resume it; neither is the converter left stopped."""
    env = converter(local, 'while [ ! -e "$GO" ]; do /usr/bin/sleep 0.05; done\n/bin/cat "$MODEL_GLB" > "$OUT"')
    env["GO"] = str(local.root / "go")
    before = snapshot(local.root) | {"pids", "go"}
    process = local.start(create("--step", "part.step"), env=env)
    started = started_pids(local, 1)
    os.kill(process.pid, signal.SIGTSTP)
    time.sleep(0.3)
    (local.root / "go").touch()
    r = local.finish(process, before, timeout=HUNG + 30)
    assert r.returncode == 0, r.stderr
    assert still_there(started) == []
    assert not group_outlived(started[0])


# --- the program killed outright, and a converter that stops on its own ---------------------


def files_with_content(folder):
    """The files under `folder` that hold anything: what a converter wrote."""
    found = []
    for directory, _, files in os.walk(folder):
        found += [os.path.join(directory, f) for f in files if os.path.getsize(os.path.join(directory, f)) > 0]
    return found


def test_program_killed_outright_takes_the_converter_and_its_group_along(local):
    """SIGKILL (the OOM killer, kill -9) gives the program no chance to pass anything on or to
    clean up: the converter dies with it, and so does what it started in its group, before
    either writes; what the conversion had made in TMPDIR is removed all the same."""
    later = '(echo $(exec /bin/sh -c \'echo $PPID\') >> "$PIDS"; /usr/bin/sleep 1.5; /bin/cat "$MODEL_GLB" > "$OUT") &'
    env = converter(local, later + '\n/usr/bin/sleep 1.5\n/bin/cat "$MODEL_GLB" > "$OUT"\n/usr/bin/sleep 300')
    process = local.start(create("--step", "part.step"), env=env, preexec_fn=no_core)
    started = started_pids(local, 2)
    os.kill(process.pid, signal.SIGKILL)
    process.communicate(timeout=HUNG)
    # Orphans now: whoever inherited them reaps them in its own time.
    for pid in started:
        wait_until(lambda: state(pid) in (None, "Z"), "the converter or what it started outlived the program")
    time.sleep(2)  # past the moment either would have written its GLB
    assert files_with_content(local.root / "tmp") == []
    assert os.listdir(local.root / "tmp") == [], "neither the placeholder GLB nor the private folder is left"
    assert local.services.halvane.requests == []


STOPPED_ON_ITS_OWN = [
    (signal.SIGTTIN, "SIGTTIN (it tried to read from the terminal)"),
    (signal.SIGTTOU, "SIGTTOU (it tried to write to the terminal or change its settings)"),
    (signal.SIGSTOP, "SIGSTOP (sent by another process)"),
]


@pytest.mark.parametrize("sig, why", STOPPED_ON_ITS_OWN, ids=[s.name for s, _ in STOPPED_ON_ITS_OWN])
def test_converter_stopped_on_its_own_ends_the_conversion_saying_why(local, sig, why):
    """A converter that touches the terminal from its background group stops there, and would
    wait for a shell that never resumes it; so would one sent SIGSTOP."""
    env = converter(local, f'echo "reading the terminal" >&2\nkill -{sig.name[3:]} $$\n/bin/cat "$MODEL_GLB" > "$OUT"')
    before = snapshot(local.root) | {"pids"}
    process = local.start(create("--step", "part.step"), env=env)
    r = local.finish(process, before, timeout=HUNG)
    assert r.returncode == 1, "the program waited for the stopped converter"
    failed_after_progress(r, ["python3-cadquery"], conversion_failed(
        f"python3-cadquery: python3 was stopped by {why}, so it was ended: reading the terminal"))
    assert still_there(started_pids(local, 1)) == []
    assert local.services.halvane.requests == []


# --- what our own converter leaves in its folder when a signal ends it ----------------------


@pytest.mark.parametrize("sig", [signal.SIGQUIT, signal.SIGUSR1, signal.SIGALRM, signal.SIGTERM], ids=name)
def test_nothing_of_the_own_converter_is_left_after_a_signal(local, sig):
    """ostrel-step2glb writes in a folder of its own beside its output (".ostrel-step2glb-*"),
    which it removes only for the signals it handles: one that ends it otherwise, or the SIGKILL
    after the grace period for one it does not end by, leaves the folder and a half-written GLB.
    Its output is in a folder of the program's, which goes with what is in it."""
    env = converters(local, ostrel_step2glb=DEAF + 'echo $$ >> "$PIDS"\n'
                     'folder=$(/usr/bin/mktemp -d "$(/usr/bin/dirname "$OUT")/.ostrel-step2glb-XXXXXX")\n'
                     'printf "half a GLB" > "$folder/m.glb"\n/usr/bin/sleep 300')
    env["PIDS"] = str(local.root / "pids")
    (local.root / "work" / "part.step").write_text("ISO-10303-21;\n")
    r, seconds, started = run_and_signal(local, env, 1, sig)
    assert seconds < HUNG
    assert r.returncode == -sig, r.stderr
    assert r.stderr == "  converting STEP → GLB via ostrel-step2glb …\n".encode()
    assert r.leftovers == set(), "nothing of the conversion is left in TMPDIR"
    assert still_there(started) == []
