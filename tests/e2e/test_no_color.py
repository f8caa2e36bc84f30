"""NO_COLOR on every kind of status line, and what the documentation says a script can read off a
failed command, checked against the program's real output."""

import re
import subprocess
from pathlib import Path

import pytest

from conftest import ERROR, HINT, OK, PROJECT_ROOT, Response, closed_port_url, fake_converter, json_response
from test_progress import run_with_terminal_stderr, slow_big_list

# Any SGR sequence: a colour, bold, dim or reset.
SGR = re.compile(rb"\x1b\[[0-9;]*m")
PLAIN = {OK: b"OK: ", ERROR: b"ERROR: ", HINT: b"Hint: "}


def plain(text):
    for coloured, uncoloured in PLAIN.items():
        text = text.replace(coloured, uncoloured)
    return text


def health_with_one_service_down(run, services, env):
    services.tamsel.reply("GET", "/", Response(503, b"down"))
    return run("health", env=env)


def create_without_description(run, services, env, tmp_path):
    (tmp_path / "board.glb").write_bytes(b"glTF")
    services.halvane.reply("POST", "/api/molecules/create", json_response({"version": "v1"}))
    return run("create", "--name", "n", "--owner", "o", "--glb", str(tmp_path / "board.glb"), "--no-optimize",
               env=env)


def step_without_converter(run, services, env, tmp_path):
    (tmp_path / "part.step").write_text("ISO-10303-21;\n")
    return run("create", "--name", "n", "--owner", "o", "--step", str(tmp_path / "part.step"),
               env={"PATH": str(tmp_path), **env})


def step_with_failing_converter(run, services, env, tmp_path):
    if not (tmp_path / "bin").exists():
        fake_converter(tmp_path / "bin", "echo 'no shape' >&2; exit 1")
    (tmp_path / "part.step").write_text("ISO-10303-21;\n")
    return run("create", "--name", "n", "--owner", "o", "--step", str(tmp_path / "part.step"),
               env={"PATH": str(tmp_path / "bin"), **env})


COMMANDS = {
    "health-ok-error-hint": lambda run, services, env, tmp_path: health_with_one_service_down(run, services, env),
    "create-ok-warn": create_without_description,
    "step-install-hint": step_without_converter,
    "step-progress-and-failure": step_with_failing_converter,
}


@pytest.mark.parametrize("command", COMMANDS)
def test_no_color_drops_every_colour_code_and_keeps_the_tags(run, services, tmp_path, command):
    coloured = COMMANDS[command](run, services, {}, tmp_path)
    services.halvane.requests.clear()
    uncoloured = COMMANDS[command](run, services, {"NO_COLOR": "1"}, tmp_path)
    assert SGR.search(coloured.stdout + coloured.stderr), "without NO_COLOR the tags are coloured"
    assert not SGR.search(uncoloured.stdout + uncoloured.stderr)
    assert uncoloured.returncode == coloured.returncode
    assert (uncoloured.stdout, uncoloured.stderr) == (plain(coloured.stdout), plain(coloured.stderr))


def test_an_empty_no_color_changes_nothing(run, services):
    services.halvane.reply("GET", "/", json_response({}))
    r = run("health", env={"NO_COLOR": ""})
    assert r.stdout.startswith(OK)


def test_no_color_leaves_the_progress_line_without_colour(base_env, services):
    slow_big_list(services)
    code, stdout, terminal = run_with_terminal_stderr({**base_env, "NO_COLOR": "1"}, "list")
    assert code == 0 and stdout.startswith(b"OK: 6000 molecule(s)\n")
    assert b"MiB / " in terminal and not SGR.search(terminal)


# --- what a script reads off a failed command ----------------------------------------------------


def readme_message_recipe():
    """The awk program of the scripting recipe that takes a failure's message off standard error."""
    recipes = (Path(PROJECT_ROOT) / "docs" / "scripting.md").read_text(encoding="utf-8")
    return re.search(r"\$\((awk '[^']*' )errors\.txt\)", recipes).group(1).strip()


def documented_message(stderr):
    """The message as the documentation words the rule: from the last ERROR: tag to the end."""
    return stderr[stderr.rindex(b"ERROR: "):]


FAILURES = {
    "one-line": (lambda run, services, tmp_path: run("delete", "--owner", "o", "--name", "n",
                                                     env={"NO_COLOR": "1", "OSTREL_HALVANE_URL": closed_port_url()}),
                 1),
    "health": (lambda run, services, tmp_path: run("health", env={
        "NO_COLOR": "1", "OSTREL_HALVANE_URL": closed_port_url(), "OSTREL_TAMSEL_URL": closed_port_url()}), 1),
    "install-hint": (lambda run, services, tmp_path: step_without_converter(run, services, {"NO_COLOR": "1"},
                                                                            tmp_path), 10),
    "conversion-failed": (lambda run, services, tmp_path: step_with_failing_converter(
        run, services, {"NO_COLOR": "1"}, tmp_path), 13),
}


@pytest.mark.parametrize("failure", FAILURES)
def test_a_failure_s_message_starts_at_the_last_error_tag_and_runs_to_the_end(run, services, tmp_path, failure):
    make, message_lines = FAILURES[failure]
    r = make(run, services, tmp_path)
    assert r.returncode == 1, "the exit status says it failed"
    message = documented_message(r.stderr)
    assert message.endswith(b"\n") and message.count(b"\n") == message_lines
    assert message.count(b"ERROR: ") == 1 and not re.search(rb"\n(OK|WARN|Hint): ", message)
    (tmp_path / "errors.txt").write_bytes(r.stderr)
    recipe = subprocess.run(["bash", "-c", f"printf '%s' \"$({readme_message_recipe()} errors.txt)\""],
                            cwd=tmp_path, capture_output=True, check=True)
    assert recipe.stdout == message.rstrip(b"\n"), "the scripting recipe takes the same message"
    if failure == "health":
        assert r.stderr.count(b"ERROR: ") == 3 and message == b"ERROR: 2 API(s) unreachable\n"
