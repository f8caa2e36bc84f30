#!/usr/bin/env python3
"""Peak memory of large transfers: a create upload and a list download.

The program sends a regular file from disk as it reads it, so a create peaks at a small
constant whatever the size of its files. A download is read into one buffer.
Run: bench/transfer_memory.py build/ostrel-molecule [MiB]
"""

import http.server
import os
import subprocess
import sys
import tempfile
import threading

UPLOAD_BUDGET_MIB = 24  # code, libraries, TLS, framing and libcurl's buffers


class Sink(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    download_size = 0

    def log_message(self, *args):
        pass

    def do_POST(self):
        left = int(self.headers["Content-Length"])
        while left:
            left -= len(self.rfile.read(min(left, 1 << 20)))
        self.answer(b'{"version": "v1"}')

    def do_GET(self):
        # A JSON array of the requested size, streamed.
        item = b'"' + b"x" * 1021 + b'"'
        count = max(1, Sink.download_size // 1024)
        self.send_response(200)
        self.send_header("Content-Length", str(count * 1024 + 1))
        self.end_headers()
        self.wfile.write(b"[")
        for i in range(count):
            self.wfile.write(item + (b"," if i + 1 < count else b"]"))

    def answer(self, body):
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def peak_rss_of(argv, env):
    """Peak resident memory of one run, in MiB."""
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    stderr = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        sys.exit(f"run failed: {stderr.decode(errors='replace')}")
    return usage.ru_maxrss / 1024


def main():
    binary = sys.argv[1]
    size_mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Sink)
    server.handle_error = lambda request, address: None  # the client closing early is fine
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_address[1]}"
    env = {"PATH": "/usr/bin:/bin", "HOME": tempfile.mkdtemp(), "OSTREL_HALVANE_URL": url, "OSTREL_TAMSEL_URL": url}
    failed = False
    with tempfile.TemporaryDirectory() as tmp:
        big = os.path.join(tmp, "big.obj")
        with open(big, "wb") as f:
            f.truncate(size_mib * 1024 * 1024)
        upload = peak_rss_of([binary, "create", "--name", "m", "--owner", "o", "--obj", big, "--description", "d"], env)
        os.remove(big)
        budget = UPLOAD_BUDGET_MIB
        print(f"create upload of {size_mib} MiB: peak {upload:.0f} MiB (budget {budget} MiB)")
        failed |= upload > budget

    Sink.download_size = size_mib * 1024 * 1024 // 4
    download = peak_rss_of([binary, "list"], env)
    print(f"list download of {size_mib // 4} MiB: peak {download:.0f} MiB "
          "(the body plus the JSON value built from it)")
    server.shutdown()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
