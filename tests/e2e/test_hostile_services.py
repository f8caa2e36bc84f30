"""The commands against services that misbehave on the wire.

Every case ends with its one fixed ERROR line (health: its ERROR and Hint lines, then the count)
and status 1, well within its time limit, and leaves nothing behind: no new file under HOME,
TMPDIR or the working directory, no process of its group, no connection the fake still holds
open. The time-limit cases run the test build whose limits are 2 s per request and 1 s per
connection.
"""

import ctypes
import json
import os
import re
import socket
import struct
import subprocess
import sys
import zlib
from dataclasses import dataclass

import pytest

from conftest import BINARY, DEFAULT_URLS, ERROR, HINT, OK, fake_converter, glb_with
from hostile import (
    EMULATED, SANITIZED, HostileService, Pause, Repeat, Trickle, address_space_limit, answer, gzip_bytes, head, json_answer,
    run_watched,
)

SHORT_LIMITS_BINARY = os.environ.get("OSTREL_MOLECULE_SHORT_LIMITS_BIN", "")
MiB = 1024 * 1024
TOKEN = "tok-hostile"
SLUG = "relay-board-12"
PAGE = f"/api/v1/pages/{SLUG}"
BLOB = f"/blob/component/{SLUG}/models/relay.glb"
PAGE_JSON = {"page": {"type": "component"}, "metadata": {"model_3d_path": "models/relay.glb"}}
PRIVATE = " (Private molecules aren't supported by import yet — make it public, or share its GLB.)"
TIMED_OUT = "Network Error: operation timed out: the request did not complete within 2 seconds"


def anchored_glb():
    return glb_with({"asset": {"version": "2.0"}, "nodes": [{"name": "molecule_anchor"}]})


@dataclass
class Command:
    argv: list
    service: str  # the service that gets the hostile request
    method: str
    path: str
    # The failure message of the hostile request as the command shows it.
    shown: callable = lambda platform, message: message

    def url(self, platform):
        base = platform.services[self.service].url
        return base if self.path == "/" else base + self.path


def health_lines(platform, message):
    return (
        f"Cannot reach Halvane API: {message}\n"
        + HINT.decode() + f"Check network. The API is at {DEFAULT_URLS['halvane']}\n"
        + ERROR.decode() + "1 API(s) unreachable"
    )


IMPORT = ["import", SLUG, "--owner", "lab"]
COMMANDS = {
    # health probes Halvane first; the hostile answer is Halvane's, Tamsel answers well.
    "health": Command(["health"], "halvane", "GET", "/", health_lines),
    "list": Command(["list"], "tamsel", "GET", "/molecules"),
    "delete": Command(["delete", "--owner", "lab", "--name", "old"], "halvane", "DELETE", "/api/molecules/lab/old"),
    "create": Command(
        ["create", "--name", "Board", "--owner", "lab", "--description", "d", "--glb", "board.glb"],
        "halvane", "POST", "/api/molecules/create",
    ),
    "import-page": Command(
        IMPORT, "wiki", "GET", PAGE,
        lambda p, m: f"could not read molecule '{SLUG}' from the wiki ({p.services['wiki'].url}): {m}.{PRIVATE}",
    ),
    "import-glb": Command(
        IMPORT, "wiki", "GET", BLOB,
        lambda p, m: f"failed to download GLB from {p.services['wiki'].url}{BLOB}: {m}",
    ),
    "import-post": Command(IMPORT, "halvane", "POST", "/api/molecules/import"),
}


class Platform:
    """The three services, answering well until a test makes one of them hostile."""

    def __init__(self, root):
        self.root = root
        self.services = {name: HostileService(name) for name in ("halvane", "tamsel", "wiki")}
        self.extra = []
        halvane, tamsel, wiki = (self.services[n] for n in ("halvane", "tamsel", "wiki"))
        halvane.on("GET", "/", json_answer({}))
        tamsel.on("GET", "/", json_answer({}))
        tamsel.on("GET", "/molecules", json_answer([]))
        halvane.on("DELETE", "/api/molecules/lab/old", json_answer({}))
        halvane.on("POST", "/api/molecules/create", json_answer({"version": "v1"}))
        halvane.on("POST", "/api/molecules/queue-optimization", json_answer({"result": {"jobId": "j1"}}))
        halvane.on("POST", "/api/molecules/import", json_answer({"version": "2"}))
        wiki.on("GET", PAGE, json_answer(PAGE_JSON))
        wiki.on("GET", PAGE + "/files", json_answer({"files": [{"path": "relay_footprint.json"}]}))
        wiki.on("GET", BLOB, answer(200, anchored_glb()))
        for name in ("home", "tmp", "work"):
            (root / name).mkdir()
        (root / "work" / "board.glb").write_bytes(anchored_glb())

    def another_service(self, host_name):
        service = HostileService("elsewhere", host_name)
        self.extra.append(service)
        return service

    def all(self):
        return list(self.services.values()) + self.extra

    def run(self, argv, binary=BINARY, env=None, preexec_fn=None):
        environment = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": str(self.root / "home"),
            "TMPDIR": str(self.root / "tmp"),
            "LANG": "C.UTF-8",
            "OSTREL_API_TOKEN": TOKEN,
            **{f"OSTREL_{name.upper()}_URL": s.url for name, s in self.services.items()},
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                environment[key] = os.environ[key]
        environment.update(env or {})
        return run_watched([binary, *argv], environment, self.root / "work", self.root, preexec_fn=preexec_fn)

    def close(self):
        for service in self.all():
            service.close()


@pytest.fixture
def platform(tmp_path):
    p = Platform(tmp_path)
    yield p
    p.close()


@pytest.fixture
def short_limits():
    if not SHORT_LIMITS_BINARY or not os.path.exists(SHORT_LIMITS_BINARY):
        pytest.fail("OSTREL_MOLECULE_SHORT_LIMITS_BIN must name the test build with short time limits")
    return SHORT_LIMITS_BINARY


def make_hostile(platform, name, steps):
    """Scripts the command's request, whatever method a redirect turns it into."""
    command = COMMANDS[name]
    for method in (command.method, None):
        platform.services[command.service].on(method, command.path, steps)
    return command


def assert_failed_with(platform, command, r, message):
    """One ERROR line (health: its block) with the message, status 1, and nothing left behind."""
    shown = command.shown(platform, message.format(method=command.method, url=command.url(platform)))
    assert r.stderr.decode() == ERROR.decode() + shown + "\n"
    assert r.returncode == 1
    tamsel_ok = OK + f"Tamsel API reachable ({platform.services['tamsel'].url})\n".encode()
    assert r.stdout == (tamsel_ok if command.argv == ["health"] else b"")
    assert r.leftovers == set()
    assert not r.stray_processes
    for service in platform.all():
        assert service.open_connections() == [], f"{service.name} still holds a connection open"


def cut_short(status, *headers):
    """Promises 100 bytes, sends 10, and closes."""
    return [head(status, "Content-Length: 100", *headers) + b"0123456789"]


def redirect_to_itself(status, path):
    return answer(status, b"moved", f"Location: {path}")


def glb_with_payload(size):
    """An anchored GLB followed by a binary chunk of `size` random bytes (a multiple of 4)."""
    glb = anchored_glb()
    payload = os.urandom(size)
    chunk = struct.pack("<I", len(payload)) + b"BIN\x00" + payload
    return glb[:8] + struct.pack("<I", len(glb) + len(chunk)) + glb[12:] + chunk


LIST_JSON = json.dumps([{"name": f"board-{i}"} for i in range(2000)]).encode()
BIG_GLB = glb_with_payload(195 * 1024)


def cut_in_half(data):
    return data[: len(data) // 2]


def without_trailer(data):
    """The gzip stream less its CRC and length."""
    return data[:-8]


GZIP_CUT = "Network Error: Error while processing content unencoding: unexpected end of the gzip stream"
NOT_DECODED = "Network Error: unsupported content encoding: {}"
NOT_GZIP = b"this is not gzip at all"
CUT_SHORT_READ = "Network Error: transfer closed with 90 bytes remaining to read"
NOT_GZIP_READ = "Network Error: Error while processing content unencoding: incorrect header check"
OVER_CAP = b"x" * (10 * MiB + 1)
TOO_MANY = "{method} {url}: transport error: Too Many Redirects: reached max redirects (5)"

# A status line that libcurl refuses before the program sees it is told in libcurl's words, which
# changed in its release 8 (Debian 12 has 7.88, Debian 13 8.14).
def libcurl_major():
    version = ctypes.CDLL("libcurl.so.4").curl_version
    version.restype = ctypes.c_char_p
    return int(re.match(rb"libcurl/(\d+)\.", version()).group(1))


UNSUPPORTED_VERSION = ("Unsupported HTTP version in response" if libcurl_major() < 8
                       else "Unsupported HTTP/1 subversion in response")

CASES = [
    # The connection closes before the declared body has come.
    ("list", cut_short(200), "invalid JSON response: Failed to read JSON: " + CUT_SHORT_READ),
    ("create", cut_short(200), "invalid JSON response: Failed to read JSON: " + CUT_SHORT_READ),
    ("import-glb", cut_short(200), "read body from {url}: " + CUT_SHORT_READ),
    ("delete", cut_short(500), "{method} {url}: 500: "),
    ("health", cut_short(503), "{method} {url}: 503: "),
    # ... or before the head has ended.
    ("list", [b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"],
     "{method} {url}: transport error: Network Error: the connection closed before the answer's head ended"),
    ("health", [b"HTTP/1.1 200 OK\r\n"],
     "{method} {url}: transport error: Network Error: the connection closed before the answer's head ended"),
    ("delete", [], "{method} {url}: transport error: Network Error: Empty reply from server"),
    # A malformed status line.
    ("list", [b"garbage\r\n\r\n"], "{method} {url}: transport error: Bad Status: Received HTTP/0.9 when not allowed"),
    ("health", [b"HTTP/1.1 abc OK\r\n\r\n"], "{method} {url}: transport error: Bad Status: " + UNSUPPORTED_VERSION),
    ("import-page", [b"HTTP/1.1 2000 OK\r\n\r\n"],
     "{method} {url}: transport error: Bad Status: Unsupported response code in HTTP response"),
    ("create", [b"HTTP/1.1 200 O\rK\r\nContent-Length: 2\r\n\r\n{}"],
     "{method} {url}: transport error: Bad Status: control character in the status line"),
    # An error body over 10 MiB: the status is shown, the text is empty.
    ("delete", answer(500, OVER_CAP), "{method} {url}: 500: "),
    ("health", answer(503, OVER_CAP), "{method} {url}: 503: "),
    ("create", answer(413, OVER_CAP), "{method} {url}: 413: "),
    ("import-page", answer(500, OVER_CAP), "{method} {url}: 500: "),
    ("import-glb", answer(404, OVER_CAP), "{method} {url}: 404: "),
    ("list", answer(500, gzip_bytes(b"x" * 20 * MiB), "Content-Encoding: gzip"), "{method} {url}: 500: "),
    # Content-Encoding gzip over bytes that are not gzip.
    ("list", answer(200, NOT_GZIP, "Content-Encoding: gzip"), "invalid JSON response: Failed to read JSON: " + NOT_GZIP_READ),
    ("import-post", answer(200, NOT_GZIP, "Content-Encoding: gzip"), "invalid JSON response: Failed to read JSON: " + NOT_GZIP_READ),
    ("import-glb", answer(200, NOT_GZIP, "Content-Encoding: gzip"), "read body from {url}: " + NOT_GZIP_READ),
    ("delete", answer(404, NOT_GZIP, "Content-Encoding: gzip"), "{method} {url}: 404: "),
    ("health", answer(503, NOT_GZIP, "Content-Encoding: gzip"), "{method} {url}: 503: "),
    # A gzip stream that stops early (the length declared matches what is sent) or lacks its
    # trailer, and codings that were never asked for: the body cannot be read.
    ("list", answer(200, cut_in_half(gzip_bytes(LIST_JSON)), "Content-Encoding: gzip"),
     "invalid JSON response: Failed to read JSON: " + GZIP_CUT),
    ("create", answer(200, without_trailer(gzip_bytes(b'{"version": "v1"}')), "Content-Encoding: gzip"),
     "invalid JSON response: Failed to read JSON: " + GZIP_CUT),
    ("import-glb", answer(200, cut_in_half(gzip_bytes(BIG_GLB)), "Content-Encoding: gzip"),
     "read body from {url}: " + GZIP_CUT),
    ("import-glb", answer(200, without_trailer(gzip_bytes(BIG_GLB)), "Content-Encoding: gzip"),
     "read body from {url}: " + GZIP_CUT),
    ("delete", answer(404, without_trailer(gzip_bytes(b"gone")), "Content-Encoding: gzip"), "{method} {url}: 404: "),
    ("health", answer(503, cut_in_half(gzip_bytes(b"down" * 100)), "Content-Encoding: gzip"), "{method} {url}: 503: "),
    ("list", answer(200, b"\x0b\x00\x80[]\x03", "Content-Encoding: br"),
     "invalid JSON response: Failed to read JSON: " + NOT_DECODED.format("br")),
    ("import-post", answer(200, b"", "Content-Encoding: br"),
     "invalid JSON response: Failed to read JSON: " + NOT_DECODED.format("br")),
    ("import-glb", answer(200, gzip_bytes(gzip_bytes(BIG_GLB)), "Content-Encoding: gzip", "Content-Encoding: gzip"),
     "read body from {url}: " + NOT_DECODED.format("gzip,gzip")),
    ("import-page", answer(200, b"(\xb5/\xfd", "Content-Encoding: zstd"),
     "invalid JSON response: Failed to read JSON: " + NOT_DECODED.format("zstd")),
    ("delete", answer(500, b"\x0b\x00\x80oops\x03", "Content-Encoding: br"), "{method} {url}: 500: "),
    # Content-Length given twice with different values: the length cannot be known.
    ("list", [head(200, "Content-Length: 2", "Content-Length: 5") + b"[]"],
     "{method} {url}: transport error: Bad Header: header Content-Length given twice with different values"),
    ("import-glb", [head(200, f"Content-Length: {len(anchored_glb())}", "content-length: 0") + anchored_glb()],
     "{method} {url}: transport error: Bad Header: header Content-Length given twice with different values"),
    ("health", [head(200, "Content-Length: 0", "Content-Length: 00000", "Content-Length: 7")],
     "{method} {url}: transport error: Bad Header: header Content-Length given twice with different values"),
    # A redirect loop, whatever the method turns into on the way.
    ("list", redirect_to_itself(302, "/molecules"), TOO_MANY),
    ("health", redirect_to_itself(301, "/"), TOO_MANY),
    ("delete", redirect_to_itself(301, "/api/molecules/lab/old"), TOO_MANY),
    ("create", redirect_to_itself(303, "/api/molecules/create"), TOO_MANY),
    ("import-page", redirect_to_itself(308, PAGE), TOO_MANY),
    # Header lines that are not headers.
    ("list", answer(200, b"[]", b"X-Trace: a\x00b"), "{method} {url}: transport error: Bad Header: Nul byte in header"),
    ("health", answer(200, b"{}", b"X-Trace: a\rb"), "{method} {url}: transport error: Bad Header: control character in header X-Trace"),
    ("delete", answer(200, b"{}", b"No colon here"), "{method} {url}: transport error: Bad Header: Header without colon"),
    ("create", answer(200, b"{}", b"X Trace: b"), "{method} {url}: transport error: Bad Header: a header name that is not a token"),
    ("import-glb", answer(200, anchored_glb(), b"X-Trace: \x1b[31mred"),
     "{method} {url}: transport error: Bad Header: control character in header X-Trace"),
    ("import-post", [head(200, "Content-Length: 99999999999999999999") + b"{}"],
     "{method} {url}: transport error: Bad Header: header Content-Length holds no valid length"),
    ("list", [head(200, "Content-Length: abc") + b"[]"], "{method} {url}: transport error: Bad Header: Invalid Content-Length: value"),
    ("delete", [head(200, "Content-Length: 2x") + b"{}"],
     "{method} {url}: transport error: Bad Header: header Content-Length holds no valid length"),
]


@pytest.mark.parametrize("name, steps, message", CASES, ids=[f"{c[0]}-{i}" for i, c in enumerate(CASES)])
def test_hostile_answer_ends_the_command_with_its_line(platform, name, steps, message):
    command = make_hostile(platform, name, steps)
    r = platform.run(command.argv)
    assert_failed_with(platform, command, r, message)


def gzip_members(*parts):
    return b"".join(gzip_bytes(p) for p in parts)


@pytest.mark.parametrize(
    "steps",
    [
        answer(200, gzip_members(LIST_JSON[:1000], LIST_JSON[1000:]), "Content-Encoding: gzip"),
        answer(200, gzip_bytes(LIST_JSON), "Content-Encoding: x-gzip"),
        answer(200, gzip_bytes(LIST_JSON), "Content-Encoding: identity, GZIP"),
        answer(200, gzip_bytes(LIST_JSON), "Content-Encoding: identity", "Content-Encoding: gzip"),
        answer(200, LIST_JSON, "Content-Encoding: identity"),
        [head(200, "Content-Encoding: gzip", "Transfer-Encoding: chunked"),
         b"".join(b"%x\r\n%s\r\n" % (len(piece), piece) for piece in (gzip_bytes(LIST_JSON)[:100], gzip_bytes(LIST_JSON)[100:]))
         + b"0\r\nX-Trailer: t\r\n\r\n"],
        [head(200, f"Content-Length: {len(LIST_JSON)}", f"Content-Length: {len(LIST_JSON)}") + LIST_JSON],
    ],
    ids=["two-members", "x-gzip", "identity-then-gzip", "two-headers", "identity", "chunked-with-trailer", "same-length-twice"],
)
def test_bodies_that_end_cleanly_are_read_whole(platform, steps):
    make_hostile(platform, "list", steps)
    r = platform.run(["list"])
    assert (r.returncode, r.stderr) == (0, b""), r.stderr
    assert r.stdout == OK + b"2000 molecule(s)\n" + json.dumps(json.loads(LIST_JSON), indent=2).encode() + b"\n"


def test_whole_gzip_coded_glb_is_imported(platform):
    make_hostile(platform, "import-glb", answer(200, gzip_bytes(BIG_GLB), "Content-Encoding: gzip"))
    r = platform.run(IMPORT)
    assert (r.returncode, r.stderr) == (0, b""), r.stderr
    assert [q.path for q in platform.services["halvane"].requests] == ["/api/molecules/import"]


@pytest.mark.parametrize("size, shown", [(10 * MiB, True), (10 * MiB + 1, False)])
def test_error_body_is_shown_up_to_ten_mebibytes(platform, size, shown):
    command = make_hostile(platform, "list", answer(500, b"x" * size))
    r = platform.run(command.argv)
    assert_failed_with(platform, command, r, "{method} {url}: 500: " + ("x" * size if shown else ""))


@pytest.mark.parametrize(
    "name, status, method_there",
    [("list", 302, "GET"), ("list", 307, "GET"), ("delete", 301, "GET"), ("create", 303, "GET"), ("import-post", 302, "GET")],
)
def test_api_key_does_not_follow_a_redirect_to_another_host(platform, name, status, method_there):
    elsewhere = platform.another_service("localhost")
    elsewhere.on(None, "/landing", answer(401, b"who are you?"))
    command = make_hostile(platform, name, answer(status, b"", f"Location: {elsewhere.url}/landing"))
    r = platform.run(command.argv)
    assert_failed_with(platform, command, r, "{method} {url}: 401: who are you?")
    asked = [q for q in platform.services[command.service].requests if q.path == command.path]
    assert [q.header("X-Api-Key") for q in asked] == [TOKEN]
    (landing,) = elsewhere.requests
    assert landing.header("Host") == f"localhost:{elsewhere.port}"
    assert (landing.method, landing.header("X-Api-Key"), landing.body) == (method_there, None, b"")


def test_redirect_ping_pong_between_hosts_stops_and_the_key_never_leaves(platform):
    elsewhere = platform.another_service("localhost")
    tamsel = platform.services["tamsel"]
    elsewhere.on("GET", "/molecules", answer(302, b"", f"Location: {tamsel.url}/molecules"))
    command = make_hostile(platform, "list", answer(302, b"", f"Location: {elsewhere.url}/molecules"))
    r = platform.run(command.argv)
    assert_failed_with(platform, command, r, TOO_MANY)
    assert [q.header("X-Api-Key") for q in tamsel.requests] == [TOKEN, None, None]
    assert [q.header("X-Api-Key") for q in elsewhere.requests] == [None, None]


def test_step_upload_cut_short_leaves_only_the_converted_glb(platform, tmp_path):
    fake_converter(tmp_path / "bin")
    (tmp_path / "work" / "part.step").write_text("ISO-10303-21;\n")
    make_hostile(platform, "create", cut_short(200))
    r = platform.run(
        ["create", "--name", "P", "--owner", "lab", "--description", "d", "--step", "part.step"],
        env={"PATH": str(tmp_path / "bin")},
    )
    assert r.returncode == 1
    assert r.stderr.endswith(ERROR + b"invalid JSON response: Failed to read JSON: " + CUT_SHORT_READ.encode() + b"\n")
    assert r.stderr.count(ERROR) == 1
    # The converted GLB stays in TMPDIR by design; nothing else is left.
    assert r.leftovers == {f"tmp/ostrel-molecule-step-{r.pid}-part.glb"}
    assert not r.stray_processes
    assert all(s.open_connections() == [] for s in platform.all())


# --- what a service may make the program hold or show --------------------------------------


@pytest.mark.skipif(SANITIZED, reason="the sanitizers cannot run under an address-space limit")
def test_glb_whose_first_chunk_claims_4_gib_is_not_kept(platform):
    # A first chunk claimed past 64 MiB is not kept for the anchor check, so 600 MiB of it pass
    # through a 512 MiB address space; the GLB counts as one without an anchor and the import
    # goes on. The length is not announced, so only the GLB's claim is big.
    header = b"glTF" + struct.pack("<III", 2, 0xFFFFFFFF, 0xFFFFFFF0) + b"JSON"
    steps = [head(200, "Connection: close") + header, Repeat(b" " * MiB, 600)]
    command = make_hostile(platform, "import-glb", steps)
    r = platform.run(command.argv, preexec_fn=address_space_limit())
    assert r.returncode == 0, r.stderr
    assert r.stderr.startswith(b"WARN: models/relay.glb has no molecule_anchor node")
    assert [q.path for q in platform.services["halvane"].requests] == ["/api/molecules/import"]


HOSTILE_TEXT = "\x1b]0;owned\x07\x1b[2J\x00\x7f\u009b1m Grüße — 日本\r\nsecond line\rOK: fake"
SHOWN_TEXT = "\\x1b]0;owned\\x07\\x1b[2J\\x00\\x7f\\u009b1m Grüße — 日本\\r\\nsecond line\\rOK: fake"


@pytest.mark.parametrize("name", ["list", "delete", "health", "import-page", "create"])
def test_error_body_reaches_the_terminal_with_its_controls_escaped(platform, name):
    command = make_hostile(platform, name, answer(500, HOSTILE_TEXT.encode()))
    r = platform.run(command.argv)
    assert_failed_with(platform, command, r, "{method} {url}: 500: " + SHOWN_TEXT)


def test_service_strings_in_ok_and_warn_lines_are_escaped(platform):
    halvane = platform.services["halvane"]
    halvane.on("POST", "/api/molecules/create", json_answer({"version": "v1\x1b[2J"}))
    halvane.on("POST", "/api/molecules/queue-optimization", json_answer({"result": {"jobId": "j\r\x9b"}}))
    created = platform.run(["create", "--name", "Board", "--owner", "lab", "--description", "d", "--glb", "board.glb"])
    assert (created.returncode, created.stderr) == (0, b"")
    assert created.stdout == (
        OK + 'Optimization queued for "Board" v1\\x1b[2J (job j\\r\\u009b)\n'.encode()
        + OK + 'Created molecule "Board" (v1\\x1b[2J). Optimization queued.\n'.encode()
    )
    halvane.on("POST", "/api/molecules/import", json_answer({"version": "2", "warnings": ["\x1b]0;x\x07 careful", 7]}))
    imported = platform.run(IMPORT)
    assert imported.returncode == 0
    assert imported.stderr == b"WARN: \\x1b]0;x\\x07 careful\nWARN: 7\n"


def test_list_output_escapes_del_and_c1_and_keeps_the_rest(platform):
    molecules = [{"name": "a\x1b[2J\x7f\x9b\u00a0é", "tags": ["\r"]}]
    platform.services["tamsel"].on("GET", "/molecules", json_answer(molecules))
    r = platform.run(["list"])
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout == OK + b"1 molecule(s)\n" + (
        '[\n  {\n    "name": "a\\u001b[2J\\u007f\\u009b\u00a0é",\n    "tags": [\n      "\\r"\n    ]\n  }\n]\n'
    ).encode()


# --- time limits, with the test build's 2 s per request and 1 s per connection ------------------

# Far more than the limits allow: each of these would take minutes without them.
TRICKLED_BODY = [head(200, "Content-Length: 1000"), Trickle(b" " * 1000, 0.2)]
TRICKLED_HEAD = [Trickle(head(200, "Content-Length: 2") + b"{}", 0.2)]

SLOW = [
    ("list", TRICKLED_BODY, "invalid JSON response: " + TIMED_OUT),
    ("create", TRICKLED_BODY, "invalid JSON response: " + TIMED_OUT),
    ("import-glb", TRICKLED_BODY, "read body from {url}: " + TIMED_OUT),
    ("import-page", TRICKLED_HEAD, "{method} {url}: transport error: " + TIMED_OUT),
    ("delete", TRICKLED_HEAD, "{method} {url}: transport error: " + TIMED_OUT),
    ("health", TRICKLED_HEAD, "{method} {url}: transport error: " + TIMED_OUT),
    ("health", [head(503, "Content-Length: 1000"), Trickle(b"x" * 1000, 0.2)], "{method} {url}: 503: "),
    ("list", [Pause(120)], "{method} {url}: transport error: " + TIMED_OUT),
]


@pytest.mark.parametrize("name, steps, message", SLOW, ids=[f"{c[0]}-{i}" for i, c in enumerate(SLOW)])
def test_slow_service_is_cut_off_by_the_request_limit(platform, short_limits, name, steps, message):
    command = make_hostile(platform, name, steps)
    r = platform.run(command.argv, binary=short_limits)
    assert_failed_with(platform, command, r, message)
    assert r.seconds < 20, "the limit, not the service, ended the request"


def test_request_limit_spans_every_redirect(platform, short_limits):
    tamsel = platform.services["tamsel"]
    tamsel.on("GET", "/next", [Pause(1.2)] + json_answer([]))
    command = make_hostile(platform, "list", [Pause(1.2)] + answer(302, b"", "Location: /next"))
    r = platform.run(command.argv, binary=short_limits)
    assert_failed_with(platform, command, r, "{method} {url}: transport error: " + tamsel.url + "/next: " + TIMED_OUT)


# Heads that promise a body which comes only 30 s later, when the service closes the connection.
NO_BODY_YET = [Pause(30)]


@pytest.mark.parametrize("status, headers", [(200, []), (404, []), (302, []), (401, ["Content-Encoding: br"])])
def test_probe_ends_when_the_head_is_complete(platform, status, headers):
    make_hostile(platform, "health", [head(status, "Content-Length: 100", *headers)] + NO_BODY_YET)
    r = platform.run(["health"])
    assert r.seconds < 20, "the probe waited for the body"
    assert r.stderr == b""
    assert r.stdout == (
        OK + f"Halvane API reachable ({platform.services['halvane'].url})\n".encode()
        + OK + f"Tamsel API reachable ({platform.services['tamsel'].url})\n".encode()
    )
    assert (r.returncode, r.leftovers, r.stray_processes) == (0, set(), False)
    assert all(service.open_connections() == [] for service in platform.all())


@pytest.mark.parametrize(
    "name, status, final",
    [("list", 302, []), ("delete", 301, {}), ("create", 303, {"version": "v1"}), ("import-page", 307, PAGE_JSON)],
)
def test_redirect_is_followed_as_soon_as_its_head_is_known(platform, short_limits, name, status, final):
    # With the test build's 2 s limit, waiting for the redirect's body would fail the request.
    command = COMMANDS[name]
    service = platform.services[command.service]
    service.on(command.method, command.path, [head(status, "Location: /final", "Content-Length: 100")] + NO_BODY_YET)
    service.on("GET", "/final", json_answer(final))
    r = platform.run(command.argv, binary=short_limits)
    assert (r.returncode, r.stderr) == (0, b""), r.stderr
    assert [q.path for q in service.requests][:2] == [command.path, "/final"]
    assert all(s.open_connections() == [] for s in platform.all())


def run_in_private_network(scenario, binary, tmp_path):
    """Runs private_network.py's scenario in new user, network and mount namespaces."""
    helper = os.path.join(os.path.dirname(os.path.abspath(__file__)), "private_network.py")
    try:
        probe = subprocess.run(["unshare", "-rnm", "ip", "link", "set", "lo", "up"], capture_output=True, timeout=30)
    except FileNotFoundError as missing:
        pytest.skip(f"no private network namespace: {missing.filename} is not installed")
    if probe.returncode != 0:
        pytest.skip("no private network namespace here: unshare -rnm refused: " + probe.stderr.decode().strip())
    done = subprocess.run(["unshare", "-rnm", sys.executable, helper, scenario, binary, str(tmp_path)],
                          capture_output=True, timeout=300)
    assert done.returncode == 0, done.stderr.decode()
    return json.loads(done.stdout)


def test_name_lookup_is_cut_off_by_the_connect_limit(short_limits, tmp_path):
    r = run_in_private_network("connect", short_limits, tmp_path)
    assert r["stderr"] == (ERROR.decode() + "GET http://tamsel.example.com/molecules: transport error: "
                           "Connection Failed: connection timed out after 1 seconds\n")
    assert (r["returncode"], r["stdout"]) == (1, "")
    assert r["seconds"] < 20, "the lookup of 450 s was waited for"


@pytest.mark.skipif(EMULATED, reason="under the emulator the first request and its redirect take longer "
                    "than the whole 2-second limit, so the lookup after the redirect is never reached")
def test_name_lookup_after_a_redirect_is_cut_off_by_the_request_limit(short_limits, tmp_path):
    r = run_in_private_network("whole", short_limits, tmp_path)
    assert r["stderr"] == (ERROR.decode() + f"GET {r['tamsel_url']}/molecules: transport error: "
                           "http://far.example.com/next: " + TIMED_OUT + "\n")
    assert (r["returncode"], r["stdout"]) == (1, "")
    assert r["seconds"] < 20, "the lookup of 450 s was waited for"


@pytest.fixture
def unaccepting_url():
    """An address whose listen queue is full, so a new connection is never established."""
    server = socket.socket()
    server.bind(("127.0.0.1", 0))
    server.listen(0)
    address = server.getsockname()
    fillers = []
    for _ in range(16):
        probe = socket.socket()
        probe.settimeout(0.3)
        try:
            probe.connect(address)
        except OSError:
            probe.close()
            break
        fillers.append(probe)
    else:
        pytest.skip("this system completes every connection; no way to make one hang")
    yield f"http://{address[0]}:{address[1]}"
    for s in fillers:
        s.close()
    server.close()


def test_connection_that_never_completes_is_cut_off_by_the_connect_limit(platform, short_limits, unaccepting_url):
    r = platform.run(["list"], binary=short_limits, env={"OSTREL_TAMSEL_URL": unaccepting_url})
    assert r.stderr == ERROR + f"GET {unaccepting_url}/molecules: transport error: Connection Failed: connection timed out after 1 seconds\n".encode()
    assert (r.returncode, r.leftovers, r.stray_processes) == (1, set(), False)
    assert r.seconds < 20


def test_only_the_test_build_can_shorten_the_limits(platform, short_limits):
    # The override is not even linked into the shipped program.
    assert b"replace_time_limits_for_tests" in open(short_limits, "rb").read()
    assert b"replace_time_limits_for_tests" not in open(BINARY, "rb").read()
    # Same environment, same slow answer: only the test build gives up.
    platform.services["tamsel"].on("GET", "/molecules", [Pause(2.5)] + json_answer([1]))
    shipped = platform.run(["list"])
    assert (shipped.returncode, shipped.stderr) == (0, b"")
    assert shipped.stdout.startswith(OK + b"1 molecule(s)\n")
    assert platform.run(["list"], binary=short_limits).returncode == 1


# --- sizes and memory: what a service claims never decides an allocation -----------------------



def claims(length, body):
    """Declares `length` bytes and sends only `body`."""
    return [head(200, f"Content-Length: {length}") + body]


def transfer_closed(length, sent):
    return f"Network Error: transfer closed with {length - sent} bytes remaining to read"


HUGE = [10**15, 99999999999999, 40 * 1024**3]
CLAIMED = [
    (name, length, body, message)
    for length in HUGE
    for name, body, message in [
        ("list", b"[]", "invalid JSON response: Failed to read JSON: " + transfer_closed(length, 2)),
        ("create", b"{}", "invalid JSON response: Failed to read JSON: " + transfer_closed(length, 2)),
        ("delete", b"{}", "invalid JSON response: Failed to read JSON: " + transfer_closed(length, 2)),
        ("import-post", b"{}", "invalid JSON response: Failed to read JSON: " + transfer_closed(length, 2)),
        ("import-glb", anchored_glb(), "read body from {url}: " + transfer_closed(length, len(anchored_glb()))),
    ]
]


@pytest.mark.parametrize("name, length, body, message", CLAIMED, ids=[f"{c[0]}-{c[1]}" for c in CLAIMED])
def test_a_claimed_length_is_not_believed(platform, name, length, body, message):
    command = make_hostile(platform, name, claims(length, body))
    r = platform.run(command.argv)
    assert_failed_with(platform, command, r, message)


def gzip_of_spaces(size):
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)
    block = b" " * MiB
    return b"".join([packer.compress(block) for _ in range(size // MiB)] + [packer.flush()])


CHUNK = b"%x\r\n" % MiB + b" " * MiB + b"\r\n"
OUT_OF_MEMORY = [
    # 1 MiB of gzip that expands to 1 GiB.
    ("list", lambda: answer(200, gzip_of_spaces(1024 * MiB), "Content-Encoding: gzip"),
     "invalid JSON response: Failed to read JSON: Network Error: out of memory"),
    # A chunked answer without end.
    ("list", lambda: [head(200, "Transfer-Encoding: chunked"), Repeat(CHUNK, 100000)],
     "invalid JSON response: Failed to read JSON: Network Error: out of memory"),
    ("create", lambda: [head(200, "Transfer-Encoding: chunked"), Repeat(CHUNK, 100000)],
     "invalid JSON response: Failed to read JSON: Network Error: out of memory"),
    ("import-post", lambda: [head(200, "Transfer-Encoding: chunked"), Repeat(CHUNK, 100000)],
     "invalid JSON response: Failed to read JSON: Network Error: out of memory"),
]


@pytest.mark.skipif(SANITIZED, reason="the sanitizers cannot run under an address-space limit")
@pytest.mark.parametrize("name, steps, message", OUT_OF_MEMORY, ids=[f"{c[0]}-{i}" for i, c in enumerate(OUT_OF_MEMORY)])
def test_running_out_of_memory_is_a_failure_not_an_abort(platform, name, steps, message):
    command = make_hostile(platform, name, steps())
    r = platform.run(command.argv, preexec_fn=address_space_limit(512 * MiB))
    assert_failed_with(platform, command, r, message)


@pytest.mark.parametrize("where", ["environment", "configuration file"])
def test_a_blank_token_is_still_sent(platform, where):
    command = make_hostile(platform, "list", json_answer([]))
    env = {"OSTREL_API_TOKEN": " "}
    if where == "configuration file":
        config = platform.root / "home" / ".config" / "ostrel-cli"
        config.mkdir(parents=True)
        (config / "config.json").write_text('{"api_token": "  "}')
        env = {}
    r = platform.run(command.argv, env=env)
    assert r.returncode == 0, r.stderr
    (request,) = platform.services["tamsel"].requests
    assert request.header("X-Api-Key") == ""
