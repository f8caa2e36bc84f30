"""The commands against hostile local inputs and faults: endless devices and pipes, files larger
than memory, token files that are FIFOs or huge, a SKILL.md that is a link, a file-size limit,
standard output that is full, closed or a pipe nobody reads, a converter that prints without end
or is interrupted.

Each run has its own process group and is checked for what it leaves behind: no new file under
the test's folder beyond what the case expects, and no process of its group after it ended. The
cases that need memory to run out set a 512 MiB address-space limit for the binary; the
sanitizer build cannot run under one, so there they are skipped.
"""

import json
import os
import resource
import signal
import subprocess
import threading
import time
from dataclasses import dataclass

import pytest

from conftest import BINARY, ERROR, OK, fake_converter, json_response
from hostile import (
    SANITIZED,
    UploadReader,
    address_space_limit,
    communicate_or_kill,
    group_outlived,
    program_stderr,
    snapshot,
)

MiB = 1024 * 1024
ADDRESS_SPACE_LIMIT = 512 * MiB


def memory_limited():
    """A preexec_fn that caps the child's address space; None on the sanitizer build."""
    return address_space_limit(ADDRESS_SPACE_LIMIT)


needs_memory_limit = pytest.mark.skipif(SANITIZED, reason="the sanitizers cannot run under an address-space limit")


@dataclass
class Outcome:
    returncode: int
    stdout: bytes
    stderr: bytes
    leftovers: set
    stray_processes: bool


class Local:
    """The binary's environment under one folder: home, tmp and work, and the fake services."""

    def __init__(self, root, services, base_env):
        self.root = root
        self.services = services
        for name in ("home", "work"):
            (root / name).mkdir(exist_ok=True)
        self.env = dict(base_env, HOME=str(root / "home"), OSTREL_API_TOKEN="tok-env")
        services.halvane.reply("POST", "/api/molecules/create", json_response({"version": "v1"}))
        services.halvane.reply("POST", "/api/molecules/queue-optimization", json_response({"result": {"jobId": "j1"}}))
        services.tamsel.reply("GET", "/molecules", json_response([{"name": "board"}]))

    def start(self, argv, env=None, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, **popen):
        return subprocess.Popen(
            [BINARY, *argv], env=dict(self.env, **(env or {})), cwd=self.root / "work", stdin=stdin,
            stdout=stdout, stderr=subprocess.PIPE, start_new_session=True, **popen,
        )

    def run(self, argv, timeout=60, **kwargs):
        before = snapshot(self.root)
        process = self.start(argv, **kwargs)
        return self.finish(process, before, timeout)

    def finish(self, process, before, timeout=60):
        stdout, stderr = communicate_or_kill(process, timeout)
        return Outcome(process.returncode, stdout or b"", program_stderr(stderr), snapshot(self.root) - before,
                       group_outlived(process.pid))


@pytest.fixture
def local(tmp_path, services, base_env):
    return Local(tmp_path, services, base_env)


def create(*files):
    return ["create", "--name", "Board", "--owner", "lab", "--description", "d", *files]


def failed(r, message):
    """One ERROR line with the message, status 1, nothing left behind."""
    assert r.stderr == ERROR + message.encode() + b"\n"
    assert r.returncode == 1
    assert r.leftovers == set()
    assert not r.stray_processes


def uploaded_parts(halvane):
    """(field name, content) of each file part of the one create request."""
    (request,) = [q for q in halvane.requests if q.path == "/api/molecules/create"]
    boundary = request.header("Content-Type").split("boundary=", 1)[1].encode()
    parts = []
    for chunk in request.body.split(b"--" + boundary)[1:-1]:
        head, content = chunk[2:-2].split(b"\r\n\r\n", 1)
        if b"filename=" in head:
            parts.append((head.split(b'name="', 1)[1].split(b'"', 1)[0].decode(), content))
    return parts


# --- endless and oversized inputs -----------------------------------------------------------


@pytest.mark.parametrize(
    "option, device",
    [("--glb", "/dev/zero"), ("--glb", "/dev/urandom"), ("--extra", "/dev/zero"), ("--pcb", "/dev/null")],
)
def test_character_device_is_refused_before_it_is_read(local, option, device):
    files = ["--glb", "board.glb"] if option == "--extra" else []
    (local.root / "work" / "board.glb").write_bytes(b"glTF")
    r = local.run(create(*files, option, device), preexec_fn=memory_limited(), timeout=30)
    failed(r, f"read {device}: Is a character device")
    assert local.services.halvane.requests == []


def test_pipes_and_fifos_are_read_whole(local):
    glb = b"glTF" + bytes(range(256)) * 1000
    extra = b"datasheet " * 50000
    fifo = local.root / "work" / "bom.fifo"
    os.mkfifo(fifo)
    glb_read, glb_write = os.pipe()
    extra_read, extra_write = os.pipe()

    def feed(fd, data):
        with open(fd, "wb") as pipe:
            pipe.write(data)

    # As `--glb /dev/fd/0` with a pipe on standard input and `--extra <(…)` would be; the
    # named pipe gets its writer only once the program opens it.
    feeders = [threading.Thread(target=feed, args=args)
               for args in ((glb_write, glb), (extra_write, extra), (fifo, b"part,qty\n"))]
    for feeder in feeders:
        feeder.start()
    r = local.run(create("--glb", "/dev/fd/0", "--extra", f"/dev/fd/{extra_read}", "--extra", str(fifo)),
                  stdin=glb_read, pass_fds=(extra_read,))
    for feeder in feeders:
        feeder.join()
    os.close(glb_read)
    os.close(extra_read)
    assert (r.returncode, r.stderr) == (0, b""), r.stderr
    assert uploaded_parts(local.services.halvane) == [
        ("glbFile", glb), ("extraFile_0", extra), ("extraFile_1", b"part,qty\n"),
    ]


@needs_memory_limit
def test_endless_pipe_runs_out_of_memory_as_a_failure(local):
    yes = subprocess.Popen(["yes"], stdout=subprocess.PIPE)
    try:
        r = local.run(create("--glb", "/dev/fd/0"), stdin=yes.stdout, preexec_fn=memory_limited())
    finally:
        yes.kill()
        yes.wait()
    failed(r, "read /dev/fd/0: out of memory")
    assert local.services.halvane.requests == []


@needs_memory_limit
def test_sparse_file_larger_than_memory_is_sent_from_disk(local):
    sparse = local.root / "work" / "huge.glb"
    with open(sparse, "wb") as f:
        f.truncate(100 * 1024**3)
    service = UploadReader(refuse_with=413)
    url = f"{service.url}/api/molecules/create"
    try:
        r = local.run(create("--glb", "huge.glb"), env={"OSTREL_HALVANE_URL": service.url},
                      preexec_fn=memory_limited())
    finally:
        service.close()
    # Held whole, the file would not fit; sent from disk, it goes out until the service refuses.
    assert r.returncode == 1
    message = r.stderr.decode()
    assert message.startswith(ERROR.decode() + f"POST {url}: ") and message.count("\n") == 1, message
    assert (r.leftovers, r.stray_processes) == (set(), False)
    assert service.received >= MiB


# --- files whose size the system reports wrongly, and many files ------------------------------


def easyeda(*files):
    return create("--source", "easyeda", *files)


def environ_block(env):
    return b"".join(f"{key}={value}".encode() + b"\0" for key, value in env.items())


@pytest.mark.parametrize(
    "path, reported",
    [("/proc/version", 0), ("/proc/self/environ", 0), ("/sys/class/net/lo/address", 4096)],
)
def test_file_whose_reported_size_is_not_its_content_is_sent_whole(local, path, reported):
    if not os.path.exists(path):
        pytest.skip(f"{path} does not exist here")
    assert os.stat(path).st_size == reported, f"{path}: the system reports its size truthfully here"
    r = local.run(easyeda("--extra", path))
    assert (r.returncode, r.stderr) == (0, b""), r.stderr
    expected = environ_block(local.env) if path == "/proc/self/environ" else open(path, "rb").read()
    assert expected, "nothing to compare"
    assert uploaded_parts(local.services.halvane) == [("extraFile_0", expected)]


def test_more_files_than_descriptors_are_sent_one_open_at_a_time(local):
    count = 1100
    folder = local.root / "work" / "many"
    folder.mkdir()
    for i in range(count):
        (folder / f"f{i}.txt").write_bytes(f"file {i}\n".encode())
    limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (1024, 1024))  # noqa: E731
    extras = [arg for i in range(count) for arg in ("--extra", f"many/f{i}.txt")]
    r = local.run(easyeda(*extras), preexec_fn=limit)
    assert (r.returncode, r.stderr) == (0, b""), r.stderr[:300]
    assert r.stdout == OK + f'Created molecule "Board" (v1). {count} extra file(s) attached.\n'.encode()
    assert uploaded_parts(local.services.halvane) == [(f"extraFile_{i}", f"file {i}\n".encode()) for i in range(count)]


def test_file_replaced_before_its_part_is_sent_fails_the_upload(local, base_env):
    # The first file holds the upload back until the second has been replaced by another file of
    # the same size and modification time: only the file itself differs.
    work = local.root / "work"
    (work / "board.glb").write_bytes(b"g" * (64 * MiB))
    second = work / "notes.txt"
    second.write_bytes(b"the checked one\n")
    service = UploadReader()
    before = snapshot(local.root)
    try:
        process = local.start(create("--glb", "board.glb", "--extra", "notes.txt", "--no-optimize"),
                              env={"OSTREL_HALVANE_URL": service.url})
        assert service.paused.wait(30), "the upload never started"
        other = work / "other.txt"
        other.write_bytes(b"another file!!!\n")
        checked = second.stat()
        os.utime(other, ns=(checked.st_atime_ns, checked.st_mtime_ns))
        os.rename(other, second)
        service.resume.set()
        r = local.finish(process, before)
    finally:
        service.close()
    failed(r, "read notes.txt: the file changed while it was being sent")
    assert r.stdout == b""


# --- token sources ----------------------------------------------------------------------------


def config_file(local):
    path = local.root / "home" / ".config" / "ostrel-cli" / "config.json"
    path.parent.mkdir(parents=True, exist_ok=True)
    return path


def sparse_config(path):
    with open(path, "wb") as f:
        f.write(b'{"api_token": "tok-file"}')
        f.truncate(1024**3)


@pytest.mark.parametrize(
    "make",
    [
        lambda path: os.mkfifo(path),
        lambda path: path.write_bytes(b'{"api_token": "tok-file"}' + b" " * MiB),
        sparse_config,
    ],
    ids=["fifo", "just-over-1-MiB", "sparse-1-GiB"],
)
def test_configuration_file_that_is_no_file_or_too_large_is_passed_over(local, make):
    make(config_file(local))
    r = local.run(["list"], preexec_fn=memory_limited(), timeout=30)
    assert (r.returncode, r.stderr) == (0, b"")
    assert [q.header("X-Api-Key") for q in local.services.tamsel.requests] == ["tok-env"]


def test_configuration_file_of_exactly_1_mib_still_counts(local):
    text = b'{"api_token": "tok-file"}'
    config_file(local).write_bytes(text + b" " * (MiB - len(text)))
    r = local.run(["list"])
    assert r.returncode == 0
    assert [q.header("X-Api-Key") for q in local.services.tamsel.requests] == ["tok-file"]


# --- install ----------------------------------------------------------------------------------

SKILL = "home/.claude/skills/ostrel-molecule/SKILL.md"


def install(local, **kwargs):
    return local.run(["install", "--bin-dir", str(local.root / "bin")], **kwargs)


@pytest.mark.parametrize("dangling", [False, True], ids=["to-a-file", "dangling"])
def test_skill_file_that_is_a_link_is_replaced_not_written_through(local, dangling):
    skill = local.root / SKILL
    skill.parent.mkdir(parents=True)
    victim = local.root / "victim"
    if not dangling:
        victim.write_bytes(b"precious\n")
    skill.symlink_to(victim)
    r = install(local)
    assert r.returncode == 0, r.stderr
    assert not skill.is_symlink() and skill.read_bytes().startswith(b"---\nname: ostrel-molecule\n")
    assert victim.read_bytes() == b"precious\n" if not dangling else not victim.exists()


def test_skill_file_that_is_a_fifo_is_replaced_without_waiting(local):
    skill = local.root / SKILL
    skill.parent.mkdir(parents=True)
    os.mkfifo(skill)
    r = install(local, timeout=30)
    assert r.returncode == 0, r.stderr
    assert skill.is_file()


def file_size_limit(size):
    return lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))


def test_file_size_limit_fails_the_skill_write_and_leaves_the_old_file(local):
    skill = local.root / SKILL
    skill.parent.mkdir(parents=True)
    skill.write_bytes(b"old document\n")
    r = install(local, preexec_fn=file_size_limit(4096))
    failed(r, f"write {local.root / SKILL}: File too large")
    assert r.stdout == b""
    assert skill.read_bytes() == b"old document\n"
    assert sorted(os.listdir(skill.parent)) == ["SKILL.md"]


def test_file_size_limit_fails_the_binary_copy_and_leaves_no_temporary_file(local):
    r = install(local, preexec_fn=file_size_limit(64 * 1024))
    target = local.root / "bin" / "ostrel-molecule"
    assert r.stdout == OK + f"Installed skill to {local.root / SKILL}\n".encode()
    assert r.stderr == ERROR + f"copy to {target}: File too large\n".encode()
    assert r.returncode == 1
    assert os.listdir(local.root / "bin") == []
    assert not r.stray_processes


STUBS = os.environ.get("OSTREL_STUB_LIBRARIES", "")
DOCUMENT_START = b"---\nname: ostrel-molecule\n"


def interrupted_install(local, sig, at_sync, unnamed_files=True):
    """install with signal `sig` raised in its `at_sync`th fsync (1: the skill file's, 2: the
    binary's), over an old skill file and an old binary."""
    skill = local.root / SKILL
    skill.parent.mkdir(parents=True)
    skill.write_bytes(b"old document\n")
    (local.root / "bin").mkdir()
    (local.root / "bin" / "ostrel-molecule").write_bytes(b"old binary\n")
    stub = os.path.join(STUBS, "interrupting-sync", "libinterrupting-sync.so")
    assert os.path.exists(stub), f"stub library not built: {stub}"
    env = {
        "LD_PRELOAD": stub,
        "OSTREL_STUB_SIGNAL_AT_FSYNC": f"{at_sync}:{int(sig)}",
        "OSTREL_STUB_NO_TMPFILE": "0" if unnamed_files else "1",
        # The sanitizer runtime would insist on coming first.
        "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0",
    }
    return install(local, env=env)


def folder_contents(local):
    return sorted(os.listdir((local.root / SKILL).parent)), sorted(os.listdir(local.root / "bin"))


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
@pytest.mark.parametrize("at_sync", [1, 2], ids=["skill", "binary"])
def test_install_interrupted_while_syncing_leaves_no_temporary_file(local, sig, at_sync):
    r = interrupted_install(local, sig, at_sync)
    assert r.returncode == -sig
    assert r.leftovers == set()
    assert folder_contents(local) == (["SKILL.md"], ["ostrel-molecule"])
    # The file being written when the signal came is the old one still; one written before is new.
    skill = (local.root / SKILL).read_bytes()
    assert skill == b"old document\n" if at_sync == 1 else skill.startswith(DOCUMENT_START)
    assert (local.root / "bin" / "ostrel-molecule").read_bytes() == b"old binary\n"
    assert not r.stray_processes


@pytest.mark.parametrize("at_sync", [1, 2], ids=["skill", "binary"])
def test_install_without_unnamed_files_finishes_the_file_before_a_signal_ends_it(local, at_sync):
    r = interrupted_install(local, signal.SIGTERM, at_sync, unnamed_files=False)
    assert r.returncode == -signal.SIGTERM
    assert r.leftovers == set()
    assert folder_contents(local) == (["SKILL.md"], ["ostrel-molecule"])
    assert (local.root / SKILL).read_bytes().startswith(DOCUMENT_START)
    binary = (local.root / "bin" / "ostrel-molecule").read_bytes()
    assert binary == b"old binary\n" if at_sync == 1 else binary == open(BINARY, "rb").read()


# --- lost output ------------------------------------------------------------------------------

NO_SPACE = "write standard output: No space left on device"
CLOSED = "write standard output: Bad file descriptor"


@pytest.mark.parametrize(
    "argv, stdout, message",
    [
        (["list"], "full", NO_SPACE),
        (["list"], "closed", CLOSED),
        (create("--glb", "board.glb"), "full", NO_SPACE),
        (create("--glb", "board.glb"), "closed", CLOSED),
        (["--help"], "full", NO_SPACE),
    ],
    ids=["list-full", "list-closed", "create-full", "create-closed", "help-full"],
)
def test_lost_standard_output_fails_the_command(local, argv, stdout, message):
    (local.root / "work" / "board.glb").write_bytes(b"glTF")
    if stdout == "full":
        with open("/dev/full", "wb") as full:
            r = local.run(argv, stdout=full)
    else:
        r = local.run(argv, stdout=subprocess.DEVNULL, preexec_fn=lambda: os.close(1))
    failed(r, message)


def test_reader_that_goes_away_ends_the_program_quietly_like_any_filter(local):
    molecules = [{"name": f"board-{i}"} for i in range(50000)]
    local.services.tamsel.reply("GET", "/molecules", json_response(molecules))
    before = snapshot(local.root)
    lister = local.start(["list"])
    head = subprocess.Popen(["head", "-c100"], stdin=lister.stdout, stdout=subprocess.PIPE)
    lister.stdout.close()
    shown, _ = head.communicate(timeout=60)
    lister.stdout = None
    r = local.finish(lister, before)
    assert shown == (OK + b"50000 molecule(s)\n" + json.dumps(molecules, indent=2).encode())[:100]
    assert (r.returncode, r.stderr) == (-signal.SIGPIPE, b"")
    assert not r.stray_processes


# --- the STEP converter -----------------------------------------------------------------------


def fake_python3(local, script_body):
    """`which` finds python3; python3 has cadquery; its scripts run `script_body` with $OUT set
    to the output path named in the script."""
    bin_dir = local.root / "bin"
    fake_converter(bin_dir, script_body)
    (local.root / "work" / "part.step").write_text("ISO-10303-21;\n")
    return {"PATH": str(bin_dir)}


STEP_INSTALL_HINT = (
    "No local STEP → GLB converter found. Install one of:\n\n"
    "  apt install freecad            # ~500 MB, most complete (recommended)\n"
    "  pip install cadquery           # ~800 MB (ships OCP wheels)\n"
    "  pip install build123d          # same OCP, alt Python API\n"
    "  make install-step2glb          # ~40 MB, in ostrel-molecule's source folder\n\n"
    "After install, re-run `ostrel-molecule create --step <file>`. Once the\n"
    "backend optimize-queue gets a STEP worker, this local step will be\n"
    "skipped automatically."
)


def test_without_a_converter_a_missing_temporary_directory_does_not_matter(local):
    (local.root / "work" / "part.step").write_text("ISO-10303-21;\n")
    r = local.run(create("--step", "part.step"), env={"PATH": "/nonexistent", "TMPDIR": str(local.root / "gone")})
    failed(r, STEP_INSTALL_HINT)


PROGRESS = "  converting STEP → GLB via python3-cadquery …\n".encode()


def test_converter_that_writes_nothing_leaves_nothing_behind(local):
    env = fake_python3(local, "exit 0")
    r = local.run(create("--step", "part.step"), env=env)
    assert r.stderr.startswith(PROGRESS)
    r.stderr = r.stderr[len(PROGRESS):]
    failed(r, "STEP → GLB conversion failed.\npython3-cadquery finished without error but produced no GLB "
              "output\n\n" + STEP_INSTALL_HINT)


@needs_memory_limit
def test_converter_that_prints_without_end_is_cut_to_the_end_of_its_output(local):
    env = fake_python3(local, "/usr/bin/yes 'converter noise' | /usr/bin/head -c 300000000 >&2; "
                              "echo 'RuntimeError: the actual reason' >&2; exit 1")
    r = local.run(create("--step", "part.step"), env=env, preexec_fn=memory_limited(), timeout=120)
    prefix = PROGRESS + ERROR + (
        "STEP → GLB conversion failed.\npython3-cadquery: python3 exited exit status: 1: "
        "[standard error cut to its last 64 KiB] converter noise\\nconverter noise\\n"
    ).encode()
    # What the converter printed stays on the failure's second line, its line breaks escaped.
    suffix = ("converter noise\\nRuntimeError: the actual reason\n\n" + STEP_INSTALL_HINT + "\n").encode()
    assert r.stderr.startswith(prefix) and r.stderr.endswith(suffix), r.stderr[:300]
    assert len(r.stderr) < 72 * 1024
    assert (r.returncode, r.leftovers, r.stray_processes) == (1, set(), False)


@pytest.mark.parametrize("sig", [signal.SIGINT, signal.SIGTERM], ids=["SIGINT", "SIGTERM"])
def test_interrupted_conversion_stops_the_converter_and_removes_its_file(local, sig):
    started = local.root / "converter-started"
    env = fake_python3(local, f'printf "half a GLB" > "$OUT"; : > "{started}"; exec /usr/bin/sleep 60')
    before = snapshot(local.root) | {"converter-started"}
    process = local.start(create("--step", "part.step"), env=env)
    deadline = time.monotonic() + 30
    while not started.exists() and time.monotonic() < deadline:
        time.sleep(0.02)
    assert started.exists(), "the converter never started"
    began = time.monotonic()
    os.kill(process.pid, sig)  # to the program alone, as `kill -INT <pid>` does
    r = local.finish(process, before, timeout=30)
    assert time.monotonic() - began < 20, "the converter was stopped, not waited out"
    assert r.returncode == -sig
    assert r.stderr == PROGRESS
    assert r.leftovers == set(), "the half-written GLB is removed"
    assert not r.stray_processes
    assert local.services.halvane.requests == []
