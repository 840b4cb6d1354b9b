#!/usr/bin/env python3
"""Start-up of the shell against a bare QWebView loading the same page, side by side.

For each round both programs start (alternating which goes first) from a fresh folder with a
fresh HOME under the offscreen platform. Measured: seconds from process start until the start
page's onload reaches this script's server, and the proportional set size (Pss, from
/proc/PID/smaps_rollup) and the private memory of the whole process tree one second after that.

Usage: startup.py --ostrelle BIN --bare BIN --plugins DIR [--rounds N]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

PAGE = b"""<!DOCTYPE html><html><head><meta charset="utf-8"><title>start</title>
<style>body { font-family: sans-serif; }</style>
<script>
window.onload = function () {
  var x = new XMLHttpRequest();
  x.open('GET', '/onload?run=' + (location.search.match(/run=([^&]*)/) || [])[1], true);
  x.send();
};
</script></head><body><h1>Start page</h1>
""" + b"".join(b"<p>Paragraph %d of the start page, with some text to lay out.</p>\n" % i
              for i in range(200)) + b"</body></html>"


class Handler(BaseHTTPRequestHandler):
    arrivals = {}
    lock = threading.Condition()

    def log_message(self, *args):
        pass

    def do_GET(self):
        url = urlparse(self.path)
        if url.path == "/onload":
            run = parse_qs(url.query).get("run", [""])[0]
            with self.lock:
                self.arrivals[run] = time.monotonic()
                self.lock.notify_all()
            body, ctype = b"", "text/plain"
        else:
            body, ctype = PAGE, "text/html; charset=utf-8"
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


def tree_pids(root):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    pids, todo = [], [root]
    while todo:
        pid = todo.pop()
        pids.append(pid)
        todo.extend(children.get(pid, []))
    return pids


def memory_kib(root):
    """(Pss, private) of the tree. Pss shares library pages with every other process that maps
    them, so it moves with what else runs; the private part does not."""
    pss = private = 0
    for pid in tree_pids(root):
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        pss += int(line.split()[1])
                    elif line.startswith(("Private_Clean:", "Private_Dirty:")):
                        private += int(line.split()[1])
        except OSError:
            pass
    return pss, private


def run_once(kind, args, port, run_id, workdir):
    folder = tempfile.mkdtemp(prefix=kind + "-", dir=workdir)
    home = os.path.join(folder, "home")
    app_dir = os.path.join(folder, "app")
    os.makedirs(app_dir)
    for sub in (".local/share", ".cache", ".config", "runtime"):
        os.makedirs(os.path.join(home, sub), mode=0o700)
    url = "http://127.0.0.1:%d/start.html?run=%s" % (port, run_id)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": home,
           "XDG_DATA_HOME": os.path.join(home, ".local/share"),
           "XDG_CACHE_HOME": os.path.join(home, ".cache"),
           "XDG_CONFIG_HOME": os.path.join(home, ".config"),
           "XDG_RUNTIME_DIR": os.path.join(home, "runtime"), "LANG": "C.UTF-8",
           "QT_QPA_PLATFORM": "offscreen"}
    if kind == "shell":
        binary = os.path.join(app_dir, "ostrelle")
        shutil.copy2(args.ostrelle, binary)
        os.symlink(os.path.abspath(args.plugins), os.path.join(app_dir, "plugins"))
        with open(os.path.join(app_dir, "zel_config"), "w") as f:
            f.write("[zel]\nindex=%s\ntitle=bench\n[secrets]\nscriptKey=81985529216486895\n"
                    "innerSalt=abc\nouterSalt=abcdefghijkl\n" % url)
        argv = [binary]
    else:
        binary = os.path.join(app_dir, "barewebview")
        shutil.copy2(args.bare, binary)
        argv = [binary, url]
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=app_dir, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        with Handler.lock:
            Handler.lock.wait_for(lambda: run_id in Handler.arrivals, 60)
        if run_id not in Handler.arrivals:
            raise RuntimeError("%s: no onload within 60 s" % kind)
        seconds = Handler.arrivals[run_id] - start
        time.sleep(1.0)
        pss, private = memory_kib(proc.pid)
    finally:
        proc.kill()
        proc.wait()
        shutil.rmtree(folder, ignore_errors=True)
    return seconds, pss, private


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ostrelle", required=True)
    parser.add_argument("--bare", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    workdir = tempfile.mkdtemp(prefix="ostrelle-startup-")
    results = {"shell": [], "bare": []}
    try:
        for n in range(args.rounds):
            order = ("shell", "bare") if n % 2 == 0 else ("bare", "shell")
            for kind in order:
                results[kind].append(run_once(kind, args, port, "%s-%d" % (kind, n), workdir))
    finally:
        server.shutdown()
        shutil.rmtree(workdir, ignore_errors=True)

    def med(kind, i):
        return statistics.median(r[i] for r in results[kind])
    print("\nStart-up to the start page's onload, offscreen (ostrelle vs a bare QWebView)\n")
    print("| case | shell (median) | baseline (median) | ratio | rounds |")
    print("|---|---|---|---|---|")
    s, b = med("shell", 0) * 1000, med("bare", 0) * 1000
    print("| process start to onload | %.0f ms | bare QWebView: %.0f ms | %.2f | %d |"
          % (s, b, s / b, args.rounds))
    s, b = med("shell", 1) / 1024, med("bare", 1) / 1024
    print("| Pss of the process tree, 1 s after onload | %.1f MiB | bare QWebView: %.1f MiB "
          "| %.2f | %d |" % (s, b, s / b, args.rounds))
    s, b = med("shell", 2) / 1024, med("bare", 2) / 1024
    print("| private memory (Private_Clean + Private_Dirty) of the tree, 1 s after onload "
          "| %.1f MiB | bare QWebView: %.1f MiB | %.2f | %d |" % (s, b, s / b, args.rounds))
    return 0


if __name__ == "__main__":
    sys.exit(main())
