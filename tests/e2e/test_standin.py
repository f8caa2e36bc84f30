"""The local stand-in of the platform (standin/) with the real binary, and scripts/demo around it."""

import contextlib
import http.client
import json
import os
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

from conftest import BINARY, ERROR, OK

ROOT = Path(__file__).resolve().parents[2]
STANDIN = ROOT / "standin" / "ostrel_standin.py"
EXAMPLES = ROOT / "examples"
DEMO = ROOT / "scripts" / "demo"
PYTHON = "/usr/bin/python3"
SLUG = "demo-relay-board-12"

sys.path.insert(0, str(ROOT / "standin"))
from storage import Store  # noqa: E402


class Standin:
    """One stand-in process on a database file; restartable on the same file."""

    def __init__(self, directory, token="tok-standin"):
        self.directory = directory
        self.db = directory / "standin.sqlite3"
        self.ready_file = directory / "ready.json"
        self.log = directory / "standin.log"
        self.token = token
        self.process = None

    def start(self):
        self.ready_file.unlink(missing_ok=True)
        with open(self.log, "ab") as log:
            self.process = subprocess.Popen(
                [PYTHON, str(STANDIN), "--db", str(self.db), "--token", self.token, "--ready-file", str(self.ready_file)],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log,
            )
        deadline = time.monotonic() + 15
        while not self.ready_file.exists():
            assert self.process.poll() is None, self.log.read_text()
            assert time.monotonic() < deadline, "the stand-in did not get ready"
            time.sleep(0.02)
        self.ready = json.loads(self.ready_file.read_text())
        assert self.ready["pid"] == self.process.pid
        return self

    def url(self, service):
        return self.ready[service]

    def env(self, token=None):
        return {
            "OSTREL_HALVANE_URL": self.url("halvane"),
            "OSTREL_TAMSEL_URL": self.url("tamsel"),
            "OSTREL_WIKI_URL": self.url("wiki"),
            "OSTREL_API_TOKEN": self.token if token is None else token,
        }

    def request(self, service, method, path, body=b"", headers=None, key=True):
        """One raw exchange: (status, headers, body)."""
        headers = dict(headers or {})
        if key:
            headers.setdefault("X-Api-Key", self.token)
        port = int(self.url(service).rsplit(":", 1)[1])
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        try:
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def signal(self, signum):
        self.process.send_signal(signum)
        return self.process.wait(timeout=15)

    def store(self):
        return Store(self.db)


@pytest.fixture
def standin(tmp_path):
    directory = tmp_path / "standin"
    directory.mkdir()
    s = Standin(directory).start()
    yield s
    if s.process.poll() is None:
        s.signal(signal.SIGKILL)


def pid_is_gone(pid):
    """True when no process has the pid, or only a zombie waiting for its parent."""
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except (FileNotFoundError, ProcessLookupError):
        return True
    return state == "Z"


def example(name):
    return str(EXAMPLES / f"led-indicator.{name}")


def listed(r):
    """The molecules printed by a successful list."""
    assert r.returncode == 0, r.stderr
    head, _, rest = r.stdout.partition(b"\n")
    assert head.startswith(OK) and head.endswith(b" molecule(s)")
    return json.loads(rest) if rest else []


def multipart(fields, files, boundary="----TestBoundary1"):
    body = b""
    for name, value in fields:
        body += f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"\r\n\r\n'.encode() + value.encode() + b"\r\n"
    for name, filename, content in files:
        body += (
            f'--{boundary}\r\nContent-Disposition: form-data; name="{name}"; filename="{filename}"\r\n'
            "Content-Type: application/octet-stream\r\n\r\n"
        ).encode() + content + b"\r\n"
    body += f"--{boundary}--\r\n".encode()
    return {"Content-Type": f"multipart/form-data; boundary={boundary}"}, body


class TestProgramAgainstTheStandin:
    def test_health_create_optimize_list_delete(self, run, standin):
        env = standin.env()
        r = run("health", env=env)
        assert (r.returncode, r.stderr) == (0, b"")
        assert r.stdout == (
            OK + f"Halvane API reachable ({standin.url('halvane')})\n".encode()
            + OK + f"Tamsel API reachable ({standin.url('tamsel')})\n".encode()
        )

        r = run("create", "--name", "LED indicator", "--owner", "lab", "--description", "green LED",
                "--glb", example("glb"), "--pcb", example("kicad_pcb"), "--sch", example("kicad_sch"),
                "--pro", example("kicad_pro"), "--no-optimize", env=env)
        assert (r.returncode, r.stderr) == (0, b"")
        assert r.stdout == OK + b'Created molecule "LED indicator" (v1).\n'
        # A second upload is the next version and queues its optimisation itself.
        r = run("create", "--name", "LED indicator", "--owner", "lab", "--description", "green LED, rev 2",
                "--glb", example("glb"), "--extra", str(EXAMPLES / "README.md"), env=env)
        assert r.stdout == (
            OK + b'Optimization queued for "LED indicator" v2 (job job-1)\n'
            + OK + b'Created molecule "LED indicator" (v2). Optimization queued. 1 extra file(s) attached.\n'
        )
        r = run("optimize", "--owner", "lab", "--name", "LED indicator", "--version", "v1", "--glb", "led-indicator.glb", env=env)
        assert r.stdout == OK + b'Optimization queued for "LED indicator" v1 (job job-2)\n'
        r = run("optimize-fusion", "--owner", "lab", "--name", "LED indicator", "--version", "v2", "--usdz", "m.usdz", "--silk-top", "", env=env)
        assert r.stdout == OK + b'Fusion optimization queued for "LED indicator" v2 (job job-3)\n'

        assert listed(run("list", env=env)) == [{
            "description": "green LED, rev 2", "files": ["led-indicator.glb", "README.md"], "latestVersion": "v2",
            "name": "LED indicator", "owner": "lab", "sourceType": "kicad", "wikiRef": None,
        }]
        store = standin.store()
        assert store.version_files("lab", "LED indicator", "v1") == [
            (field, Path(example(ext)).name, Path(example(ext)).read_bytes())
            for field, ext in [("glbFile", "glb"), ("kicadPcbFile", "kicad_pcb"), ("kicadSchFile", "kicad_sch"),
                               ("kicadProFile", "kicad_pro")]
        ]
        assert [(j["jobId"], j["kind"], j["version"]) for j in store.jobs()] == [
            ("job-1", "kicad", "v2"), ("job-2", "kicad", "v1"), ("job-3", "fusion", "v2"),
        ]
        assert store.jobs()[2]["request"]["usdzFilename"] == "m.usdz"

        r = run("delete", "--owner", "lab", "--name", "LED indicator", env=env)
        assert (r.returncode, r.stdout) == (0, OK + b'Deleted molecule "LED indicator" owned by lab\n')
        assert listed(run("list", env=env)) == []
        assert store.version_files("lab", "LED indicator", "v1") == []

    @pytest.mark.parametrize(
        "args, status",
        [
            (["delete", "--owner", "lab", "--name", "never made"], "DELETE {halvane}/api/molecules/lab/never%20made: 404"),
            (["optimize", "--owner", "lab", "--name", "n", "--version", "v1", "--glb", "g"],
             "POST {halvane}/api/molecules/queue-optimization: 404"),
        ],
    )
    def test_unknown_molecule_is_a_404_the_program_reports(self, run, standin, args, status):
        r = run(*args, env=standin.env())
        assert r.returncode == 1
        assert r.stderr.startswith(ERROR + status.format(halvane=standin.url("halvane")).encode() + b': {"error": ')

    def test_names_with_reserved_characters_survive_the_delete_path(self, run, standin):
        env = standin.env()
        name = "a/b ?#% é"
        assert run("create", "--name", name, "--owner", "o w", "--obj", example("glb"), "--description", "d", env=env).returncode == 0
        assert [m["name"] for m in listed(run("list", env=env))] == [name]
        r = run("delete", "--owner", "o w", "--name", name, env=env)
        assert (r.returncode, r.stderr) == (0, b"")
        assert listed(run("list", env=env)) == []

    def test_import_of_the_seeded_page(self, run, standin):
        env = standin.env()
        r = run("import", SLUG, "--owner", "lab", env=env)
        assert (r.returncode, r.stderr) == (0, b""), "the seeded GLB is anchored and the page has a footprint"
        assert r.stdout.startswith(OK + f"Imported '{SLUG}' → lab/demo-relay-board (server-side: reused wiki GLB {SLUG}.glb, ".encode())
        assert b"Version v1. " in r.stdout
        r = run("import", SLUG, "--owner", "lab", env=env)
        assert b"Version v2. " in r.stdout
        (molecule,) = listed(run("list", env=env))
        assert (molecule["name"], molecule["latestVersion"], molecule["wikiRef"]) == ("demo-relay-board", "v2", SLUG)
        assert molecule["files"] == [f"{SLUG}.glb", f"{SLUG}.kicad_pcb", f"{SLUG}_footprint.json"]

        r = run("import", "no-such-page", "--owner", "lab", env=env)
        assert r.returncode == 1
        assert r.stderr.startswith(
            ERROR + f"could not read molecule 'no-such-page' from the wiki ({standin.url('wiki')}): "
            f"GET {standin.url('wiki')}/api/v1/pages/no-such-page: 404: ".encode()
        )


    @pytest.mark.parametrize(
        "slug, name, warnings",
        [
            ("quombles-taprite-solenoid-638-0031-v1", "quombles-taprite-solenoid-638-0031-v1", []),
            ("usb-c-breakout-2", "usb-c-breakout", [b"WARN: usb-c-breakout-2.glb has no molecule_anchor node"]),
            ("m3-standoff-10mm-4", "m3-standoff-10mm", [b"WARN: the wiki page has neither a _footprint.json nor a board file"]),
        ],
    )
    def test_the_other_seeded_pages_import_with_their_warnings(self, run, standin, slug, name, warnings):
        r = run("import", slug, "--owner", "lab", env=standin.env())
        assert r.returncode == 0, r.stderr
        assert r.stdout.startswith(OK + f"Imported '{slug}' → lab/{name} ".encode())
        program_warnings = [line for line in r.stderr.splitlines() if not line.startswith(b"WARN: the page has")]
        assert len(program_warnings) == len(warnings)
        for line, start in zip(program_warnings, warnings):
            assert line.startswith(start), line


class TestPrintEnv:
    """--print-env: the stand-in in the background, and shell lines that point the program at it."""

    @staticmethod
    def start(tmp_path, *extra):
        return subprocess.run([PYTHON, str(STANDIN), "--db", str(tmp_path / "s.sqlite3"), "--print-env", *extra],
                              stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)

    @staticmethod
    def stop(pid):
        os.kill(pid, signal.SIGTERM)
        deadline = time.monotonic() + 15
        while not pid_is_gone(pid):
            assert time.monotonic() < deadline, "SIGTERM stops it"
            time.sleep(0.05)

    def test_lines_for_eval_point_the_program_at_it(self, tmp_path):
        started = self.start(tmp_path, "--token", "tok'en")
        assert started.returncode == 0, started.stderr
        lines = started.stdout.splitlines()
        assert [line.split("=", 1)[0] for line in lines] == [
            "export OSTREL_HALVANE_URL", "export OSTREL_TAMSEL_URL", "export OSTREL_WIKI_URL",
            "export OSTREL_API_TOKEN", "OSTREL_STANDIN_PID",
        ]
        pid = int(lines[-1].split("=", 1)[1])
        try:
            assert "kill \"$OSTREL_STANDIN_PID\"" in started.stderr
            script = started.stdout + f'"{BINARY}" list && "{BINARY}" import usb-c-breakout-2 --owner lab\n' \
                'printf "%s\\n" "$OSTREL_API_TOKEN"'
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(tmp_path)}
            for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
                if key in os.environ:
                    env[key] = os.environ[key]
            r = subprocess.run(["bash", "-c", script], env=env, capture_output=True, timeout=60)
            assert r.returncode == 0, r.stderr
            assert r.stdout.startswith(OK + b"0 molecule(s)\n" + OK + b"Imported 'usb-c-breakout-2'")
            assert r.stdout.endswith(b"\ntok'en\n"), "the token survives the shell's quoting"
            assert os.getsid(pid) == pid, "a session of its own: the terminal's signals do not reach it"
            log = (tmp_path / "s.sqlite3.log").read_text()
            assert '"GET /molecules HTTP/1.1" 200' in log and "POST /api/molecules/import" in log
        finally:
            self.stop(pid)

    def test_without_a_token_it_chooses_a_random_one(self, tmp_path):
        pids, tokens = [], []
        try:
            for _ in range(2):
                started = self.start(tmp_path)
                assert started.returncode == 0, started.stderr
                variables = dict(line.removeprefix("export ").split("=", 1) for line in started.stdout.splitlines())
                pids.append(int(variables["OSTREL_STANDIN_PID"]))
                tokens.append(variables["OSTREL_API_TOKEN"])
        finally:
            for pid in pids:
                self.stop(pid)
        assert all(re.fullmatch(r"[0-9a-f]{32}", t) for t in tokens) and tokens[0] != tokens[1]

    def test_a_stand_in_that_cannot_start_fails_at_once_with_its_reason(self, tmp_path):
        started = subprocess.run([PYTHON, str(STANDIN), "--db", str(tmp_path / "no" / "such" / "s.sqlite3"),
                                  "--log", str(tmp_path / "s.log"), "--print-env"],
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        assert (started.returncode, started.stdout) == (1, "")
        assert "unable to open database file" in started.stderr
        assert started.stderr.endswith("ostrel_standin: the stand-in did not get ready\n")


class TestApiKey:
    COMMANDS = {
        "list": ["list"],
        "create": ["create", "--name", "n", "--owner", "o", "--glb", example("glb"), "--description", "d"],
        "optimize": ["optimize", "--owner", "o", "--name", "n", "--version", "v1", "--glb", "g"],
        "delete": ["delete", "--owner", "o", "--name", "n"],
    }

    @pytest.mark.parametrize("token, error", [("", "missing X-Api-Key header"), ("wrong", "invalid api key")])
    @pytest.mark.parametrize("command", COMMANDS)
    def test_without_the_right_key_every_call_is_401_and_changes_nothing(self, run, standin, command, token, error):
        r = run(*self.COMMANDS[command], env=standin.env(token=token))
        assert r.returncode == 1
        assert f': 401: {{"error": "{error}"}}\n'.encode() in r.stderr
        assert listed(run("list", env=standin.env())) == []

    def test_probes_and_the_wiki_need_no_key(self, run, standin):
        assert run("health", env=standin.env(token="")).returncode == 0
        for service, path in [("halvane", "/"), ("tamsel", "/"), ("wiki", "/"), ("wiki", f"/api/v1/pages/{SLUG}")]:
            assert standin.request(service, "GET", path, key=False)[0] == 200


def form(fields=(("sourceType", "kicad"), ("name", "n"), ("username", "o")), files=(("glbFile", "m.glb", b"glTF"),)):
    return multipart(list(fields), list(files))


def raw(body, content_type="multipart/form-data; boundary=B"):
    return {"Content-Type": content_type}, body


def as_json(value):
    return raw(json.dumps(value).encode(), "application/json")


QUEUE = {"filename": "m.glb", "isKiCadModel": True, "moleculeName": "n", "username": "o", "version": "v1"}
MALFORMED = [
    # service, method, path, (headers, body), status, words of the error
    ("halvane", "POST", "/api/molecules/queue-optimization", raw(b"{not json", "application/json"), 400, "not valid JSON"),
    ("halvane", "POST", "/api/molecules/queue-optimization", raw(b"\xff\xfe", "application/json"), 400, "not valid JSON"),
    ("halvane", "POST", "/api/molecules/queue-optimization", raw(b"[1, 2]", "application/json"), 400, "JSON object"),
    ("halvane", "POST", "/api/molecules/queue-optimization", as_json({"filename": "m.glb"}), 400, "missing field 'isKiCadModel'"),
    ("halvane", "POST", "/api/molecules/queue-optimization", as_json({**QUEUE, "isKiCadModel": 1}), 400,
     "'isKiCadModel' must be a boolean"),
    ("halvane", "POST", "/api/molecules/queue-optimization", as_json({**QUEUE, "version": "v9"}), 404, "no version 'v9'"),
    ("halvane", "POST", "/api/molecules/queue-fusion-optimization", as_json({**QUEUE, "brdFilename": 3}), 400,
     "'brdFilename' must be a string or null"),
    ("halvane", "POST", "/api/molecules/import", as_json({"name": "n", "owner": "o", "wikiRef": "x"}), 400, "'includeSource'"),
    ("halvane", "POST", "/api/molecules/import",
     as_json({"includeSource": True, "name": "n", "owner": "o", "wikiRef": "nope"}), 404, "'nope' not found"),
    ("halvane", "POST", "/api/molecules/import",
     as_json({"includeSource": True, "name": "", "owner": "o", "wikiRef": SLUG}), 400, "'name' must not be empty"),
    ("halvane", "POST", "/api/molecules/create", raw(b'{"name": "n"}', "application/json"), 400, "multipart/form-data"),
    ("halvane", "POST", "/api/molecules/create", raw(b"--B--\r\n", "multipart/form-data"), 400, "boundary"),
    ("halvane", "POST", "/api/molecules/create", raw(b'--B\r\nContent-Disposition: form-data; name="name"\r\n\r\nn\r\n'), 400,
     "closing boundary"),
    ("halvane", "POST", "/api/molecules/create", raw(b'--B\r\nContent-Disposition: form-data; name="name"\r\nn\r\n--B--\r\n'), 400,
     "empty line"),
    ("halvane", "POST", "/api/molecules/create", raw(b"--B\r\nX-Other: 1\r\n\r\nn\r\n--B--\r\n"), 400, "without Content-Disposition"),
    ("halvane", "POST", "/api/molecules/create", raw(b"junk before\r\n--B--\r\n"), 400, "start with its boundary"),
    ("halvane", "POST", "/api/molecules/create", form(files=()), 400, "no files"),
    ("halvane", "POST", "/api/molecules/create", form(fields=(("sourceType", "kicad"), ("name", "n"))), 400, "missing field 'username'"),
    ("halvane", "POST", "/api/molecules/create", form(fields=(("sourceType", "KiCad"), ("name", "n"), ("username", "o"))), 400,
     "sourceType"),
    ("halvane", "POST", "/api/molecules/create", form(files=(("bogusFile", "m.glb", b"x"),)), 400, "unknown field 'bogusFile'"),
    ("halvane", "POST", "/api/molecules/create", form(files=(("glbFile", "a.glb", b"x"), ("glbFile", "b.glb", b"y"))), 400, "twice"),
    ("halvane", "POST", "/api/molecules/create", multipart([("sourceType", "kicad"), ("name", "n"), ("username", "o"),
                                                            ("glbFile", "not a file")], []), 400, "must be a file"),
    ("halvane", "GET", "/api/molecules/create", raw(b""), 405, "not allowed"),
    ("halvane", "DELETE", "/api/molecules/o/n", raw(b""), 404, "no molecule 'n'"),
    ("halvane", "DELETE", "/api/molecules/%ff/n", raw(b""), 400, "UTF-8"),
    ("halvane", "DELETE", "/api/molecules/o/n/extra", raw(b""), 404, "no such endpoint"),
    ("halvane", "GET", "/api/nothing", raw(b""), 404, "no such endpoint"),
    ("tamsel", "PUT", "/molecules", raw(b"[]"), 405, "not allowed"),
    ("tamsel", "GET", "/molecules/o", raw(b""), 404, "no such endpoint"),
    ("wiki", "GET", "/api/v1/pages/nope", raw(b""), 404, "no page 'nope'"),
    ("wiki", "GET", f"/blob/component/{SLUG}/missing.glb", raw(b""), 404, "no file"),
    ("wiki", "GET", f"/blob/board/{SLUG}/{SLUG}.glb", raw(b""), 404, "no file"),
    ("wiki", "POST", f"/api/v1/pages/{SLUG}", raw(b"{}"), 405, "not allowed"),
]


class TestMalformedRequests:
    def test_each_gets_a_json_error_and_nothing_is_stored(self, run, standin):
        for service, method, path, (headers, body), status, words in MALFORMED:
            got, answer_headers, answer = standin.request(service, method, path, body, headers)
            case = f"{service} {method} {path} {body[:60]!r}"
            assert got == status, (case, answer)
            assert answer_headers["Content-Type"] == "application/json", case
            assert words in json.loads(answer)["error"], (case, answer)
        assert standin.process.poll() is None
        assert listed(run("list", env=standin.env())) == []
        assert standin.store().jobs() == []

    def test_wrong_method_names_the_allowed_one(self, standin):
        status, headers, _ = standin.request("halvane", "GET", "/api/molecules/create")
        assert (status, headers["Allow"]) == (405, "POST")

    @pytest.mark.parametrize(
        "data, status",
        [
            (b"GET / HTTP/1.1\r\nHost: " + b"x" * 70000 + b"\r\n\r\n", 431),
            (b"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: many\r\n\r\n", 400),
            (b"POST /molecules HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 411),
            (b"BREW / HTTP/1.1\r\nHost: x\r\n\r\n", 501),
        ],
    )
    def test_broken_http_gets_a_json_error(self, standin, data, status):
        port = int(standin.url("tamsel").rsplit(":", 1)[1])
        with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
            connection.sendall(data)
            answer = b""
            while chunk := connection.recv(65536):
                answer += chunk
        head, _, body = answer.partition(b"\r\n\r\n")
        assert head.split(b" ")[1] == str(status).encode(), answer
        assert "error" in json.loads(body)
        assert standin.request("tamsel", "GET", "/")[0] == 200

    def test_a_client_that_hangs_up_mid_body_leaves_it_serving(self, run, standin):
        port = int(standin.url("halvane").rsplit(":", 1)[1])
        with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
            connection.sendall(b"POST /api/molecules/create HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n"
                               b"X-Api-Key: tok-standin\r\nContent-Type: multipart/form-data; boundary=B\r\n\r\n--B\r\n")
        headers, body = form()
        assert standin.request("halvane", "POST", "/api/molecules/create", body, headers)[0] == 200
        assert [m["name"] for m in listed(run("list", env=standin.env()))] == ["n"]


class TestLifecycle:
    def test_sigterm_exits_zero_and_removes_the_ready_file(self, standin):
        assert standin.signal(signal.SIGTERM) == 0
        assert not standin.ready_file.exists()
        assert "Traceback" not in standin.log.read_text()

    def test_sigkill_during_uploads_keeps_every_acknowledged_version_whole(self, run, standin):
        files = [("glbFile", "m.glb", os.urandom(300_000)), ("kicadPcbFile", "b.kicad_pcb", os.urandom(300_000)),
                 ("kicadSchFile", "b.kicad_sch", os.urandom(300_000))]
        acknowledged, refused = [], []  # (molecule name, version)

        def upload_until_it_dies(name):
            headers, body = multipart([("sourceType", "kicad"), ("name", name), ("username", "o")], files)
            while True:
                try:
                    status, _, answer = standin.request("halvane", "POST", "/api/molecules/create", body, headers)
                except (OSError, http.client.HTTPException):
                    return
                (acknowledged if status == 200 else refused).append((name, json.loads(answer).get("version")))

        # Rounds of concurrent uploads, two at a time into each molecule, each round ended by a
        # SIGKILL and a restart.
        for _ in range(3):
            uploaders = [threading.Thread(target=upload_until_it_dies, args=(f"burst-{u % 2}",)) for u in range(4)]
            for t in uploaders:
                t.start()
            target, deadline = len(acknowledged) + 6, time.monotonic() + 60
            while len(acknowledged) < target and not refused and time.monotonic() < deadline:
                time.sleep(0.01)
            standin.signal(signal.SIGKILL)
            for t in uploaders:
                t.join(timeout=60)
            assert len(acknowledged) >= target and refused == []
            with contextlib.closing(sqlite3.connect(standin.db)) as db:
                assert db.execute("PRAGMA integrity_check").fetchone() == ("ok",)
            standin.start()

        latest = {m["name"]: m["latestVersion"] for m in listed(run("list", env=standin.env()))}
        store = standin.store()
        assert len(set(acknowledged)) == len(acknowledged), "no version number is given out twice"
        for name, version in acknowledged:
            assert int(version[1:]) <= int(latest[name][1:])
        for name, version in latest.items():
            for n in range(1, int(version[1:]) + 1):
                assert store.version_files("o", name, f"v{n}") == files, f"{name} v{n}"
        r = run("create", "--name", "after", "--owner", "o", "--obj", example("glb"), "--description", "d", env=standin.env())
        assert r.stdout == OK + b'Created molecule "after" (v1).\n'


class TestDemo:
    def run_demo(self, tmp_path, binary):
        tmp = tmp_path / "demo-tmp"
        tmp.mkdir()
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TMPDIR": str(tmp), "HOME": str(tmp_path), "LANG": "C.UTF-8"}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        out, err = tmp_path / "demo.out", tmp_path / "demo.err"
        with open(out, "wb") as stdout, open(err, "wb") as stderr:
            process = subprocess.Popen([str(DEMO), str(binary)], cwd=tmp_path, env=env, stdin=subprocess.DEVNULL,
                                       stdout=stdout, stderr=stderr)
        return process, out, err, tmp

    @staticmethod
    def standin_pid(out):
        for line in out.read_text().splitlines():
            if line.startswith("Stand-in of the platform running (pid "):
                return int(line.split("(pid ")[1].rstrip(")"))
        return None

    @staticmethod
    def fake_binary(tmp_path, script):
        path = tmp_path / "fake-ostrel-molecule"
        path.write_text("#!/bin/sh\n" + script)
        path.chmod(0o755)
        return path

    def test_every_step_runs_and_nothing_is_left_behind(self, tmp_path):
        process, out, err, tmp = self.run_demo(tmp_path, BINARY)
        assert process.wait(timeout=300) == 0, err.read_text()
        text = out.read_text()
        commands = [line.split()[2] for line in text.splitlines() if line.startswith("$ ostrel-molecule ")]
        # With ostrel-step2glb built beside the program, the demo also uploads a STEP model.
        step = os.path.exists(os.path.join(os.path.dirname(BINARY), "ostrel-step2glb"))
        assert commands == ["health", "create", "optimize", "list", "import"] + ["create"] * step + ["delete", "list"]
        assert "--description 'A green LED" in text
        last_list = text.rsplit("$ ostrel-molecule list\n", 1)[1]
        assert f"{1 + step} molecule(s)" in last_list and '"wikiRef": "demo-relay-board-12"' in last_list
        assert ('"name": "Mounting plate"' in last_list) == step
        assert ("  converting STEP → GLB via " in err.read_text()) == step
        assert pid_is_gone(self.standin_pid(out))
        assert list(tmp.iterdir()) == []

    def test_a_failing_step_fails_the_demo_after_cleaning_up(self, tmp_path):
        binary = self.fake_binary(tmp_path, '[ "$1" = list ] && { echo "list broke" >&2; exit 3; }\nexit 0\n')
        process, out, err, tmp = self.run_demo(tmp_path, binary)
        assert process.wait(timeout=60) == 1
        assert "demo: 'ostrel-molecule list' failed (exit status 3)" in err.read_text()
        assert "$ ostrel-molecule import" not in out.read_text()
        assert pid_is_gone(self.standin_pid(out))
        assert list(tmp.iterdir()) == []

    @pytest.mark.parametrize("signum, status", [(signal.SIGTERM, 143), (signal.SIGINT, 130)])
    def test_a_signal_mid_step_stops_the_step_and_the_standin(self, tmp_path, signum, status):
        marker = tmp_path / "step.pid"
        binary = self.fake_binary(tmp_path, f'echo $$ > {marker}.partial && mv {marker}.partial {marker}\nexec sleep 60\n')
        process, out, err, tmp = self.run_demo(tmp_path, binary)
        deadline = time.monotonic() + 30
        while not marker.exists():
            assert process.poll() is None and time.monotonic() < deadline, err.read_text()
            time.sleep(0.02)
        process.send_signal(signum)
        assert process.wait(timeout=20) == status
        assert pid_is_gone(int(marker.read_text()))
        assert pid_is_gone(self.standin_pid(out))
        assert list(tmp.iterdir()) == []
