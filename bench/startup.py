#!/usr/bin/env python3
"""Start-up and memory of the shell, side by side with a baseline loading the same page.

Three comparisons, all measured the same way:

  startup.py --build BUILD [--rounds N]
      ostrelle of BUILD against the bare view of its engine (barewebview, a plain QWebView, or
      barewebengineview, a plain QWebEngineView).
  startup.py --build BUILD --against OTHER_BUILD [--rounds N]
      ostrelle of BUILD against ostrelle of OTHER_BUILD (one build per engine).
  startup.py --build BUILD --cookies N [--rounds N]
      ostrelle of BUILD whose cookie file holds N cookies (written before each start by the
      jar itself, BUILD's startupcookies: up to 170 for the start page's host, the rest ten to
      a site) against the same ostrelle with an empty jar.

The engine of a build is read from its CMakeCache.txt (OSTRELLE_ENGINE). QtWebKit runs
offscreen; QtWebEngine draws nothing offscreen and runs on the X display named by DISPLAY, with
its sandbox off (QTWEBENGINE_DISABLE_SANDBOX=1, since these runs may be root). When the two
contenders are different engines, both run on the X display, so neither pays for a platform the
other does not.

For each round both programs start (alternating which goes first) from a fresh folder with a
fresh HOME. Measured: seconds from process start until the start page's onload reaches this
script's server (and, of that, until the page's own request arrives), and the proportional set size (Pss, from /proc/PID/smaps_rollup) and the
private memory of all the program's processes one second after that: its process tree, and
every process carrying the run's mark in its environment (QtWebEngine's renderer and GPU
processes, wherever their parent is).
"""

import argparse
import os
import shutil
import signal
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

ENGINES = {
    "webkit": {"title": "QtWebKit", "bare": "barewebview", "bare_title": "bare QWebView"},
    "webengine": {"title": "QtWebEngine", "bare": "barewebengineview",
                  "bare_title": "bare QWebEngineView"},
}
MARK = "OSTRELLE_BENCH_RUN"


class Handler(BaseHTTPRequestHandler):
    arrivals = {}
    requests = {}
    # run -> how many cookies the start page's request carried
    cookies_sent = {}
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
            run = parse_qs(url.query).get("run", [""])[0]
            with self.lock:
                self.requests.setdefault(run, time.monotonic())
                header = self.headers.get("Cookie", "")
                self.cookies_sent.setdefault(run, len([c for c in header.split(";") if c.strip()]))
            body, ctype = PAGE, "text/html; charset=utf-8"
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


def engine_of(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith("OSTRELLE_ENGINE:"):
                return line.split("=", 1)[1].strip()
    raise SystemExit("%s: no OSTRELLE_ENGINE in CMakeCache.txt" % build)


class Contender:
    def __init__(self, label, kind, engine, build):
        self.label, self.kind, self.engine = label, kind, engine
        bin_dir = os.path.join(build, "bin")
        name = "ostrelle" if kind == "shell" else ENGINES[engine]["bare"]
        self.binary = os.path.join(bin_dir, name)
        self.plugins = os.path.join(bin_dir, "plugins")
        if not os.access(self.binary, os.X_OK):
            raise SystemExit("%s: not built" % self.binary)
        self.platform = "offscreen"
        self.cookies = 0
        self.cookie_writer = os.path.join(bin_dir, "startupcookies")


def process_table():
    """pid -> (ppid, marked run or None) for every process /proc shows."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        mark = None
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                for var in f.read().split(b"\0"):
                    if var.startswith(MARK.encode() + b"="):
                        mark = var.split(b"=", 1)[1].decode()
                        break
        except OSError:
            pass
        table[int(entry)] = (ppid, mark)
    return table


def program_pids(root, run_id):
    """The root's process tree and every process marked with this run."""
    table = process_table()
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    pids, todo = set(), [root]
    while todo:
        pid = todo.pop()
        if pid not in pids:
            pids.add(pid)
            todo.extend(children.get(pid, []))
    pids.update(pid for pid, (_, mark) in table.items() if mark == run_id)
    return pids


def memory_kib(pids):
    """(Pss, private) of the processes. Pss shares library pages with every other process that
    maps them, so it moves with what else runs; the private part does not."""
    pss = private = 0
    for pid in pids:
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


def run_once(who, port, run_id, workdir):
    folder = tempfile.mkdtemp(prefix=who.kind + "-", dir=workdir)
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
           "QT_QPA_PLATFORM": who.platform, MARK: run_id}
    if who.platform == "xcb":
        env["DISPLAY"] = os.environ["DISPLAY"]
    if who.engine == "webengine":
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    if who.cookies:
        subprocess.run([who.cookie_writer, str(who.cookies), "127.0.0.1"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    binary = os.path.join(app_dir, os.path.basename(who.binary))
    shutil.copy2(who.binary, binary)
    if who.kind == "shell":
        os.symlink(os.path.abspath(who.plugins), os.path.join(app_dir, "plugins"))
        with open(os.path.join(app_dir, "zel_config"), "w") as f:
            f.write("[zel]\nindex=%s\ntitle=bench\n[secrets]\nscriptKey=81985529216486895\n"
                    "innerSalt=abc\nouterSalt=abcdefghijkl\n" % url)
        argv = [binary]
    else:
        argv = [binary, url]
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=app_dir, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        with Handler.lock:
            Handler.lock.wait_for(lambda: run_id in Handler.arrivals, 60)
        if run_id not in Handler.arrivals:
            raise RuntimeError("%s: no onload within 60 s" % who.label)
        seconds = Handler.arrivals[run_id] - start
        sent = Handler.cookies_sent.get(run_id, 0)
        if sent != min(who.cookies, 170):
            print("%s: the start page's request carried %d cookies, not %d"
                  % (who.label, sent, min(who.cookies, 170)), file=sys.stderr)
        requested = Handler.requests.get(run_id, Handler.arrivals[run_id]) - start
        time.sleep(1.0)
        pids = program_pids(proc.pid, run_id)
        pss, private = memory_kib(pids)
    finally:
        # The engine's helper processes go with the program, by pid: its tree and its mark.
        for pid in program_pids(proc.pid, run_id):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        proc.wait()
        shutil.rmtree(folder, ignore_errors=True)
    return seconds, pss, private, len(pids), requested


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--against")
    parser.add_argument("--cookies", type=int, default=0)
    parser.add_argument("--rounds", type=int, default=9)
    args = parser.parse_args()
    if args.against and args.cookies:
        raise SystemExit("--cookies compares one build with itself: no --against")

    engine = engine_of(args.build)
    if args.against:
        other = engine_of(args.against)
        first = Contender("ostrelle on " + ENGINES[engine]["title"], "shell", engine, args.build)
        second = Contender("ostrelle on " + ENGINES[other]["title"], "shell", other, args.against)
        title = "Start-up to the start page's onload, both engines (%s vs %s)" % (
            first.label, second.label)
    elif args.cookies:
        first = Contender("ostrelle, %d stored cookies" % args.cookies, "shell", engine,
                          args.build)
        first.cookies = args.cookies
        second = Contender("empty jar", "shell", engine, args.build)
        if not os.access(first.cookie_writer, os.X_OK):
            raise SystemExit("%s: not built" % first.cookie_writer)
    else:
        first = Contender("ostrelle", "shell", engine, args.build)
        second = Contender(ENGINES[engine]["bare_title"], "bare", engine, args.build)
    contenders = (first, second)
    if any(c.engine == "webengine" for c in contenders):
        if not os.environ.get("DISPLAY"):
            raise SystemExit("QtWebEngine draws nothing offscreen: set DISPLAY to an X display")
        if first.engine != second.engine or engine == "webengine":
            for c in contenders:
                c.platform = "xcb"
    where = "offscreen" if first.platform == "offscreen" else "on the X display"
    if args.cookies:
        title = ("Start-up to the start page's onload with %d stored cookies, %s, %s "
                 "(ostrelle vs the same with an empty jar)" % (
                     args.cookies, ENGINES[engine]["title"], where))
    elif not args.against:
        title = "Start-up to the start page's onload, %s, %s (ostrelle vs a %s)" % (
            ENGINES[engine]["title"], where, second.label)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]
    workdir = tempfile.mkdtemp(prefix="ostrelle-startup-")
    results = {0: [], 1: []}
    try:
        for n in range(args.rounds):
            order = (0, 1) if n % 2 == 0 else (1, 0)
            for i in order:
                results[i].append(run_once(contenders[i], port, "c%d-%d" % (i, n), workdir))
    finally:
        server.shutdown()
        shutil.rmtree(workdir, ignore_errors=True)

    def med(i, field):
        return statistics.median(r[field] for r in results[i])
    if args.against:
        head = "| case | %s (median) | %s (median) | ratio | rounds |" % (first.label,
                                                                      second.label)
        base = ""
    else:
        head = "| case | shell (median) | baseline (median) | ratio | rounds |"
        base = second.label + ": "
    print("\n%s\n" % title)
    print(head)
    print("|---|---|---|---|---|")
    s, b = med(0, 0) * 1000, med(1, 0) * 1000
    print("| process start to onload | %.0f ms | %s%.0f ms | %.2f | %d |"
          % (s, base, b, s / b, args.rounds))
    s, b = med(0, 4) * 1000, med(1, 4) * 1000
    print("| of which process start to the start page's request | %.0f ms | %s%.0f ms | %.2f | %d |"
          % (s, base, b, s / b, args.rounds))
    s, b = med(0, 1) / 1024, med(1, 1) / 1024
    print("| Pss of all its processes (%d and %d of them), 1 s after onload "
          "| %.1f MiB | %s%.1f MiB | %.2f | %d |" % (med(0, 3), med(1, 3), s, base, b, s / b, args.rounds))
    s, b = med(0, 2) / 1024, med(1, 2) / 1024
    print("| private memory (Private_Clean + Private_Dirty) of them, 1 s after onload "
          "| %.1f MiB | %s%.1f MiB | %.2f | %d |" % (s, base, b, s / b, args.rounds))
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
