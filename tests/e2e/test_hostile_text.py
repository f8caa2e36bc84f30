"""Text from outside that tries to forge a status line: line breaks and carriage returns in a file
name, a path, a service's answer or a converter's error output stay on the line they arrive in,
shown as escapes, whichever status line carries them. Only the program's own layout (the STEP
converter's install hint) spans lines."""

import pytest

from conftest import ERROR, HINT, OK, Response, fake_converter, json_response

FORGED = "\nERROR: forged\r\nOK: forged"
SHOWN = "\\nERROR: forged\\r\\nOK: forged"


def lines(stream):
    return stream.split(b"\n")[:-1]


def assert_one_line_each(r, *streams):
    """Every line of the named streams starts with a status tag: none was started from outside."""
    for name in streams:
        for line in lines(getattr(r, name)):
            assert line.startswith((OK, ERROR, HINT, b"WARN: ", b"  converting")), (name, line)


def test_a_file_name_cannot_start_a_line(run, tmp_path):
    r = run("create", "--name", "n", "--owner", "o", "--glb", "model" + FORGED)
    assert r.returncode == 1
    assert r.stderr == ERROR + f"read model{SHOWN}: No such file or directory\n".encode()


@pytest.mark.parametrize(
    "body, shown",
    [
        (b"down\nERROR: forged", b"down\\nERROR: forged"),
        (b"<html>\r\n<body>gone</body>\r\n</html>\r\n", b"<html>\\r\\n<body>gone</body>\\r\\n</html>\\r\\n"),
        (b"bell\x07 and\x1b]0;title\x07", b"bell\\x07 and\\x1b]0;title\\x07"),
    ],
    ids=["line-feed", "crlf-page", "other-controls"],
)
def test_a_service_answer_stays_on_its_line(run, services, body, shown):
    services.halvane.reply("DELETE", "/api/molecules/o/n", Response(404, body))
    r = run("delete", "--owner", "o", "--name", "n")
    assert r.returncode == 1
    assert r.stderr == ERROR + f"DELETE {services.halvane.url}/api/molecules/o/n: 404: ".encode() + shown + b"\n"


def test_values_a_service_returns_stay_on_the_ok_line(run, services, tmp_path):
    (tmp_path / "board.glb").write_bytes(b"glTF")
    services.halvane.reply("POST", "/api/molecules/create", json_response({"version": "v1" + FORGED}))
    services.halvane.reply("POST", "/api/molecules/queue-optimization",
                           json_response({"result": {"jobId": "j" + FORGED}}))
    r = run("create", "--name", "n", "--owner", "o", "--description", "d", "--glb", str(tmp_path / "board.glb"))
    assert r.returncode == 0, r.stderr
    assert lines(r.stdout) == [
        OK + f'Optimization queued for "n" v1{SHOWN} (job j{SHOWN})'.encode(),
        OK + f'Created molecule "n" (v1{SHOWN}). Optimization queued.'.encode(),
    ]


def test_health_hint_and_error_lines_keep_to_one_line_each(run, services):
    services.tamsel.reply("GET", "/", Response(500, b"oops" + FORGED.encode()))
    r = run("health")
    assert r.returncode == 1
    assert len(lines(r.stderr)) == 3
    assert_one_line_each(r, "stdout", "stderr")
    assert SHOWN.encode() in lines(r.stderr)[0]


def test_converter_output_stays_on_its_line_and_the_hint_keeps_its_lines(run, tmp_path):
    bin_dir = tmp_path / "bin"
    fake_converter(bin_dir, f"printf 'Traceback{FORGED}\\n' >&2; exit 1")
    (tmp_path / "part.step").write_text("ISO-10303-21;\n")
    r = run("create", "--name", "n", "--owner", "o", "--step", str(tmp_path / "part.step"),
            env={"PATH": str(bin_dir)})
    assert r.returncode == 1
    shown = lines(r.stderr)
    assert shown[1] == ERROR + "STEP → GLB conversion failed.".encode()
    assert shown[2] == f"python3-cadquery: python3 exited exit status: 1: Traceback{SHOWN}".encode()
    assert shown[3:5] == [b"", "No local STEP → GLB converter found. Install one of:".encode()]
    assert shown[-1] == b"skipped automatically."
    assert r.stderr.count(ERROR) == 1
