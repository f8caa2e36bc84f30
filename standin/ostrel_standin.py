#!/usr/bin/python3
"""A local stand-in of the Ostrel platform: Halvane, Tamsel and the wiki on 127.0.0.1.

    /usr/bin/python3 standin/ostrel_standin.py --db state.sqlite3 --token SECRET [--ready-file F]

Each service listens on a free port. Once all three listen, one JSON line with their base URLs
and the process id goes to standard output (and, written whole, to the ready file). Runs until
SIGTERM or SIGINT, then stops serving, removes the ready file and exits 0. The state lives in
the SQLite database and survives restarts; a fresh database gets the demo wiki page.
"""

import argparse
import json
import os
import signal
import sys
import threading

from halvane import HalvaneHandler
from seed import seed
from service import ServiceServer
from storage import Store
from tamsel import TamselHandler
from wiki import WikiHandler


def write_ready_file(path, line):
    """Writes the line to a sibling file and renames it, so a reader never sees half a line."""
    partial = f"{path}.{os.getpid()}.partial"
    with open(partial, "w", encoding="utf-8") as out:
        out.write(line + "\n")
    os.replace(partial, path)


def main(argv=None):
    parser = argparse.ArgumentParser(description="Local stand-in of the Ostrel platform services.")
    parser.add_argument("--db", required=True, help="SQLite database file (created when missing)")
    parser.add_argument("--token", required=True, help="the API key that Halvane and Tamsel accept")
    parser.add_argument("--ready-file", help="also write the ready line to this file")
    parser.add_argument("--quiet", action="store_true", help="do not log requests on standard error")
    args = parser.parse_args(argv)
    if not args.token:
        parser.error("--token must not be empty")

    stop = threading.Event()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: stop.set())

    store = Store(args.db)
    seed(store)
    log = None if args.quiet else sys.stderr
    servers = {
        name: ServiceServer(handler, store, args.token, log)
        for name, handler in (("halvane", HalvaneHandler), ("tamsel", TamselHandler), ("wiki", WikiHandler))
    }
    threads = [threading.Thread(target=s.serve_forever, args=(0.1,), daemon=True) for s in servers.values()]
    for thread in threads:
        thread.start()

    line = json.dumps({**{name: s.url for name, s in servers.items()}, "pid": os.getpid()})
    if args.ready_file:
        write_ready_file(args.ready_file, line)
    print(line, flush=True)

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


if __name__ == "__main__":
    sys.exit(main())
