"""health: both probes always run; OK, ERROR and Hint lines; the count of unreachable services."""

from conftest import DEFAULT_URLS, ERROR, HINT, OK, Response, closed_port_url


def test_both_reachable_even_when_they_answer_404_or_401(run, services):
    services.tamsel.reply("GET", "/", Response(401, b"login first"))
    r = run("health")
    assert r.returncode == 0
    assert r.stdout == (
        OK + f"Halvane API reachable ({services.halvane.url})\n".encode()
        + OK + f"Tamsel API reachable ({services.tamsel.url})\n".encode()
    )
    assert r.stderr == b""
    for service in (services.halvane, services.tamsel):
        assert [(q.method, q.target) for q in service.requests] == [("GET", "/")]


def test_probe_carries_no_api_key(run, services):
    run("health", env={"OSTREL_API_TOKEN": "secret-token"})
    assert services.halvane.requests[0].header("X-Api-Key") is None
    assert services.tamsel.requests[0].header("X-Api-Key") is None


def test_service_answering_503_is_unreachable_and_the_other_still_probed(run, services):
    services.halvane.reply("GET", "/", Response(503, b"down for\nmaintenance"))
    r = run("health")
    assert r.returncode == 1
    assert r.stdout == OK + f"Tamsel API reachable ({services.tamsel.url})\n".encode()
    assert r.stderr == (
        ERROR + f"Cannot reach Halvane API: GET {services.halvane.url}: 503: down for\\nmaintenance\n".encode()
        + HINT + f"Check network. The API is at {DEFAULT_URLS['halvane']}\n".encode()
        + ERROR + b"1 API(s) unreachable\n"
    )


def test_both_unreachable(run):
    halvane, tamsel = closed_port_url(), ""
    r = run("health", env={"OSTREL_HALVANE_URL": halvane, "OSTREL_TAMSEL_URL": tamsel})
    assert r.returncode == 1
    assert r.stdout == b""
    lines = r.stderr.decode().splitlines(keepends=True)
    assert len(lines) == 5
    assert lines[0].startswith(ERROR.decode() + f"Cannot reach Halvane API: GET {halvane}: transport error: Connection Failed")
    assert lines[1] == HINT.decode() + f"Check network. The API is at {DEFAULT_URLS['halvane']}\n"
    assert lines[2].startswith(ERROR.decode() + "Cannot reach Tamsel API: GET : transport error: Bad URL")
    assert lines[3] == HINT.decode() + f"Check network. The API is at {DEFAULT_URLS['tamsel']}\n"
    assert lines[4] == ERROR.decode() + "2 API(s) unreachable\n"
