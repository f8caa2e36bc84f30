"""End-to-end harness: the built binary against scriptable fakes of the platform's services.

Every fake listens on 127.0.0.1 with an ephemeral port, records each request exactly as it
arrived (method, raw target, headers in order, body bytes) and answers what the test scripted.
The binary runs with a clean environment: a temporary HOME and TMPDIR, the service variables
pointed at the fakes, and no token, proxy or configuration leaking in from the caller.
"""

import atexit
import gzip
import http.server
import json as jsonlib
import os
import shutil
import struct
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass, field

import pytest

# The program as built, beside the build's ostrel-step2glb, which it would run in place of any
# converter that a test puts on PATH (it looks beside its own executable first).
BUILT_BINARY = os.environ.get("OSTREL_MOLECULE_BIN", "")
BUILD_DIR = os.path.dirname(os.path.abspath(BUILT_BINARY)) if BUILT_BINARY else ""


def _alone(built):
    """The program linked into a folder of its own, so that it finds only the converters that
    a test gives it; removed when the tests end."""
    if not built or not os.path.exists(built):
        return built
    folder = tempfile.mkdtemp(prefix=".e2e-program-", dir=os.path.dirname(os.path.abspath(built)))
    atexit.register(shutil.rmtree, folder, True)
    alone = os.path.join(folder, "ostrel-molecule")
    try:
        os.link(built, alone)
    except OSError:
        shutil.copy2(built, alone)
    return alone


BINARY = _alone(BUILT_BINARY)

PROJECT_ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
# The third-party test data (README: "Test data"); a relative path is taken from the project root.
TESTDATA_DIR = os.path.join(PROJECT_ROOT, os.environ.get("OSTREL_TESTDATA_DIR") or os.path.join("..", "shared", "testdata"))

OK = b"\x1b[32m\x1b[1mOK:\x1b[0m "
ERROR = b"\x1b[31m\x1b[1mERROR:\x1b[0m "
HINT = b"\x1b[2mHint:\x1b[0m "
WARN = b"WARN: "


@dataclass
class Request:
    method: str
    target: str
    headers: list
    body: bytes

    @property
    def path(self):
        return self.target.split("?", 1)[0]

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def json(self):
        return jsonlib.loads(self.body)


@dataclass
class Response:
    status: int = 200
    body: bytes = b""
    headers: list = field(default_factory=list)
    # Body sent in pieces with a pause before each, to test time limits and progress.
    chunk_delay: float = 0.0
    chunk_size: int = 0
    # Leave the length out and close the connection after the body.
    no_length: bool = False


def json_response(value, status=200, headers=None):
    return Response(status, jsonlib.dumps(value).encode(), [("Content-Type", "application/json")] + (headers or []))


def gzip_response(value, status=200):
    body = gzip.compress(jsonlib.dumps(value).encode())
    return Response(status, body, [("Content-Type", "application/json"), ("Content-Encoding", "gzip")])


class FakeService:
    """One fake service. Script answers with `reply`/`on`; read `requests` afterwards."""

    def __init__(self, name, tls=None):
        """`tls`: an ssl.SSLContext to serve HTTPS with instead of plain HTTP."""
        self.name = name
        self.tls = tls
        self.requests = []
        self.routes = {}
        self.lock = threading.Lock()
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def handle_one(self):
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                # The target exactly as sent (http.server itself folds a leading "//").
                target = self.requestline.split(" ")[1]
                request = Request(self.command, target, list(self.headers.items()), body)
                with service.lock:
                    service.requests.append(request)
                response = service.answer(request)
                self.send(response)

            def send(self, response):
                self.close_connection = True
                reason = self.responses.get(response.status, ("Status",))[0]
                lines = [f"HTTP/1.1 {response.status} {reason}"]
                names = {k.lower() for k, _ in response.headers}
                for key, value in response.headers:
                    lines.append(f"{key}: {value}")
                if not response.no_length and "content-length" not in names:
                    lines.append(f"Content-Length: {len(response.body)}")
                lines.append("Connection: close")
                head = ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")
                try:
                    self.wfile.write(head)
                    if self.command == "HEAD":
                        return
                    if response.chunk_size:
                        for start in range(0, len(response.body), response.chunk_size):
                            time.sleep(response.chunk_delay)
                            self.wfile.write(response.body[start : start + response.chunk_size])
                            self.wfile.flush()
                    else:
                        self.wfile.write(response.body)
                except (BrokenPipeError, ConnectionResetError):
                    pass

            do_GET = do_POST = do_DELETE = do_PUT = do_HEAD = do_OPTIONS = handle_one

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        if tls is not None:
            self.server.socket = tls.wrap_socket(self.server.socket, server_side=True)
        self.thread = threading.Thread(target=self.server.serve_forever, args=(0.05,), daemon=True)
        self.thread.start()

    @property
    def port(self):
        return self.server.server_address[1]

    @property
    def url(self):
        return f"{'https' if self.tls else 'http'}://127.0.0.1:{self.port}"

    def reply(self, method, path, response):
        """Answer every `method` request for `path` (the target without its query) this way."""
        self.routes[(method, path)] = lambda request: response

    def on(self, method, path, handler):
        """Answer `method` requests for `path` with `handler(request) -> Response`."""
        self.routes[(method, path)] = handler

    def answer(self, request):
        handler = self.routes.get((request.method, request.path)) or self.routes.get((request.method, "*"))
        if handler is None:
            return json_response({"error": f"{self.name}: nothing scripted for {request.method} {request.path}"}, 404)
        return handler(request)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Services:
    def __init__(self):
        self.halvane = FakeService("halvane")
        self.tamsel = FakeService("tamsel")
        self.wiki = FakeService("wiki")

    def all(self):
        return [self.halvane, self.tamsel, self.wiki]

    def close(self):
        for s in self.all():
            s.close()


@dataclass
class Run:
    returncode: int
    stdout: bytes
    stderr: bytes


@pytest.fixture
def services():
    s = Services()
    yield s
    s.close()


@pytest.fixture
def home(tmp_path):
    path = tmp_path / "home"
    path.mkdir()
    return path


@pytest.fixture
def base_env(tmp_path, home, services):
    """The controlled environment every run starts from; tests may change it."""
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": str(home),
        "TMPDIR": str(tmp),
        "LANG": "C.UTF-8",
        "OSTREL_HALVANE_URL": services.halvane.url,
        "OSTREL_TAMSEL_URL": services.tamsel.url,
        "OSTREL_WIKI_URL": services.wiki.url,
    }
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "ASAN_SYMBOLIZER_PATH"):
        if key in os.environ:
            env[key] = os.environ[key]
    return env


@pytest.fixture
def run(base_env, tmp_path):
    """run(*args, env=..., unset=..., cwd=..., binary=...) -> Run with the raw bytes of both streams."""

    def _run(*args, env=None, unset=(), cwd=None, binary=None, timeout=60):
        environment = dict(base_env)
        environment.update(env or {})
        for key in unset:
            environment.pop(key, None)
        exe = binary or BINARY
        argv = [os.fsencode(a) if isinstance(a, str) else a for a in args]
        completed = subprocess.run(
            [exe, *argv],
            env=environment,
            cwd=cwd or tmp_path,
            stdin=subprocess.DEVNULL,
            capture_output=True,
            timeout=timeout,
        )
        return Run(completed.returncode, completed.stdout, completed.stderr)

    return _run


@pytest.fixture(autouse=True)
def _binary_is_built():
    if not BINARY or not os.path.exists(BINARY):
        pytest.fail("OSTREL_MOLECULE_BIN must name the built ostrel-molecule binary")


def testdata(*parts):
    """The path of a file in the third-party test data."""
    assert os.path.isdir(TESTDATA_DIR), f"no test data folder {TESTDATA_DIR}: set OSTREL_TESTDATA_DIR"
    return os.path.join(TESTDATA_DIR, *parts)


def _default_urls():
    """The built-in base URLs, read from the one file that defines them."""
    text = open(os.path.join(PROJECT_ROOT, "cmake", "DefaultUrls.cmake"), encoding="utf-8").read()
    urls = {}
    for line in text.splitlines():
        if line.startswith("set(OSTREL_DEFAULT_"):
            name, value = line[len("set(OSTREL_DEFAULT_") :].rstrip(")").split(" ", 1)
            urls[name.replace("_URL", "").lower()] = value.strip('"')
    return urls


DEFAULT_URLS = _default_urls()


def closed_port_url():
    """An http URL on 127.0.0.1 where nothing listens."""
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    return f"http://127.0.0.1:{port}"


def glb_with(gltf):
    """A binary glTF whose first chunk is the JSON of `gltf`, padded as the format asks."""
    json_bytes = jsonlib.dumps(gltf).encode()
    chunk = json_bytes + b" " * (-len(json_bytes) % 4)
    return b"glTF" + struct.pack("<III", 2, 20 + len(chunk), len(chunk)) + b"JSON" + chunk


# The least a converter's GLB must hold to be uploaded: one primitive with positions.
MODEL_GLB = glb_with({"asset": {"version": "2.0"}, "accessors": [{"count": 3, "type": "VEC3", "componentType": 5126}],
                      "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}]})


def fake_converter(bin_dir, script_body='/bin/cat "$MODEL_GLB" > "$OUT"'):
    """`which` finds python3; python3 has cadquery; its conversion scripts run `script_body`
    with $OUT set to the output path the script names and $MODEL_GLB to a file holding
    MODEL_GLB (by default copied to $OUT)."""
    bin_dir.mkdir()
    (bin_dir / "model.glb").write_bytes(MODEL_GLB)
    (bin_dir / "which").write_text('#!/bin/sh\n[ "$1" = python3 ] && echo /fake/python3 && exit 0\nexit 1\n')
    (bin_dir / "python3").write_text(
        "#!/bin/sh\n"
        'case "$2" in\n'
        '  "import cadquery") exit 0 ;;\n'
        '  import\\ *) exit 1 ;;\n'
        "esac\n"
        'OUT=$(printf "%s" "$2" | /usr/bin/sed -n \'s/.*export(shape, r"\\([^"]*\\)".*/\\1/p\')\n'
        f'MODEL_GLB="{bin_dir / "model.glb"}"\n'
        + script_body + "\n"
    )
    for f in bin_dir.iterdir():
        f.chmod(0o755)
