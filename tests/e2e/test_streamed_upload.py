"""create sends regular files from disk as they are read, never holding them whole: the service
still gets exactly the files' bytes with the announced length; a file that changes while it is
sent fails the command instead of going out torn; inputs that are not regular files (pipes,
process substitution) still work."""

import mmap
import os
import subprocess

import pytest

from conftest import BINARY, ERROR, OK, Response, json_response
from hostile import UploadReader
from test_create import parts_of

MiB = 1024 * 1024


@pytest.fixture
def halvane(services):
    services.halvane.reply("POST", "/api/molecules/create", json_response({"version": "v7"}))
    return services.halvane


def test_the_service_gets_every_file_byte_for_byte(run, halvane, tmp_path):
    contents = {
        "board.glb": os.urandom(5 * MiB + 123),
        "board.kicad_pcb": b"",
        "board.kicad_sch": b"(kicad_sch)\r\n",
        "notes.txt": b"--" + b"x" * 70 + b"\r\n--",
    }
    for name, data in contents.items():
        (tmp_path / name).write_bytes(data)
    r = run("create", "--name", "B", "--owner", "lab", "--description", "d", "--no-optimize",
            "--glb", "board.glb", "--pcb", "board.kicad_pcb", "--sch", "board.kicad_sch", "--extra", "notes.txt")
    assert r.returncode == 0, r.stderr
    (request,) = halvane.requests
    assert int(request.header("Content-Length")) == len(request.body)
    parts = parts_of(request)
    assert [(p[0], p[1]) for p in parts] == [
        ("sourceType", None), ("name", None), ("username", None), ("description", None),
        ("glbFile", "board.glb"), ("kicadPcbFile", "board.kicad_pcb"), ("kicadSchFile", "board.kicad_sch"),
        ("extraFile_0", "notes.txt"),
    ]
    assert [p[3] for p in parts[4:]] == list(contents.values())


def test_pipes_and_process_substitution_are_read_whole(base_env, halvane, tmp_path):
    script = 'exec "$0" create --name B --owner lab --description d --no-optimize --glb /dev/stdin --extra <(printf "from a substitution")'
    r = subprocess.run(["bash", "-c", script, BINARY], input=b"glTF from a pipe", env=base_env, cwd=tmp_path,
                       capture_output=True, timeout=60)
    assert r.returncode == 0, r.stderr
    parts = parts_of(halvane.requests[0])
    assert [(p[0], p[3]) for p in parts[4:]] == [("glbFile", b"glTF from a pipe"), ("extraFile_0", b"from a substitution")]


def test_a_redirect_of_the_upload_is_followed_as_a_get_without_body(run, services, tmp_path):
    halvane = services.halvane
    halvane.reply("POST", "/api/molecules/create", Response(302, b"", [("Location", "/created")]))
    halvane.reply("GET", "/created", json_response({"version": "v8"}))
    (tmp_path / "board.glb").write_bytes(os.urandom(3 * MiB))
    r = run("create", "--name", "B", "--owner", "lab", "--description", "d", "--no-optimize", "--glb", "board.glb")
    assert r.returncode == 0, r.stderr
    assert r.stdout == OK + b'Created molecule "B" (v8).\n'
    post, get = halvane.requests
    assert (post.method, get.method, get.path, get.body) == ("POST", "GET", "/created", b"")
    assert parts_of(post)[4][3] == (tmp_path / "board.glb").read_bytes()
    assert get.header("Content-Type") is None


@pytest.mark.parametrize("change", ["grows", "shrinks", "rewritten in place"])
def test_a_file_that_changes_while_it_is_sent_fails_the_upload(base_env, tmp_path, change):
    glb = tmp_path / "board.glb"
    glb.write_bytes(b"g" * (64 * MiB))
    service = UploadReader()
    env = dict(base_env, OSTREL_HALVANE_URL=service.url)
    process = subprocess.Popen(
        [BINARY, "create", "--name", "B", "--owner", "lab", "--description", "d", "--no-optimize", "--glb", "board.glb"],
        env=env, cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
    )
    try:
        assert service.paused.wait(30), "the upload never started"
        if change == "grows":
            with open(glb, "ab") as f:
                f.write(b"more")
        elif change == "shrinks":
            os.truncate(glb, 32 * MiB)
        else:
            with open(glb, "r+b") as f:
                f.seek(40 * MiB)
                f.write(b"G")
            os.utime(glb, ns=(0, 1))  # a new modification time, whatever the clock's resolution
        service.resume.set()
        stdout, stderr = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
        service.close()
    assert stderr == ERROR + b"read board.glb: the file changed while it was being sent\n"
    assert (process.returncode, stdout) == (1, b"")


def test_a_file_rewritten_through_a_shared_mapping_fails_the_upload(base_env, tmp_path):
    """Stores through a shared writable mapping into pages that are dirty already change neither
    the size nor the times: only the bytes show that what went out is half old, half new."""
    glb = tmp_path / "board.glb"
    size = 64 * MiB
    glb.write_bytes(b"o" * size)
    with open(glb, "r+b") as f:
        mapped = mmap.mmap(f.fileno(), size, mmap.MAP_SHARED, mmap.PROT_READ | mmap.PROT_WRITE)
    try:
        # Each page written once before the program looks at the file: the times move now, and
        # not again until the pages are written back (half a minute on).
        for at in range(0, size, mmap.PAGESIZE):
            mapped[at] = ord("o")
        before = glb.stat()
        service = UploadReader()
        process = subprocess.Popen(
            [BINARY, "create", "--name", "B", "--owner", "lab", "--description", "d", "--no-optimize",
             "--glb", "board.glb"],
            env=dict(base_env, OSTREL_HALVANE_URL=service.url), cwd=tmp_path,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        )
        try:
            assert service.paused.wait(30), "the upload never started"
            mapped[:] = b"n" * size  # the whole file, as a program rewriting it in place does
            after = glb.stat()
            assert (after.st_size, after.st_mtime_ns, after.st_ctime_ns) == (
                before.st_size, before.st_mtime_ns, before.st_ctime_ns), "the times moved: nothing to show"
            service.resume.set()
            stdout, stderr = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
            service.close()
    finally:
        mapped.close()
    assert stderr == ERROR + b"read board.glb: the file changed while it was being sent\n"
    assert (process.returncode, stdout) == (1, b"")


def test_an_input_that_is_not_a_regular_file_is_read_up_to_1_gib(base_env, halvane, tmp_path):
    """A pipe has no size to refuse it by: it is read into memory up to the bound a --step stream
    has, and one that goes on past it fails the command before anything is sent."""
    script = ('head -c $((1024 * 1024 * 1024 + 1)) /dev/zero | exec "$0" create --name B --owner lab '
              '--description d --no-optimize --glb /dev/stdin')
    r = subprocess.run(["bash", "-c", script, BINARY], env=base_env, cwd=tmp_path, capture_output=True,
                       timeout=120)
    assert r.stderr == ERROR + b"read /dev/stdin: larger than 1 GiB, the most an input that is not a regular file may hold\n"
    assert (r.returncode, r.stdout, halvane.requests) == (1, b"", [])
