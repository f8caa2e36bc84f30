"""The scripting recipes (docs/scripting.md, the manual's SCRIPTING), each run by bash exactly as
printed, with the built program as `ostrel-molecule` on PATH, against the fake services (the last
one against the stand-in)."""

import json
import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

from conftest import BINARY, PROJECT_ROOT, Response, json_response

SCRIPTING = Path(PROJECT_ROOT) / "docs" / "scripting.md"

MOLECULES = [
    {"description": "555 blinker", "name": "Board", "owner": "lab"},
    {"description": "", "name": "Old Board", "owner": "lab"},
]


def recipes():
    """The shell blocks of the scripting recipes."""
    return re.findall(r"```sh\n(.*?)```", SCRIPTING.read_text(encoding="utf-8"), re.S)


def recipe(key):
    """The one recipe that holds `key`."""
    found = [r for r in recipes() if key in r]
    assert len(found) == 1, (key, found)
    return found[0]


@pytest.fixture
def shell(base_env, tmp_path):
    """shell(script, cwd=...) runs the script with bash; the program is `ostrel-molecule`."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "ostrel-molecule").symlink_to(os.path.abspath(BINARY))
    work = tmp_path / "work"
    work.mkdir()

    def _shell(script, cwd=work, env=None):
        environment = {**base_env, "PATH": f"{bin_dir}:{base_env['PATH']}", **(env or {})}
        return subprocess.run(["bash", "-c", script], env=environment, cwd=cwd, capture_output=True, text=True,
                              timeout=120)

    _shell.work = work
    return _shell


def test_every_recipe_is_tested():
    keys = [key for key in CHECKS]
    for r in recipes():
        assert sum(key in r for key in keys) == 1, r
    assert len(recipes()) == len(keys)


def names_one_a_line(shell, services, tmp_path):
    services.tamsel.reply("GET", "/molecules", json_response(MOLECULES))
    r = shell(recipe(KEY_NAMES))
    assert (r.returncode, r.stdout, r.stderr) == (0, "Board\nOld Board\n", "")
    services.tamsel.reply("GET", "/molecules", json_response([]))
    r = shell(recipe(KEY_NAMES))
    assert (r.returncode, r.stdout, r.stderr) == (0, "", ""), "no molecules: no names and no error"


def array_also_when_empty(shell, services, tmp_path):
    services.tamsel.reply("GET", "/molecules", json_response(MOLECULES))
    r = shell(recipe(KEY_ARRAY))
    assert (r.returncode, json.loads(r.stdout), r.stderr) == (0, MOLECULES, "")
    services.tamsel.reply("GET", "/molecules", json_response([]))
    r = shell(recipe(KEY_ARRAY))
    assert (r.returncode, r.stdout, r.stderr) == (0, "[]\n", "")
    services.tamsel.reply("GET", "/molecules", json_response({"error": "no key"}, status=401))
    r = shell(recipe(KEY_ARRAY))
    assert (r.returncode, r.stdout) == (0, "")
    assert r.stderr.endswith("list failed\n") and "401" in r.stderr
    services.tamsel.reply("GET", "/molecules", json_response({"error": "db down"}))
    r = shell(recipe(KEY_ARRAY))
    assert (r.returncode, r.stdout) == (0, ""), "an answer that is not a list is no empty list"
    assert r.stderr.endswith("not a list\nlist failed\n")


def status_lines_without_colour(shell, services, tmp_path, key=None):
    for service in (services.halvane, services.tamsel):
        service.reply("GET", "/", json_response({}))
    r = shell(recipe(key or KEY_UNCOLOURED), env={"OSTREL_API_TOKEN": "tok"})
    assert (r.returncode, r.stdout, r.stderr) == (0, "2\n", "")
    assert all(request.header("X-Api-Key") is None for request in services.halvane.requests + services.tamsel.requests)
    services.tamsel.reply("GET", "/", json_response({}, status=503))
    assert shell(recipe(key or KEY_UNCOLOURED)).stdout == "1\n"


def colour_codes_stripped_from_a_log(shell, services, tmp_path):
    status_lines_without_colour(shell, services, tmp_path, KEY_STRIPPED)
    assert "\x1b[32m" in (shell.work / "health.log").read_text(), "the log keeps the codes"


def version_from_the_create_line(shell, services, tmp_path):
    (shell.work / "board.glb").write_bytes(b"glTF")
    (shell.work / "board.kicad_pcb").write_text("(kicad_pcb)")
    services.halvane.reply("POST", "/api/molecules/create", json_response({"version": "v3"}))
    services.halvane.reply("POST", "/api/molecules/queue-optimization", json_response({"result": {"jobId": "job-9"}}))
    r = shell(recipe(KEY_VERSION))
    assert (r.returncode, r.stderr) == (0, ""), r.stderr
    assert r.stdout.endswith('Optimization queued for "Board" v3 (job job-9)\n')
    (create, queue) = services.halvane.requests
    assert b"--no-optimize" not in create.body
    assert (queue.path, queue.json()["version"], queue.json()["filename"]) == (
        "/api/molecules/queue-optimization", "v3", "board.glb")


def exit_status_and_message(shell, services, tmp_path):
    services.halvane.reply("DELETE", "/api/molecules/lab/Old%20Board", json_response({"deleted": True}))
    r = shell(recipe(KEY_STATUS))
    assert (r.returncode, r.stdout) == (0, 'OK: Deleted molecule "Old Board" owned by lab\ndeleted\n')
    services.halvane.reply("DELETE", "/api/molecules/lab/Old%20Board", json_response({"error": "no such molecule"}, 404))
    r = shell(recipe(KEY_STATUS))
    url = f"{services.halvane.url}/api/molecules/lab/Old%20Board"
    assert r.stdout == f'failed: ERROR: DELETE {url}: 404: {{"error": "no such molecule"}}\n'


def another_token_for_one_command(shell, services, tmp_path):
    config = tmp_path / "home" / ".config" / "ostrel-cli"  # the HOME of every run
    config.mkdir(parents=True)
    (config / "config.json").write_text('{"api_token": "file-token"}')
    services.tamsel.reply("GET", "/molecules", json_response([]))
    assert shell("OSTREL_API_TOKEN=other-token ostrel-molecule list").returncode == 0
    r = shell(recipe(KEY_TOKEN))
    assert r.returncode == 0, r.stderr
    assert [q.header("X-Api-Key") for q in services.tamsel.requests] == ["file-token", "other-token"]


def standin_processes(marker):
    """The pids of processes whose command line holds `marker` (a path of this test's own)."""
    pids = []
    for entry in Path("/proc").iterdir():
        try:
            if entry.name.isdigit() and marker.encode() in (entry / "cmdline").read_bytes():
                pids.append(int(entry.name))
        except OSError:
            pass
    return pids


def services_of_the_standin(shell, services, tmp_path):
    tmp = tmp_path / "tmp"  # the TMPDIR of every run
    r = shell(recipe(KEY_SERVICES), cwd=PROJECT_ROOT)
    try:
        assert (r.returncode, r.stderr.count("stop it with")) == (0, 1), r.stderr
        lines = r.stdout.splitlines()
        assert [re.sub(r"127\.0\.0\.1:\d+", "127.0.0.1:PORT", line) for line in lines] == [
            "\x1b[32m\x1b[1mOK:\x1b[0m Halvane API reachable (http://127.0.0.1:PORT)",
            "\x1b[32m\x1b[1mOK:\x1b[0m Tamsel API reachable (http://127.0.0.1:PORT)",
        ]
        assert all(services.halvane.url not in line for line in lines)
        assert (tmp / "ostrel.sqlite3").exists()
    finally:
        deadline = time.monotonic() + 15  # it stops within a second of the recipe's kill
        while (left := standin_processes(str(tmp))) and time.monotonic() < deadline:
            time.sleep(0.1)
        for pid in left:
            os.kill(pid, signal.SIGKILL)
    assert left == [], "the recipe's kill stops the stand-in"


KEY_NAMES = "jq -r '.[].name'"
KEY_ARRAY = "jq -c -s 'add // []'"
KEY_UNCOLOURED = "NO_COLOR=1 ostrel-molecule health"
KEY_STRIPPED = "health.log"
KEY_VERSION = "Created molecule"
KEY_STATUS = "case $? in"
KEY_TOKEN = "XDG_CONFIG_HOME=/nonexistent"
KEY_SERVICES = "--print-env"
CHECKS = {
    KEY_NAMES: names_one_a_line,
    KEY_ARRAY: array_also_when_empty,
    KEY_UNCOLOURED: status_lines_without_colour,
    KEY_STRIPPED: colour_codes_stripped_from_a_log,
    KEY_VERSION: version_from_the_create_line,
    KEY_STATUS: exit_status_and_message,
    KEY_TOKEN: another_token_for_one_command,
    KEY_SERVICES: services_of_the_standin,
}


@pytest.mark.parametrize("key", CHECKS)
def test_recipe(key, shell, services, tmp_path):
    CHECKS[key](shell, services, tmp_path)
