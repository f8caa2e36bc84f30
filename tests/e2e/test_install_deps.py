"""scripts/install-deps with stand-ins for dpkg-query, apt-get, sudo and sleep: how it waits for
the locks of another apt."""

import os
import subprocess
from pathlib import Path

import pytest

from conftest import PROJECT_ROOT

INSTALL_DEPS = Path(PROJECT_ROOT) / "scripts" / "install-deps"

# What apt-get says when another apt holds a lock, and when a package is not in the lists.
LOCKED = "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 812 (apt-get)"
UNKNOWN = "E: Unable to locate package jq"


@pytest.fixture
def fake_apt(tmp_path):
    """fake_apt(outcomes, env) runs install-deps with jq missing; apt-get answers the outcomes in
    turn ("ok", "locked", "unknown"). Returns (status, stderr, the apt-get argument lists)."""
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    calls = tmp_path / "calls"
    outcomes_file = tmp_path / "outcomes"
    scripts = {
        # every package is installed but jq (asked for with its architecture and status)
        "dpkg-query": '[ "$3" = jq ] && exit 1\nprintf "all install ok installed\\n"\n',
        "apt-get": (
            f'echo "$*" >> {calls}\n'
            f'outcome=$(head -n 1 {outcomes_file}); sed -i 1d {outcomes_file}\n'
            'case "$outcome" in\n'
            f'  locked) echo "{LOCKED}" >&2; exit 100 ;;\n'
            f'  unknown) echo "{UNKNOWN}" >&2; exit 100 ;;\n'
            "esac\n"
        ),
        "sudo": 'exec "$@"\n',
        "sleep": "exit 0\n",
    }
    for name, body in scripts.items():
        (bin_dir / name).write_text("#!/bin/sh\n" + body)
        (bin_dir / name).chmod(0o755)

    def _run(outcomes, env=None):
        outcomes_file.write_text("".join(o + "\n" for o in outcomes))
        environment = {"PATH": f"{bin_dir}:/usr/bin:/bin", **(env or {})}
        r = subprocess.run([str(INSTALL_DEPS)], env=environment, capture_output=True, text=True, timeout=60)
        made = calls.read_text().splitlines() if calls.exists() else []
        return r.returncode, r.stderr, made

    return _run


INSTALL = "-o DPkg::Lock::Timeout=300 install -y --no-install-recommends jq"
UPDATE = "-o DPkg::Lock::Timeout=300 update"


def test_a_locked_install_is_tried_again_until_the_lock_is_free(fake_apt):
    status, stderr, calls = fake_apt(["locked", "locked", "ok"])
    assert (status, calls) == (0, [INSTALL] * 3)
    assert stderr.count("another apt holds a lock") == 2


def test_an_update_waits_for_the_lock_of_the_package_lists(fake_apt):
    status, stderr, calls = fake_apt(["unknown", "locked", "ok", "ok"])
    assert (status, calls) == (0, [INSTALL, UPDATE, UPDATE, INSTALL])
    assert UNKNOWN in stderr and LOCKED in stderr


def test_another_failure_is_not_tried_again(fake_apt):
    status, _, calls = fake_apt(["unknown", "ok", "unknown"])
    assert (status, calls) == (100, [INSTALL, UPDATE, INSTALL])


def test_it_gives_up_when_the_wait_is_over(fake_apt):
    status, stderr, calls = fake_apt(["locked", "locked", "locked"], env={"OSTREL_APT_LOCK_SECONDS": "0"})
    assert (status, [c.replace("Timeout=0", "Timeout=300") for c in calls]) == (100, [INSTALL, UPDATE])
    assert "another apt holds a lock" not in stderr
