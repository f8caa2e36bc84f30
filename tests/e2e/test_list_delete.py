"""list and delete: the request each makes and what each prints."""

import pytest

from conftest import ERROR, OK, Response, json_response


def test_list_prints_count_then_pretty_json_in_key_order(run, services):
    services.tamsel.reply("GET", "/molecules", Response(200, (
        '[{"name":"b","owner":"lab","tags":[],"meta":{}},'
        '{"z":1.5,"a":"tab\\t\\u0001 \\u00e9\\u2028","n":null,"t":true,"big":100000000000000000000,"i":-3,"f":2.0},'
        '"plain"]'
    ).encode()))
    r = run("list")
    assert r.returncode == 0, r.stderr
    assert r.stderr == b""
    expected = (
        '[\n'
        '  {\n    "meta": {},\n    "name": "b",\n    "owner": "lab",\n    "tags": []\n  },\n'
        '  {\n    "a": "tab\\t\\u0001 \u00e9\u2028",\n    "big": 1e20,\n    "f": 2.0,\n    "i": -3,\n'
        '    "n": null,\n    "t": true,\n    "z": 1.5\n  },\n'
        '  "plain"\n'
        ']\n'
    )
    assert r.stdout == OK + b"3 molecule(s)\n" + expected.encode()


def test_list_of_nothing_prints_zero(run, services):
    services.tamsel.reply("GET", "/molecules", Response(200, b" [ ] "))
    r = run("list")
    assert (r.returncode, r.stdout, r.stderr) == (0, OK + b"0 molecule(s)\n", b"")


# A service that answers with anything but a list failed or changed: a script must not read it
# as an empty list (and make again what exists).
@pytest.mark.parametrize("body, what", [
    (b'{"error": "db down"}', "a JSON object"),
    (b'{"molecules": [1, 2]}', "a JSON object"),
    (b"null", "null"),
    (b'"x"', "a string"),
    (b"42", "a number"),
    (b"true", "a boolean"),
])
def test_list_answer_that_is_not_a_list_fails(run, services, body, what):
    services.tamsel.reply("GET", "/molecules", Response(200, body))
    r = run("list")
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr == ERROR + f"the list service answered with {what}, not a list\n".encode()


def test_list_goes_to_tamsel_with_the_token(run, services):
    services.tamsel.reply("GET", "/molecules", json_response([]))
    run("list", env={"OSTREL_API_TOKEN": "tok-1"})
    assert services.halvane.requests == []
    assert services.tamsel.requests[0].header("X-Api-Key") == "tok-1"


def test_list_401_names_get_url_status_and_body(run, services):
    services.tamsel.reply("GET", "/molecules", Response(401, b'{"error":"invalid api key"}'))
    r = run("list")
    assert r.returncode == 1
    assert r.stdout == b""
    assert r.stderr == ERROR + f'GET {services.tamsel.url}/molecules: 401: {{"error":"invalid api key"}}\n'.encode()


def test_delete_encodes_owner_and_name_as_single_segments(run, services):
    services.halvane.reply("DELETE", "*", json_response({"deleted": True}))
    r = run("delete", "--owner", "lab7", "--name", "Old Board", env={"OSTREL_API_TOKEN": "tok"})
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout == OK + b'Deleted molecule "Old Board" owned by lab7\n'
    request = services.halvane.requests[0]
    assert (request.method, request.target) == ("DELETE", "/api/molecules/lab7/Old%20Board")
    assert request.header("X-Api-Key") == "tok"
    run("delete", "--owner", "a/b", "--name", "x?y#z%")
    assert services.halvane.requests[1].target == "/api/molecules/a%2Fb/x%3Fy%23z%25"


@pytest.mark.parametrize("owner, name", [("..", "x"), ("lab", "."), ("lab", "..")])
def test_delete_refuses_dot_segments_before_any_request(run, services, owner, name):
    r = run("delete", "--owner", owner, "--name", name)
    assert r.returncode == 1
    assert r.stderr.startswith(ERROR + b"invalid ")
    assert services.halvane.requests == []


def test_delete_answered_204_without_body_is_an_invalid_json_failure(run, services):
    services.halvane.reply("DELETE", "*", Response(204, b""))
    r = run("delete", "--owner", "lab", "--name", "gone")
    assert r.stderr == ERROR + b"invalid JSON response: Failed to read JSON: EOF while parsing a value at line 1 column 0\n"
    assert r.stdout == b""


def test_delete_of_an_unknown_molecule_shows_the_service_answer(run, services):
    services.halvane.reply("DELETE", "*", Response(404, b"no such molecule"))
    r = run("delete", "--owner", "lab", "--name", "nope")
    assert r.stderr == ERROR + f"DELETE {services.halvane.url}/api/molecules/lab/nope: 404: no such molecule\n".encode()
