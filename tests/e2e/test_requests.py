"""The request layer, seen through the commands: failure wording, bodies, redirects, headers.

Answers that break the protocol (cut short, malformed, oversized, looping) are in
test_hostile_services.py."""

import os
import ssl
import subprocess
import threading
import http.server

import pytest

from conftest import ERROR, OK, Response, closed_port_url, gzip_response, json_response


def error_line(r):
    assert r.returncode == 1
    assert r.stderr.startswith(ERROR) and r.stderr.count(ERROR) == 1
    return r.stderr[len(ERROR) :].decode()


def test_status_failure_shows_method_url_status_and_body(run, services):
    services.tamsel.reply("GET", "/molecules", Response(404, b"<html>\n<b>Not here</b>\n</html>", [("Content-Type", "text/html")]))
    r = run("list")
    # The page's line breaks are escaped: the message stays on its line.
    assert error_line(r) == f"GET {services.tamsel.url}/molecules: 404: <html>\\n<b>Not here</b>\\n</html>\n"


def test_status_body_invalid_utf8_is_replaced(run, services):
    services.tamsel.reply("GET", "/molecules", Response(500, b"bad \xff byte"))
    assert error_line(run("list")).endswith(": 500: bad \ufffd byte\n")


@pytest.mark.parametrize(
    "body, description",
    [
        (b"OK", "expected value at line 1 column 1"),
        (b"", "EOF while parsing a value at line 1 column 0"),
        (b'[{"a": 1}] x', "trailing characters at line 1 column 12"),
        (b"[1,\n2,]", "trailing comma at line 2 column 3"),
        (b"[" * 129 + b"]" * 129, "recursion limit exceeded at line 1 column 129"),
    ],
)
def test_success_answer_that_is_not_json(run, services, body, description):
    services.tamsel.reply("GET", "/molecules", Response(200, body))
    assert error_line(run("list")) == f"invalid JSON response: Failed to read JSON: {description}\n"


def test_gzip_answer_is_decoded_and_request_asks_for_it(run, services):
    services.tamsel.reply("GET", "/molecules", gzip_response([{"name": "a"}]))
    r = run("list")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(OK + b"1 molecule(s)\n")
    request = services.tamsel.requests[0]
    assert request.header("Accept-Encoding") == "gzip"
    assert request.header("User-Agent").startswith("libcurl/")
    assert request.header("Accept") == "*/*"


def test_json_post_declares_length_and_type_and_sends_no_expect(run, services):
    services.halvane.reply("POST", "/api/molecules/queue-optimization", json_response({"result": {"jobId": "j1"}}))
    body_text = "x" * 2000  # large enough that a client would otherwise ask for 100-continue
    r = run("optimize", "--owner", "o", "--name", body_text, "--version", "v1", "--glb", "m.glb")
    assert r.returncode == 0, r.stderr
    request = services.halvane.requests[0]
    assert request.header("Content-Type") == "application/json"
    assert int(request.header("Content-Length")) == len(request.body)
    assert request.header("Expect") is None
    assert request.header("Transfer-Encoding") is None


def test_bad_url_and_unknown_scheme(run, services):
    assert error_line(run("list", env={"OSTREL_TAMSEL_URL": ""})) == (
        "GET /molecules: transport error: Bad URL: relative URL without a base\n"
    )
    message = error_line(run("list", env={"OSTREL_TAMSEL_URL": "ftp://127.0.0.1:9"}))
    assert message.startswith("GET ftp://127.0.0.1:9/molecules: transport error: Unknown Scheme")


def test_connection_refused(run):
    url = closed_port_url()
    assert error_line(run("list", env={"OSTREL_TAMSEL_URL": url})).startswith(
        f"GET {url}/molecules: transport error: Connection Failed"
    )


def test_invalid_token_is_a_bad_header_that_never_shows_the_value(run, services):
    services.tamsel.reply("GET", "/molecules", json_response([]))
    message = error_line(run("list", env={"OSTREL_API_TOKEN": "s3cr\u00e9t"}))
    assert "transport error: Bad Header" in message and "X-Api-Key" in message
    assert "s3cr" not in message
    assert services.tamsel.requests == [], "nothing is sent"


def test_proxy_variables_are_ignored(run, services):
    services.tamsel.reply("GET", "/molecules", json_response([]))
    proxy = closed_port_url()
    r = run("list", env={k: proxy for k in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy")})
    assert r.returncode == 0, r.stderr
    assert len(services.tamsel.requests) == 1


def test_url_is_parsed_the_web_way(run, services):
    services.halvane.reply("DELETE", "*", json_response({}))
    services.tamsel.reply("GET", "*", json_response([]))
    run("list", env={"OSTREL_TAMSEL_URL": services.tamsel.url + "/"})
    assert services.tamsel.requests[0].target == "//molecules"
    run("list", env={"OSTREL_TAMSEL_URL": services.tamsel.url + "/a b/{x}|\\c"})
    assert services.tamsel.requests[1].target == "/a%20b/%7Bx%7D|/c/molecules"


class TestRedirects:
    def chain(self, service, count, final):
        for i in range(count):
            service.reply("GET", f"/r{i}", Response(302, b"moved", [("Location", f"/r{i + 1}")]))
        service.reply("GET", f"/r{count}", final)

    def test_four_redirects_are_followed(self, run, services):
        services.tamsel.reply("GET", "/molecules", Response(301, b"", [("Location", "/r0")]))
        self.chain(services.tamsel, 3, json_response([1]))
        r = run("list")
        assert r.returncode == 0, r.stderr
        assert [q.target for q in services.tamsel.requests] == ["/molecules", "/r0", "/r1", "/r2", "/r3"]

    def test_fifth_redirect_in_a_row_fails(self, run, services):
        services.tamsel.reply("GET", "/molecules", Response(301, b"", [("Location", "/r0")]))
        self.chain(services.tamsel, 4, json_response([1]))
        assert error_line(run("list")) == (
            f"GET {services.tamsel.url}/molecules: transport error: Too Many Redirects: reached max redirects (5)\n"
        )
        assert len(services.tamsel.requests) == 5

    def test_302_to_a_post_becomes_a_get_without_body_or_type(self, run, services):
        services.halvane.reply("POST", "/api/molecules/queue-optimization", Response(302, b"", [("Location", "/elsewhere")]))
        services.halvane.reply("GET", "/elsewhere", json_response({"result": {"jobId": "via-get"}}))
        r = run("optimize", "--owner", "o", "--name", "n", "--version", "v1", "--glb", "g.glb")
        assert r.returncode == 0, r.stderr
        assert b"(job via-get)" in r.stdout
        follow = services.halvane.requests[1]
        assert (follow.method, follow.body) == ("GET", b"")
        assert follow.header("Content-Type") is None and follow.header("Content-Length") in (None, "0")

    def test_307_to_a_post_is_not_followed_and_its_body_is_the_result(self, run, services):
        services.halvane.reply(
            "POST", "/api/molecules/queue-optimization",
            Response(307, b'{"result": {"jobId": "from-307"}}', [("Location", "/elsewhere")]),
        )
        r = run("optimize", "--owner", "o", "--name", "n", "--version", "v1", "--glb", "g.glb")
        assert r.returncode == 0, r.stderr
        assert b"(job from-307)" in r.stdout
        assert len(services.halvane.requests) == 1

    def test_308_to_a_get_is_followed_with_the_same_method(self, run, services):
        services.tamsel.reply("GET", "/molecules", Response(308, b"", [("Location", "/v2/molecules?x=1")]))
        services.tamsel.reply("GET", "/v2/molecules", json_response([]))
        assert run("list").returncode == 0
        assert services.tamsel.requests[1].target == "/v2/molecules?x=1"

    def test_redirect_without_location_is_an_answer(self, run, services):
        services.tamsel.reply("GET", "/molecules", Response(302, b"[1, 2]"))
        assert run("list").stdout.startswith(OK + b"2 molecule(s)")

    def test_api_key_stays_with_the_origin_the_caller_named(self, run, services):
        services.tamsel.reply("GET", "/molecules", Response(302, b"", [("Location", "/same")]))
        services.tamsel.reply("GET", "/same", Response(302, b"", [("Location", services.halvane.url + "/other")]))
        services.halvane.reply("GET", "/other", json_response([]))
        assert run("list", env={"OSTREL_API_TOKEN": "tok"}).returncode == 0
        assert [q.header("X-Api-Key") for q in services.tamsel.requests] == ["tok", "tok"]
        assert services.halvane.requests[0].header("X-Api-Key") is None

    def test_failure_after_a_redirect_names_the_caller_url(self, run, services):
        target = closed_port_url()
        services.tamsel.reply("GET", "/molecules", Response(302, b"", [("Location", target + "/x")]))
        message = error_line(run("list"))
        assert message.startswith(
            f"GET {services.tamsel.url}/molecules: transport error: {target}/x: Connection Failed"
        )


@pytest.fixture
def tls_service(tmp_path):
    """A local HTTPS service with a self-signed certificate for 127.0.0.1."""
    cert, key = tmp_path / "cert.pem", tmp_path / "key.pem"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", str(key), "-out", str(cert)],
        check=True, capture_output=True,
    )

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = b"[]"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    thread = threading.Thread(target=server.serve_forever, args=(0.05,), daemon=True)
    thread.start()
    yield f"https://127.0.0.1:{server.server_address[1]}", cert
    server.shutdown()
    server.server_close()


def test_only_built_in_roots_are_trusted(run, tls_service, tmp_path):
    url, cert = tls_service
    cert_dir = tmp_path / "certs"
    cert_dir.mkdir()
    subprocess.run(["openssl", "rehash", str(cert_dir)], capture_output=True)
    os.symlink(cert, cert_dir / "self.pem")
    env = {"OSTREL_TAMSEL_URL": url, "SSL_CERT_FILE": str(cert), "SSL_CERT_DIR": str(cert_dir), "CURL_CA_BUNDLE": str(cert)}
    message = error_line(run("list", env=env))
    assert message.startswith(f"GET {url}/molecules: transport error: Connection Failed"), message
