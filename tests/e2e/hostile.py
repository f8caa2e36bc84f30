"""A raw-socket fake service that misbehaves on cue, and a run of the binary that checks what it
leaves behind.

HostileService listens on 127.0.0.1, reads each request (head and declared body), records it and
answers with a script of raw steps: bytes sent as they are, pauses, and bytes trickled one at a
time. After its script the service half-closes the connection and waits for the client to close
its end; a connection that the client never closes shows up in `open_connections()`.
"""

import errno
import gzip
import json
import os
import re
import resource
import select
import signal
import socket
import subprocess
import threading
import time
from dataclasses import dataclass, field

import pytest

from conftest import Request


@dataclass
class Pause:
    seconds: float


@dataclass
class Trickle:
    """Bytes sent one at a time, `delay` seconds apart, until the client goes away."""

    data: bytes
    delay: float


@dataclass
class Repeat:
    """The same bytes sent `times` times over, or until the client goes away."""

    data: bytes
    times: int


def head(status, *headers, reason="Status"):
    """A status line and header lines, each ended with CR LF, and the empty line."""
    lines = [f"HTTP/1.1 {status} {reason}".encode()] + [h if isinstance(h, bytes) else h.encode() for h in headers]
    return b"\r\n".join(lines) + b"\r\n\r\n"


def answer(status, body=b"", *headers):
    """A well-formed answer with its length declared."""
    return [head(status, *headers, f"Content-Length: {len(body)}", "Connection: close") + body]


def json_answer(value, status=200):
    return answer(status, json.dumps(value).encode(), "Content-Type: application/json")


def gzip_bytes(data):
    return gzip.compress(data)


@dataclass
class Connection:
    request: Request = None
    closed_by_client: bool = False
    finished: threading.Event = field(default_factory=threading.Event)


class HostileService:
    """One fake service; script it with `on`, read `requests` and `open_connections()` afterwards."""

    def __init__(self, name, host_name="127.0.0.1"):
        self.name = name
        self.host_name = host_name  # how URLs name it; it always listens on 127.0.0.1
        self.routes = {}
        self.connections = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(16)
        self.server.settimeout(0.05)
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    @property
    def port(self):
        return self.server.getsockname()[1]

    @property
    def url(self):
        return f"http://{self.host_name}:{self.port}"

    @property
    def requests(self):
        with self.lock:
            return [c.request for c in self.connections if c.request is not None]

    def on(self, method, path, steps):
        """Answer `method` requests (any method for None) for `path` (the target without its
        query, or "*" for any) with these steps."""
        self.routes[(method, path)] = list(steps)

    def _steps_for(self, request):
        for key in ((request.method, request.path), (None, request.path), (request.method, "*"), (None, "*")):
            if key in self.routes:
                return self.routes[key]
        return json_answer({"error": f"{self.name}: nothing scripted for {request.method} {request.path}"}, 404)

    def open_connections(self, wait=10.0):
        """The connections still open after up to `wait` seconds: those the client has not closed."""
        deadline = time.monotonic() + wait
        with self.lock:
            connections = list(self.connections)
        for c in connections:
            c.finished.wait(max(0.0, deadline - time.monotonic()))
        return [c for c in connections if not (c.finished.is_set() and c.closed_by_client)]

    def close(self):
        self.stopping.set()
        self.thread.join()
        self.server.close()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                sock, _ = self.server.accept()
            except OSError:
                continue
            connection = Connection()
            with self.lock:
                self.connections.append(connection)
            threading.Thread(target=self._serve, args=(sock, connection), daemon=True).start()

    def _serve(self, sock, connection):
        try:
            sock.settimeout(30)
            request = self._read_request(sock)
            if request is None:
                connection.closed_by_client = True
                return
            connection.request = request
            if not self._play(sock, self._steps_for(request)):
                connection.closed_by_client = True
                return
            try:
                sock.shutdown(socket.SHUT_WR)
            except OSError as e:
                if e.errno != errno.ENOTCONN:
                    raise
                connection.closed_by_client = True  # the client went away before the close
                return
            connection.closed_by_client = self._wait_for_close(sock)
        except ConnectionError:
            connection.closed_by_client = True  # on loopback: the client went away
        except TimeoutError:
            pass  # the client neither read nor closed for 30 s: the connection counts as open
        finally:
            sock.close()
            connection.finished.set()

    def _play(self, sock, steps):
        """Plays the steps; False when the client went away meanwhile."""
        try:
            for step in steps:
                if isinstance(step, Pause):
                    if not self._idle(sock, step.seconds):
                        return False
                elif isinstance(step, Repeat):
                    for _ in range(step.times):
                        sock.sendall(step.data)
                elif isinstance(step, Trickle):
                    for i in range(len(step.data)):
                        if not self._idle(sock, step.delay):
                            return False
                        sock.sendall(step.data[i : i + 1])
                else:
                    sock.sendall(step)
        except ConnectionError:
            return False
        return True

    @staticmethod
    def _idle(sock, seconds):
        """Waits `seconds`; False as soon as the client closes its end."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            readable, _, _ = select.select([sock], [], [], left)
            if readable and not sock.recv(65536):
                return False
        return True

    @staticmethod
    def _wait_for_close(sock):
        try:
            while sock.recv(65536):
                pass
            return True
        except ConnectionResetError:
            return True
        except TimeoutError:
            return False

    @staticmethod
    def _read_request(sock):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(65536)
            if not chunk:
                return None
            data += chunk
        head_bytes, body = data.split(b"\r\n\r\n", 1)
        lines = head_bytes.decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = [tuple(part.strip() for part in line.split(":", 1)) for line in lines[1:]]
        length = next((int(v) for k, v in headers if k.lower() == "content-length"), 0)
        while len(body) < length:
            chunk = sock.recv(65536)
            if not chunk:
                break
            body += chunk
        return Request(method, target, headers, body)


@dataclass
class Outcome:
    pid: int
    returncode: int
    stdout: bytes
    stderr: bytes
    seconds: float
    leftovers: set  # files and directories that were not there before the run
    stray_processes: bool  # something of the run's process group outlived it


def snapshot(root):
    found = set()
    for directory, dirs, files in os.walk(root):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(directory, name), root))
    return found


# The sanitizer build cannot run under an address-space limit; CMake tells the tests which build
# they run.
SANITIZED = os.environ.get("OSTREL_SANITIZED") == "1"


# The arm64 build's programs run under user-mode emulation, which CMake names. The emulator maps
# a 128 MiB buffer for the code it translates in the program's own address space, so a limit
# leaves the program that much more; and it refuses prctl(PR_SET_CHILD_SUBREAPER) (EINVAL), so
# there the program cannot adopt what leaves its converter's session.
EMULATED = bool(os.environ.get("OSTREL_EMULATOR"))
EMULATOR_ADDRESS_SPACE = 128 * 1024 * 1024 if EMULATED else 0
# How many times longer heavy work (OpenCASCADE's) takes under the emulator, for time limits that
# tell slow from hung.
EMULATOR_SLOWDOWN = 10 if EMULATED else 1
# The emulator's own allocations (GLib's, which abort on failure) share the program's address
# space, so where a limit makes memory run out, the emulator may fail before the program does.
needs_own_memory = pytest.mark.skipif(EMULATED, reason="under an address-space limit that memory runs out in, "
                                      "the emulator's own allocations fail first (GLib aborts)")
needs_subreaper = pytest.mark.skipif(EMULATED, reason="the emulator refuses prctl(PR_SET_CHILD_SUBREAPER): "
                                     "nothing can adopt what left the converter's session")
# When a signal that dumps core ends the program, the emulator adds a line of its own to the
# program's standard error.
EMULATOR_CORE_REPORT = re.compile(rb"qemu: uncaught target signal \d+ \([^)]*\) - core dumped\n\Z")


def program_stderr(stderr):
    """What the program itself wrote to standard error, without the emulator's report."""
    return EMULATOR_CORE_REPORT.sub(b"", stderr) if EMULATED else stderr


def address_space_limit(size=512 * 1024 * 1024):
    """A preexec_fn that caps the child's address space at `size` (and the emulator's share); None
    on the sanitizer build."""
    if SANITIZED:
        return None
    size += EMULATOR_ADDRESS_SPACE
    return lambda: resource.setrlimit(resource.RLIMIT_AS, (size, size))


def communicate_or_kill(process, timeout=60):
    """Collects the process's output; kills and reaps it if it is still running (a timeout)."""
    try:
        return process.communicate(timeout=timeout)
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def run_watched(argv, env, cwd, root, timeout=60, preexec_fn=None):
    """Runs the binary in a process group of its own and reports what it left behind in `root`."""
    before = snapshot(root)
    start = time.monotonic()
    process = subprocess.Popen(
        argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        start_new_session=True, preexec_fn=preexec_fn,
    )
    stdout, stderr = communicate_or_kill(process, timeout)
    seconds = time.monotonic() - start
    return Outcome(process.pid, process.returncode, stdout, stderr, seconds, snapshot(root) - before,
                   group_outlived(process.pid))


def group_outlived(group):
    """Whether a process of the group is still there (given a moment to be reaped), killing it."""
    deadline = time.monotonic() + 2
    while True:
        try:
            os.killpg(group, 0)
        except ProcessLookupError:
            return False
        if time.monotonic() > deadline:
            os.killpg(group, signal.SIGKILL)
            return True
        time.sleep(0.05)


class UploadReader:
    """Takes one upload: reads its head and first MiB, then either answers `refuse_with` at once
    and closes, as a service with a limit on body sizes does, or waits until `resume` is set,
    reads the rest of the declared body and answers 200 with a JSON version. `paused` is set once
    the first MiB is in."""

    def __init__(self, refuse_with=None):
        self.refuse_with = refuse_with
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.paused = threading.Event()
        self.resume = threading.Event()
        self.received = 0
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server.getsockname()[1]}"

    def _serve(self):
        sock, _ = self.server.accept()
        sock.settimeout(30)
        with sock:
            data = bytearray()  # grows in place: the rest of a large body comes in many pieces
            while b"\r\n\r\n" not in data or len(data) < 1024 * 1024:
                chunk = sock.recv(65536)
                if not chunk:
                    break
                data += chunk
            self.received = len(data)
            self.paused.set()
            if self.refuse_with:
                sock.sendall(head(self.refuse_with, "Content-Length: 9", "Connection: close") + b"too large")
                return
            self.resume.wait(30)
            head_bytes, _ = data.split(b"\r\n\r\n", 1)
            length = next(int(line.split(b":")[1]) for line in head_bytes.split(b"\r\n")
                          if line.lower().startswith(b"content-length:"))
            try:
                while len(data) - len(head_bytes) - 4 < length and (chunk := sock.recv(1 << 20)):
                    data += chunk
                self.received = len(data)
                sock.sendall(b"".join(json_answer({"version": "torn"})))
            except OSError:
                pass

    def close(self):
        self.server.close()
