"""What the three services share: routing, the API key check, JSON answers and error handling.

A service is a `ServiceHandler` subclass with a ROUTES table of (method, path pattern, method
name, needs the key). A pattern is a path whose segments are literals, "{name}" for one
percent-decoded segment, or a last "{name+}" for the rest of the path. Every answer closes the
connection; every failure becomes a JSON body {"error": "..."}.
"""

import hmac
import http.server
import json
import sys
import traceback
import urllib.parse
from dataclasses import dataclass, field

MAX_BODY = 256 * 1024 * 1024


class ApiError(Exception):
    def __init__(self, status, message, headers=()):
        super().__init__(message)
        self.status = status
        self.message = message
        self.headers = list(headers)


@dataclass
class Request:
    method: str
    params: dict
    query: dict
    headers: object
    body: bytes

    def json_object(self):
        """The body as a JSON object, or a 400."""
        try:
            value = json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as error:
            raise ApiError(400, f"body is not valid JSON: {error}") from None
        if not isinstance(value, dict):
            raise ApiError(400, "body must be a JSON object")
        return value


@dataclass
class Answer:
    status: int = 200
    body: bytes = b""
    content_type: str = "application/json"
    headers: list = field(default_factory=list)


def json_answer(value, status=200):
    return Answer(status, json.dumps(value, ensure_ascii=False).encode("utf-8"))


def field_of(document, key, kind, nullable=False, non_empty=False):
    """document[key] checked to be of `kind` (str or bool); a 400 names what is wrong."""
    if key not in document:
        raise ApiError(400, f"missing field {key!r}")
    value = document[key]
    if value is None and nullable:
        return None
    if type(value) is not kind:
        expected = {str: "a string", bool: "a boolean"}[kind] + (" or null" if nullable else "")
        raise ApiError(400, f"field {key!r} must be {expected}")
    if non_empty and not value:
        raise ApiError(400, f"field {key!r} must not be empty")
    return value


def _compile(pattern):
    return tuple(pattern.strip("/").split("/")) if pattern != "/" else ()


def _match(pattern, segments):
    params = {}
    for i, part in enumerate(pattern):
        if part.startswith("{") and part.endswith("+}"):
            rest = segments[i:]
            if not rest or any(s == "" for s in rest):
                return None
            params[part[1:-2]] = "/".join(rest)
            return params
        if i >= len(segments):
            return None
        if part.startswith("{") and part.endswith("}"):
            if segments[i] == "":
                return None
            params[part[1:-1]] = segments[i]
        elif part != segments[i]:
            return None
    return params if len(segments) == len(pattern) else None


class ServiceServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, handler, store, token, log=sys.stderr):
        super().__init__(("127.0.0.1", 0), handler)
        self.store = store
        self.token = token
        self.log = log

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"


class ServiceHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 120  # seconds a client may stall mid-request
    SERVICE = "service"
    ROUTES = []  # (method, pattern, handler method name, needs the API key)

    # http.server's own failures (a malformed request line, an unknown method) answer JSON too.
    def send_error(self, code, message=None, explain=None):
        self.close_connection = True
        self._send(Answer(code, json.dumps({"error": message or self.responses.get(code, ("error",))[0]}).encode()))

    def log_message(self, format, *args):
        if self.server.log is not None:
            self.server.log.write(f"{self.SERVICE}: {format % args}\n")
            self.server.log.flush()

    def do_GET(self):
        self._handle()

    do_POST = do_DELETE = do_PUT = do_PATCH = do_HEAD = do_OPTIONS = do_GET

    def _handle(self):
        try:
            answer = self._answer()
        except ApiError as error:
            answer = Answer(error.status, json.dumps({"error": error.message}).encode(), headers=error.headers)
        except Exception:  # a fault of the stand-in itself: report it, keep serving
            traceback.print_exc(file=sys.stderr)
            answer = Answer(500, json.dumps({"error": "internal error in the stand-in"}).encode())
        self.close_connection = True
        self._send(answer)

    def _answer(self):
        target = urllib.parse.urlsplit(self.path)
        segments = self._segments(target.path)
        body = self._read_body()
        allowed = []
        for method, pattern, name, needs_key in self.ROUTES:
            params = _match(_compile(pattern), segments)
            if params is None:
                continue
            if method != self.command and not (method == "GET" and self.command == "HEAD"):
                allowed.append(method)
                continue
            if needs_key:
                self._check_key()
            query = dict(urllib.parse.parse_qsl(target.query))
            return getattr(self, name)(Request(self.command, params, query, self.headers, body))
        if allowed:
            raise ApiError(405, f"method {self.command} not allowed here", [("Allow", ", ".join(sorted(set(allowed))))])
        raise ApiError(404, f"no such endpoint: {target.path}")

    @staticmethod
    def _segments(path):
        if not path.startswith("/"):
            raise ApiError(400, "request target must be an absolute path")
        try:
            return [urllib.parse.unquote_to_bytes(s).decode("utf-8") for s in path[1:].split("/")] if path != "/" else []
        except UnicodeDecodeError:
            raise ApiError(400, "path is not UTF-8 after percent-decoding") from None

    def _read_body(self):
        if self.headers.get("Transfer-Encoding"):
            raise ApiError(411, "send the body with a Content-Length")
        length = self.headers.get("Content-Length", "0")
        if not length.isdigit():
            raise ApiError(400, "invalid Content-Length")
        if int(length) > MAX_BODY:
            raise ApiError(413, f"body larger than {MAX_BODY} bytes")
        try:
            body = self.rfile.read(int(length))
        except TimeoutError:
            raise ApiError(408, "timed out reading the body") from None
        if len(body) != int(length):
            raise ApiError(400, "body shorter than its Content-Length")
        return body

    def _check_key(self):
        given = self.headers.get("X-Api-Key")
        if given is None:
            raise ApiError(401, "missing X-Api-Key header")
        if not hmac.compare_digest(given.encode("latin-1", "replace"), self.server.token.encode("utf-8")):
            raise ApiError(401, "invalid api key")

    def _send(self, answer):
        try:
            self.send_response(answer.status)
            self.send_header("Content-Type", answer.content_type)
            self.send_header("Content-Length", str(len(answer.body)))
            for key, value in answer.headers:
                self.send_header(key, value)
            self.send_header("Connection", "close")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(answer.body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    # The probe every service answers.
    def probe(self, request):
        return json_answer({"service": self.SERVICE, "status": "ok"})
