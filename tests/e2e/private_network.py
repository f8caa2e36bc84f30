"""Runs the binary inside a private network namespace whose name servers never answer.

Started as `unshare -rnm python3 private_network.py SCENARIO BINARY ROOT`: in the new user, network
and mount namespaces it brings the loopback up, puts a resolv.conf of three silent name servers
(options timeout:30 attempts:5, so one lookup would take 450 s) over /etc/resolv.conf, listens on
them without ever answering, runs the binary once and prints what happened as JSON. Nothing leaves
the namespace, which has no other network than its own loopback.

Scenarios:
  connect  `list` against a host name that must be looked up: the connection limit fires.
  whole    `list` against a fake service that redirects, after most of the request's time, to a
           host name that must be looked up: the whole-request limit fires.
"""

import json
import os
import socket
import subprocess
import sys
import time

from hostile import HostileService, Pause, answer

SILENT_SERVERS = ["127.0.0.1", "127.0.0.2", "127.0.0.3"]


def private_setup(root):
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    resolv = os.path.join(root, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("".join(f"nameserver {address}\n" for address in SILENT_SERVERS))
        f.write("options timeout:30 attempts:5\n")
    subprocess.run(["mount", "--bind", resolv, "/etc/resolv.conf"], check=True)
    listeners = []
    for address in SILENT_SERVERS:
        for kind in (socket.SOCK_DGRAM, socket.SOCK_STREAM):
            s = socket.socket(socket.AF_INET, kind)
            s.bind((address, 53))
            if kind == socket.SOCK_STREAM:
                s.listen(16)
            listeners.append(s)
    return listeners


def main():
    scenario, binary, root = sys.argv[1:4]
    listeners = private_setup(root)
    service = HostileService("tamsel")
    try:
        if scenario == "connect":
            tamsel_url = "http://tamsel.example.com"
        else:
            tamsel_url = service.url
            service.on("GET", "/molecules", [Pause(1.5)] + answer(302, b"", "Location: http://far.example.com/next"))
        home = os.path.join(root, "home")
        os.makedirs(home, exist_ok=True)
        env = {"PATH": "/usr/bin:/bin", "HOME": home, "TMPDIR": home, "LANG": "C.UTF-8", "OSTREL_TAMSEL_URL": tamsel_url}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        start = time.monotonic()
        process = subprocess.run([binary, "list"], env=env, capture_output=True, timeout=120)
        seconds = time.monotonic() - start
    finally:
        service.close()
        for s in listeners:
            s.close()
    json.dump({
        "returncode": process.returncode,
        "stdout": process.stdout.decode(errors="replace"),
        "stderr": process.stderr.decode(errors="replace"),
        "seconds": seconds,
        "tamsel_url": tamsel_url,
    }, sys.stdout)


if __name__ == "__main__":
    main()
