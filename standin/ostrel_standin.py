#!/usr/bin/python3
"""A local stand-in of the Ostrel platform: Halvane, Tamsel and the wiki on 127.0.0.1.

    /usr/bin/python3 standin/ostrel_standin.py --db state.sqlite3 --token SECRET [--ready-file F]
    eval "$(/usr/bin/python3 standin/ostrel_standin.py --db state.sqlite3 --print-env)"

Each service listens on a free port. Once all three listen, one JSON line with their base URLs
and the process id goes to standard output (and, written whole, to the ready file). Runs until
SIGTERM or SIGINT, then stops serving, removes the ready file and exits 0. The state lives in
the SQLite database and survives restarts; a fresh database gets the demo wiki pages.

With --print-env it runs in the background instead: once it is ready it prints shell lines that
point ostrel-molecule at it (the three URL variables and OSTREL_API_TOKEN, exported) and sets
OSTREL_STANDIN_PID, and returns; `kill "$OSTREL_STANDIN_PID"` stops it.
"""

import argparse
import json
import os
import secrets
import select
import shlex
import signal
import sys
import threading
import time
import traceback

from halvane import HalvaneHandler
from seed import seed
from service import ServiceServer
from storage import Store
from tamsel import TamselHandler
from wiki import WikiHandler

# How long --print-env waits for the stand-in in the background to get ready.
READY_SECONDS = 15


def write_ready_file(path, line):
    """Writes the line to a sibling file and renames it, so a reader never sees half a line."""
    partial = f"{path}.{os.getpid()}.partial"
    with open(partial, "w", encoding="utf-8") as out:
        out.write(line + "\n")
    os.replace(partial, path)


def serve(args, token, announce):
    """Runs the three services until SIGTERM or SIGINT; `announce(line)` is called once they listen."""
    stop = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stop.set())

    store = Store(args.db)
    seed(store)
    log = None if args.quiet else sys.stderr
    servers = {
        name: ServiceServer(handler, store, token, log)
        for name, handler in (("halvane", HalvaneHandler), ("tamsel", TamselHandler), ("wiki", WikiHandler))
    }
    threads = [threading.Thread(target=s.serve_forever, args=(0.1,), daemon=True) for s in servers.values()]
    for thread in threads:
        thread.start()

    line = json.dumps({**{name: s.url for name, s in servers.items()}, "pid": os.getpid()})
    if args.ready_file:
        write_ready_file(args.ready_file, line)
    announce(line)

    while not stop.wait(0.5):
        pass

    for server in servers.values():
        server.shutdown()
        server.server_close()
    for thread in threads:
        thread.join()
    if args.ready_file:
        try:
            os.remove(args.ready_file)
        except FileNotFoundError:
            pass
    return 0


def environment_lines(ready, token):
    """The shell lines that point ostrel-molecule at the stand-in of the ready line."""
    variables = [("OSTREL_HALVANE_URL", ready["halvane"]), ("OSTREL_TAMSEL_URL", ready["tamsel"]),
                 ("OSTREL_WIKI_URL", ready["wiki"]), ("OSTREL_API_TOKEN", token)]
    lines = [f"export {name}={shlex.quote(value)}" for name, value in variables]
    return "\n".join(lines + [f"OSTREL_STANDIN_PID={ready['pid']}"]) + "\n"


def read_ready_line(fd, child):
    """The ready line the child writes to `fd`, or None when it stops or takes too long."""
    data = b""
    deadline = time.monotonic() + READY_SECONDS
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            return None
        chunk = os.read(fd, 4096)
        if not chunk:
            return None
        data += chunk
    return json.loads(data)


def run_in_background(args, token):
    """Starts the stand-in as a process of its own session, waits until it is ready, prints the
    environment lines and returns. Until then its errors reach this process's standard error;
    afterwards its log goes to the --log file (by default the database's path with ".log")."""
    read_end, write_end = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(read_end)
        os.setsid()
        null = os.open(os.devnull, os.O_RDWR)
        os.dup2(null, 0)
        os.dup2(null, 1)
        log = os.open(args.log or f"{args.db}.log", os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)

        def announce(line):
            os.write(write_end, (line + "\n").encode())
            os.close(write_end)
            sys.stderr.flush()
            os.dup2(log, 2)

        status = 1
        try:
            status = serve(args, token, announce)
        except BaseException:  # the child ends here, whatever happened
            traceback.print_exc()
        finally:
            sys.stderr.flush()
            os._exit(status)

    os.close(write_end)
    ready = read_ready_line(read_end, child)
    os.close(read_end)
    if ready is None:
        try:
            os.kill(child, signal.SIGKILL)
        except ProcessLookupError:
            pass
        os.waitpid(child, 0)
        print("ostrel_standin: the stand-in did not get ready", file=sys.stderr)
        return 1
    sys.stdout.write(environment_lines(ready, token))
    sys.stdout.flush()
    print(f"ostrel_standin: running as pid {ready['pid']}, log in {args.log or args.db + '.log'};"
          ' stop it with: kill "$OSTREL_STANDIN_PID"', file=sys.stderr)
    return 0


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local stand-in of the Ostrel platform services.")
    parser.add_argument("--db", required=True, help="SQLite database file (created when missing)")
    parser.add_argument("--token", help="the API key that Halvane and Tamsel accept (with --print-env, a random one"
                                        " when not given)")
    parser.add_argument("--ready-file", help="also write the ready line to this file")
    parser.add_argument("--quiet", action="store_true", help="do not log requests")
    parser.add_argument("--print-env", action="store_true",
                        help="run in the background and print shell lines for eval that point ostrel-molecule at it")
    parser.add_argument("--log", help="with --print-env, where the request log goes (default: DB.log)")
    args = parser.parse_args(argv)
    if args.token is None and not args.print_env:
        parser.error("--token is required (unless --print-env chooses one)")
    if args.token == "":
        parser.error("--token must not be empty")

    if args.print_env:
        return run_in_background(args, args.token or secrets.token_hex(16))
    return serve(args, args.token, lambda line: print(line, flush=True))


if __name__ == "__main__":
    sys.exit(main())
