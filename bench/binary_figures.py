#!/usr/bin/python3
"""The size and start-up figures of one build of ostrel-molecule, to compare two builds.

    bench/binary_figures.py [--binary build/ostrel-molecule] [--runs 300] [--no-wall]

- the size of the binary stripped as the install step strips it (`strip --remove-section=.comment
  --remove-section=.note`, on a copy);
- the instructions executed (valgrind's callgrind, total Ir) by `--version`, `--help` and an
  unknown subcommand: a figure that does not depend on the machine's load;
- the wall time of the same three, measured as bench/run's start-up scenarios measure it (its own
  code: alternated with a plain C++ program printing one line, median of --runs after ten
  warm-up runs), without the rest of bench/run (no nginx: these commands reach no service).
"""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import types
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
COMMANDS = {"--version": (["--version"], 0), "--help": (["--help"], 0),
            "unknown subcommand": (["frobnicate"], 2)}


def load_bench_run():
    """bench/run (a script without a .py name) as a module, for its timing code."""
    path = ROOT / "bench" / "run"
    module = types.ModuleType("bench_run")
    module.__file__ = str(path)
    sys.modules["bench_run"] = module
    exec(compile(path.read_text(), str(path), "exec"), module.__dict__)
    return module


def stripped_size(binary, workdir):
    copy = workdir / "stripped"
    shutil.copyfile(binary, copy)
    subprocess.run(["strip", "--remove-section=.comment", "--remove-section=.note", str(copy)],
                   check=True)
    return copy.stat().st_size


def instructions(binary, argv, env, workdir):
    out = workdir / "callgrind.out"
    run = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                          binary, *argv], env=env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    match = re.search(r"Collected : (\d+)", run.stderr)
    if not match:
        sys.exit(f"binary_figures: callgrind gave no total for {argv}:\n{run.stderr}")
    return int(match.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", default=str(ROOT / "build" / "ostrel-molecule"))
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--no-wall", action="store_true", help="leave out the wall times")
    args = parser.parse_args()
    binary = str(Path(args.binary).resolve())

    workdir = Path(tempfile.mkdtemp(prefix="ostrel-figures-"))
    try:
        home = workdir / "home"
        home.mkdir()
        # bench/run's environment; the services' URLs lead nowhere, as nothing here uses them.
        env = {"PATH": "/usr/bin:/bin", "HOME": str(home), "TMPDIR": str(workdir),
               "LANG": "C.UTF-8", "OSTREL_API_TOKEN": "bench-token",
               "OSTREL_HALVANE_URL": "http://127.0.0.1:9", "OSTREL_TAMSEL_URL": "http://127.0.0.1:9",
               "OSTREL_WIKI_URL": "http://127.0.0.1:9"}
        print(f"binary {binary}")
        print(f"  size {os.path.getsize(binary)} bytes, stripped {stripped_size(binary, workdir)} "
              f"bytes")
        for label, (argv, _) in COMMANDS.items():
            print(f"  {label:<20} {instructions(binary, argv, env, workdir):>12,} instructions "
                  f"(callgrind Ir)")
        if args.no_wall:
            return 0
        bench = load_bench_run()
        plain = bench.build_plain_program(workdir)
        print(f"  wall time, median of {args.runs} (bench/run's start-up scenarios), load "
              f"{os.getloadavg()[0]:.2f}")
        for label, (argv, code) in COMMANDS.items():
            result = bench.Result(label, bench.Side("ostrel-molecule", [[binary, *argv]], env,
                                                    expect_exit=code),
                                  bench.Side("plain C++", [[plain]], env), args.runs, 1.3)
            result.measure(warmup=10)
            print(f"  {label:<20} {statistics.median(result.ours_times) * 1000:6.2f} ms against "
                  f"{statistics.median(result.peer_times) * 1000:5.2f} ms, ratio "
                  f"{result.ratio:.2f} (goal <= 1.3), peak {result.ours_rss:.1f} MiB")
        return 0
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
