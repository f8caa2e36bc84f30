"""create through the real program: real design files, the multipart parts, detection, paths relative to the
working folder and the STEP route. The messages and queue requests of create are cases of
tests/unit/commands/create_test.cpp."""

import email.parser
import email.policy

import pytest

from conftest import ERROR, MODEL_GLB, OK, fake_converter, json_response, testdata

DESCRIPTION_WARNING = (
    "WARN: no --description — the Halvane molecule page will show an empty description line. Strongly "
    "recommended (the wiki requires one at publish; Halvane should match).\n"
).encode()


def parts_of(request):
    """The form parts in order: (name, filename or None, content type or None, bytes)."""
    content_type = request.header("Content-Type")
    assert content_type.startswith("multipart/form-data; boundary=----OstrelMolCli")
    boundary = content_type.split("boundary=", 1)[1].encode()
    body = request.body
    assert body.endswith(b"--" + boundary + b"--\r\n")
    parts = []
    for chunk in body.split(b"--" + boundary)[1:-1]:
        assert chunk.startswith(b"\r\n") and chunk.endswith(b"\r\n")
        head, content = chunk[2:-2].split(b"\r\n\r\n", 1)
        headers = email.parser.BytesHeaderParser(policy=email.policy.HTTP).parsebytes(head + b"\r\n\r\n")
        disposition = headers["Content-Disposition"]
        parts.append((disposition.params["name"], disposition.params.get("filename"), headers["Content-Type"], content))
    return parts


@pytest.fixture
def files(tmp_path):
    def make(name, content=b""):
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content or f"<{name}>".encode())
        return str(path)
    return make


@pytest.fixture
def halvane(services):
    services.halvane.reply("POST", "/api/molecules/create", json_response({"version": "v3"}))
    services.halvane.reply("POST", "/api/molecules/queue-optimization", json_response({"result": {"jobId": "k1"}}))
    services.halvane.reply("POST", "/api/molecules/queue-fusion-optimization", json_response({"result": {"jobId": "f1"}}))
    return services.halvane


def test_kicad_create_uploads_real_files_and_queues_optimization(run, halvane, tmp_path):
    pcb = testdata("kicad", "555-timer", "555-timer.kicad_pcb")
    sch = testdata("kicad", "555-timer", "555-timer.kicad_sch")
    glb = tmp_path / "models" / "board.glb"
    glb.parent.mkdir()
    glb.write_bytes(b"glTF\x02\x00\x00\x00binary\r\n")
    r = run("create", "--name", "Board", "--owner", "lab", "--glb", str(glb), "--pcb", pcb, "--sch", sch,
            "--description", "A 555 blinker", env={"OSTREL_API_TOKEN": "tok"})
    assert r.returncode == 0, r.stderr
    assert r.stderr == b""
    assert r.stdout == (
        OK + b'Optimization queued for "Board" v3 (job k1)\n'
        + OK + b'Created molecule "Board" (v3). Optimization queued.\n'
    )
    create, queue = halvane.requests
    assert create.header("X-Api-Key") == "tok" and queue.header("X-Api-Key") == "tok"
    assert int(create.header("Content-Length")) == len(create.body)
    assert parts_of(create) == [
        ("sourceType", None, None, b"kicad"),
        ("name", None, None, b"Board"),
        ("username", None, None, b"lab"),
        ("description", None, None, b"A 555 blinker"),
        ("glbFile", "board.glb", "application/octet-stream", glb.read_bytes()),
        ("kicadPcbFile", "555-timer.kicad_pcb", "application/octet-stream", open(pcb, "rb").read()),
        ("kicadSchFile", "555-timer.kicad_sch", "application/octet-stream", open(sch, "rb").read()),
    ]
    assert queue.body == b'{"filename":"board.glb","isKiCadModel":true,"moleculeName":"Board","username":"lab","version":"v3"}'


def test_every_file_row_in_order_then_extras(run, halvane, files):
    options = ["glb", "pcb", "sch", "pro", "usdz", "f3d", "brd", "sch-eagle", "silk-top", "silk-bottom", "obj"]
    argv = ["create", "--name", "All", "--owner", "o", "--no-optimize", "--description", ""]
    for option in reversed(options):
        argv += [f"--{option}", files(f"{option}.bin")]
    argv += ["--extra", files("x/datasheet.pdf"), "--extra", files("bom.csv")]
    r = run(*argv)
    assert r.returncode == 0, r.stderr
    assert r.stderr == DESCRIPTION_WARNING, "an empty description warns like none"
    assert r.stdout == OK + b'Created molecule "All" (v3). 2 extra file(s) attached.\n'
    parts = parts_of(halvane.requests[0])
    assert [p[0] for p in parts] == [
        "sourceType", "name", "username", "glbFile", "kicadPcbFile", "kicadSchFile", "kicadProFile",
        "usdzFile", "f3dFile", "brdFile", "schFile", "silkscreenTopFile", "silkscreenBottomFile", "objFile",
        "extraFile_0", "extraFile_1",
    ]
    assert parts[0][3] == b"kicad"
    assert [p[1] for p in parts[-2:]] == ["datasheet.pdf", "bom.csv"]
    assert len(halvane.requests) == 1, "--no-optimize sends no queue request"


@pytest.mark.parametrize(
    "options, source",
    [
        (["--glb", "m.glb", "--usdz", "m.usdz"], "kicad"),
        (["--sch", "s.kicad_sch", "--obj", "m.obj"], "kicad"),
        (["--silk-top", "t.png"], "fusion"),
        (["--brd", "b.brd", "--obj", "m.obj"], "fusion"),
        (["--obj", "m.obj"], "easyeda"),
        (["--source", "easyeda", "--glb", "m.glb"], "easyeda"),
    ],
)
def test_source_detection_order(run, halvane, files, options, source):
    argv = [a if a.startswith("--") or a == "easyeda" else files(a) for a in options]
    r = run("create", "--name", "n", "--owner", "o", "--no-optimize", *argv)
    assert r.returncode == 0, r.stderr
    assert parts_of(halvane.requests[0])[0] == ("sourceType", None, None, source.encode())


def test_explicit_source_with_only_extras_or_pro(run, halvane, files):
    r = run("create", "--name", "n", "--owner", "o", "--source", "easyeda", "--extra", files("a.txt"), "--description", "d")
    assert r.stdout == OK + b'Created molecule "n" (v3). 1 extra file(s) attached.\n'
    assert [p[0] for p in parts_of(halvane.requests[0])] == ["sourceType", "name", "username", "description", "extraFile_0"]
    assert len(halvane.requests) == 1, "easyeda queues nothing"
    r = run("create", "--name", "n", "--owner", "o", "--source", "kicad", "--pro", files("p.kicad_pro"), "--description", "d")
    assert r.returncode == 0, r.stderr
    assert halvane.requests[2].json()["filename"] == "", "a KiCad molecule without a GLB still queues"


@pytest.mark.parametrize(
    "path, message",
    [
        ("/", "invalid filename: /"),
        (".", "invalid filename: ."),
        ("sub/..", "invalid filename: sub/.."),
        ("missing.glb", "read missing.glb: No such file or directory"),
        ("adir", "read adir: Is a directory"),
    ],
)
def test_bad_files_fail_before_anything_is_sent(run, services, tmp_path, path, message):
    (tmp_path / "adir").mkdir()
    (tmp_path / "sub").mkdir()
    r = run("create", "--name", "n", "--owner", "o", "--pcb", path, cwd=tmp_path)
    assert r.returncode == 1
    assert r.stderr == ERROR + message.encode() + b"\n"
    assert services.halvane.requests == []


def test_unreadable_extra_fails_even_after_good_files(run, services, files):
    r = run("create", "--name", "n", "--owner", "o", "--glb", files("m.glb"), "--extra", "/nonexistent/x.pdf")
    assert r.stderr == ERROR + b"read /nonexistent/x.pdf: No such file or directory\n"
    assert services.halvane.requests == []


def test_step_with_glb_is_refused_before_any_converter(run, services, files, tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    probe_log = tmp_path / "probed"
    which = bin_dir / "which"
    which.write_text(f"#!/bin/sh\necho probed >> {probe_log}\nexit 1\n")
    which.chmod(0o755)
    r = run("create", "--name", "n", "--owner", "o", "--step", files("a.step"), "--glb", files("m.glb"),
            env={"PATH": str(bin_dir)})
    assert r.stderr == ERROR + b"--step and --glb are mutually exclusive (the STEP is converted to GLB).\n"
    assert not probe_log.exists()


def test_step_is_converted_and_uploaded_as_the_glb(run, halvane, tmp_path):
    step = testdata("step", "R_0603_1608Metric.step")
    bin_dir = tmp_path / "bin"
    fake_converter(bin_dir)
    r = run("create", "--name", "R", "--owner", "o", "--step", step, "--description", "d", env={"PATH": str(bin_dir)})
    assert r.returncode == 0, r.stderr
    assert r.stderr.startswith("  converting STEP → GLB via python3-cadquery …\n".encode())
    lines = r.stdout.split(b"\n")
    assert lines[0].startswith(OK + b"Converted STEP \xe2\x86\x92 GLB: ") and lines[0].endswith(b"-R_0603_1608Metric.glb")
    parts = parts_of(halvane.requests[0])
    assert parts[0][3] == b"kicad"
    glb = [p for p in parts if p[0] == "glbFile"][0]
    assert glb[1].startswith("ostrel-molecule-step-") and glb[1].endswith("-R_0603_1608Metric.glb")
    assert glb[3] == MODEL_GLB
    assert halvane.requests[1].json()["filename"] == glb[1]


def test_multiline_converter_failure_is_one_error_block(run, services, files, tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    r = run("create", "--name", "n", "--owner", "o", "--step", files("a.step"), env={"PATH": str(bin_dir)})
    assert r.returncode == 1
    assert r.stderr.startswith(ERROR + b"No local STEP \xe2\x86\x92 GLB converter found. Install one of:\n\n  apt install freecad")
    assert r.stderr.count(ERROR) == 1 and r.stderr.endswith(b"skipped automatically.\n")
    assert services.halvane.requests == []
