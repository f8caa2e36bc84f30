"""libcurl and libidn2 are opened only when a request needs them. A library that cannot be
loaded is reported as what it is, and a libcurl that refuses an option the program relies on
(TLS verification, its root certificates, the proxy setting) fails the request before anything
is sent, never silently weakening it. Stand-in libraries go on LD_LIBRARY_PATH."""

import os

import pytest

from conftest import ERROR, json_response

STUBS = os.environ.get("OSTREL_STUB_LIBRARIES", "")

# Option numbers from curl.h.
CURLOPT = {
    "CURLOPT_SSL_VERIFYPEER": 64,
    "CURLOPT_SSL_VERIFYHOST": 81,
    "CURLOPT_CAINFO_BLOB": 40309,
    "CURLOPT_PROXY": 10004,
}


def error_message(result):
    assert result.returncode == 1, result.stderr
    lines = result.stderr.splitlines()
    assert len(lines) == 1 and lines[0].startswith(ERROR), result.stderr
    return lines[0][len(ERROR):].decode()


@pytest.fixture
def stub(tmp_path):
    def _folder(name):
        folder = os.path.join(STUBS, name)
        assert os.path.isdir(folder), f"stub libraries not built: {folder}"
        return folder

    return _folder


@pytest.fixture
def garbage_curl(tmp_path):
    folder = tmp_path / "garbage"
    folder.mkdir()
    (folder / "libcurl.so.4").write_text("not a shared library\n")
    return str(folder)


def test_a_libcurl_without_its_functions_is_named(run, services, stub):
    result = run("list", env={"LD_LIBRARY_PATH": stub("hollow-curl")})
    assert error_message(result) == (
        f"GET {services.tamsel.url}/molecules: transport error: Network Error: "
        "cannot load libcurl.so.4: it has no symbol curl_global_init"
    )


def test_a_libcurl_that_cannot_be_opened_is_named(run, services, garbage_curl):
    result = run("list", env={"LD_LIBRARY_PATH": garbage_curl})
    assert error_message(result).startswith(
        f"GET {services.tamsel.url}/molecules: transport error: Network Error: cannot load libcurl.so.4: "
    )
    assert services.tamsel.requests == []


def test_a_missing_libidn2_is_named_not_blamed_on_the_host(run, stub):
    result = run("list", env={"LD_LIBRARY_PATH": stub("hollow-idn2"), "OSTREL_TAMSEL_URL": "http://bücher.example"})
    assert error_message(result) == (
        "GET http://bücher.example/molecules: transport error: Network Error: "
        "cannot load libidn2.so.0: it has no symbol idn2_lookup_u8"
    )


def test_a_missing_libidn2_is_blamed_only_for_the_hosts_that_need_it(run, stub):
    # health parses both URLs in one process: the second, invalid for a reason of its own, is
    # still a bad URL after libidn2 failed to load for the first.
    env = {"LD_LIBRARY_PATH": stub("hollow-idn2"), "OSTREL_HALVANE_URL": "http://bücher.example",
           "OSTREL_TAMSEL_URL": "http://127.0.0.1:99999"}
    result = run("health", env=env)
    lines = [line for line in result.stderr.decode().splitlines() if line.startswith(ERROR.decode())]
    assert lines == [ERROR.decode() + message for message in (
        "Cannot reach Halvane API: GET http://bücher.example: transport error: Network Error: "
        "cannot load libidn2.so.0: it has no symbol idn2_lookup_u8",
        "Cannot reach Tamsel API: GET http://127.0.0.1:99999: transport error: Bad URL: invalid port number",
        "2 API(s) unreachable",
    )]


def test_commands_without_requests_never_open_them(run, stub, garbage_curl):
    result = run("--version", env={"LD_LIBRARY_PATH": garbage_curl + ":" + stub("hollow-idn2")})
    assert result.returncode == 0 and result.stderr == b""


@pytest.mark.parametrize("option", sorted(CURLOPT))
def test_a_refused_option_fails_the_request(run, services, stub, option):
    services.tamsel.reply("GET", "/molecules", json_response([]))
    env = {"LD_LIBRARY_PATH": stub("refusing-curl"), "OSTREL_STUB_REFUSE_OPTION": str(CURLOPT[option])}
    assert error_message(run("list", env=env)) == (
        f"GET {services.tamsel.url}/molecules: transport error: Network Error: "
        f"libcurl refused {option}: refused by the stand-in"
    )
    assert services.tamsel.requests == []
