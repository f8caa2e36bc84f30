"""health against a real closed port and a URL that cannot be used: both probes run, each failure
with its Hint line, then the count. The messages and requests of health are checked in-process
(tests/unit/commands/health_test.cpp)."""

from conftest import DEFAULT_URLS, ERROR, HINT, closed_port_url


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
