"""Bodies that cost far more than they weigh, and a file that changes under an upload.

A JSON answer is bounded by what it decodes to, 512 MiB: a gzip bomb ends in one ERROR line, fast,
and the program's memory stays near the bound whatever the compression ratio. Under an address
space too small for the bound, small answers still work and a large one runs out of memory at
once. A file rewritten in place whose modification time is then put back is not sent torn.
"""

import functools
import os
import struct
import subprocess
import sys
import zlib

import pytest

from conftest import BINARY, ERROR, OK
from hostile import EMULATOR_ADDRESS_SPACE, SANITIZED, UploadReader, answer, json_answer
from test_hostile_services import COMMANDS, assert_failed_with, make_hostile, platform  # noqa: F401

MiB = 1024 * 1024
LIMIT = 512 * MiB
PAST_LIMIT = "invalid JSON response: Failed to read JSON: Network Error: answer larger than 512 MiB"
# Too small to reserve the bound, and of a size where growing a large answer four-fold is
# refused while growing it by a little is not.
ADDRESS_SPACE = 320 * MiB
OUT_OF_MEMORY = "invalid JSON response: Failed to read JSON: Network Error: out of memory"


@functools.cache
def gzip_of_spaces_between(prefix, spaces, suffix):
    """gzip of prefix, `spaces` spaces and suffix, made without holding the decoded bytes: one
    fully flushed deflate block of 1 MiB of spaces, repeated."""
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    pieces = [packer.compress(prefix) + packer.flush(zlib.Z_FULL_FLUSH)]
    block = b" " * MiB
    whole = packer.compress(block) + packer.flush(zlib.Z_FULL_FLUSH)
    crc = zlib.crc32(prefix)
    for _ in range(spaces // MiB):
        pieces.append(whole)
        crc = zlib.crc32(block, crc)
    rest = block[: spaces % MiB] + suffix
    pieces.append(packer.compress(rest) + packer.flush(zlib.Z_FINISH))
    crc = zlib.crc32(rest, crc)
    size = len(prefix) + spaces + len(suffix)
    header = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"
    return header + b"".join(pieces) + struct.pack("<II", crc, size & 0xFFFFFFFF)


def gzip_answer(decoded_size):
    """A 200 answer whose gzip body decodes to `[`, spaces and `]`, `decoded_size` bytes in all."""
    return answer(200, gzip_of_spaces_between(b"[", decoded_size - 2, b"]"), "Content-Encoding: gzip")


# Runs the program (argv after it) and writes the child's peak resident size in KiB to the file
# named first; the address-space limit, when not 0, is set in the program alone, and the program
# dies with this wrapper should a timeout kill it.
MEASURED = """
import ctypes, resource, signal, subprocess, sys
out, limit, argv = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
def limited():
    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    if limit:
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
code = subprocess.call(argv, preexec_fn=limited)
with open(out, "w") as f:
    f.write(str(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss))
sys.exit(code)
"""


def run_measured(platform, argv, rss_file, address_space=0):
    """Runs the program as platform.run does; returns the outcome and its peak RSS in MiB."""
    limit = address_space + EMULATOR_ADDRESS_SPACE if address_space else 0
    r = platform.run(["-c", MEASURED, str(rss_file), str(limit), BINARY, *argv], binary=sys.executable)
    return r, int(rss_file.read_text()) / 1024


@pytest.fixture
def rss_file(tmp_path_factory):
    return tmp_path_factory.mktemp("rss") / "peak"


@pytest.mark.parametrize("name", ["list", "create", "import-page"])
def test_a_gzip_bomb_ends_at_the_bound_with_its_memory(platform, rss_file, name):
    # 2 MB of gzip that decode to 2 GiB.
    command = make_hostile(platform, name, gzip_answer(2048 * MiB))
    r, peak = run_measured(platform, command.argv, rss_file)
    assert_failed_with(platform, command, r, PAST_LIMIT)
    assert r.seconds < 60, "the bound, not the end of the bomb, ended the request"
    if not SANITIZED:
        assert peak < 512 + 96, f"peak {peak:.0f} MiB: more than the bound and a small overhead"


@pytest.mark.parametrize("size, fails", [(LIMIT, False), (LIMIT + 1, True)], ids=["at the bound", "one byte past"])
def test_the_bound_is_the_decoded_size(platform, rss_file, size, fails):
    command = make_hostile(platform, "list", gzip_answer(size))
    r, peak = run_measured(platform, command.argv, rss_file)
    if fails:
        assert_failed_with(platform, command, r, PAST_LIMIT)
    else:
        assert (r.returncode, r.stderr) == (0, b"")
        assert r.stdout == OK + b"0 molecule(s)\n"
    if not SANITIZED:
        assert peak < 512 + 96, f"peak {peak:.0f} MiB"


@pytest.mark.skipif(SANITIZED, reason="the sanitizers cannot run under an address-space limit")
def test_under_an_address_space_smaller_than_the_bound(platform, rss_file):
    # The bound cannot be reserved: a small answer is read all the same ...
    molecules = [{"name": f"board-{i}", "owner": "lab"} for i in range(20000)]
    platform.services["tamsel"].on("GET", "/molecules", json_answer(molecules))
    r, _ = run_measured(platform, ["list"], rss_file, address_space=ADDRESS_SPACE)
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout.startswith(OK + b"20000 molecule(s)\n[\n")
    # ... and a bomb runs out of memory at once, without crawling on in small steps.
    command = make_hostile(platform, "list", gzip_answer(2048 * MiB))
    r, _ = run_measured(platform, command.argv, rss_file, address_space=ADDRESS_SPACE)
    assert_failed_with(platform, command, r, OUT_OF_MEMORY)
    assert r.seconds < 60, "growth stayed geometric"


@pytest.mark.parametrize("which", ["the file being sent", "a file not opened yet"])
def test_a_file_rewritten_in_place_with_its_time_put_back_fails_the_upload(base_env, tmp_path, which):
    glb, extra = tmp_path / "board.glb", tmp_path / "notes.txt"
    glb.write_bytes(b"g" * (64 * MiB))
    extra.write_bytes(b"n" * MiB)
    changed = glb if which == "the file being sent" else extra
    before = changed.stat()
    service = UploadReader()
    env = dict(base_env, OSTREL_HALVANE_URL=service.url)
    process = subprocess.Popen(
        [BINARY, "create", "--name", "B", "--owner", "lab", "--description", "d", "--no-optimize",
         "--glb", "board.glb", "--extra", "notes.txt"],
        env=env, cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
    )
    try:
        assert service.paused.wait(30), "the upload never started"
        # Same size, other bytes, and the old times back: as touch -r, cp -p or rsync -t --inplace
        # leave it. Only the change time, which no one can set, tells.
        with open(changed, "r+b") as f:
            f.seek(changed.stat().st_size // 2)
            f.write(b"X")
        os.utime(changed, ns=(before.st_atime_ns, before.st_mtime_ns))
        after = changed.stat()
        assert (after.st_size, after.st_mtime_ns) == (before.st_size, before.st_mtime_ns)
        service.resume.set()
        stdout, stderr = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            process.kill()
        service.close()
    assert stderr == ERROR + f"read {changed.name}: the file changed while it was being sent\n".encode()
    assert (process.returncode, stdout) == (1, b"")
