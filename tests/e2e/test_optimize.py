"""optimize and optimize-fusion: the JSON bodies and the job line."""

import pytest

from conftest import ERROR, OK, Response, json_response


@pytest.mark.parametrize(
    "answer, job",
    [
        ({"result": {"jobId": "abc123"}}, "abc123"),
        ({"jobId": "x"}, "unknown"),
        ({"result": {"jobId": 42}}, "unknown"),
        ({"result": "abc"}, "unknown"),
        ([1], "unknown"),
    ],
)
def test_optimize_posts_kicad_body_and_prints_job(run, services, answer, job):
    services.halvane.reply("POST", "/api/molecules/queue-optimization", json_response(answer))
    r = run("optimize", "--owner", "lab", "--name", "RP2040 Core", "--version", "v1", "--glb", "model.glb")
    assert (r.returncode, r.stderr) == (0, b"")
    assert r.stdout == OK + f'Optimization queued for "RP2040 Core" v1 (job {job})\n'.encode()
    assert services.halvane.requests[0].body == (
        b'{"filename":"model.glb","isKiCadModel":true,"moleculeName":"RP2040 Core","username":"lab","version":"v1"}'
    )


def test_optimize_fusion_sends_absent_names_as_null_and_empty_as_empty(run, services):
    services.halvane.reply("POST", "/api/molecules/queue-fusion-optimization", json_response({"result": {"jobId": "def456"}}))
    r = run("optimize-fusion", "--owner", "lab", "--name", "Enc", "--version", "v2", "--silk-top", "", "--brd", "b.brd")
    assert r.stdout == OK + b'Fusion optimization queued for "Enc" v2 (job def456)\n'
    assert services.halvane.requests[0].body == (
        b'{"brdFilename":"b.brd","f3dFilename":null,"moleculeName":"Enc","silkscreenTopFilename":"",'
        b'"usdzFilename":null,"username":"lab","version":"v2"}'
    )


def test_optimize_failure_is_the_request_message(run, services):
    services.halvane.reply("POST", "/api/molecules/queue-optimization", Response(403, b"forbidden"))
    r = run("optimize", "--owner", "o", "--name", "n", "--version", "v", "--glb", "g")
    assert (r.returncode, r.stdout) == (1, b"")
    assert r.stderr == ERROR + f"POST {services.halvane.url}/api/molecules/queue-optimization: 403: forbidden\n".encode()
