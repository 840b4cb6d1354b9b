#!/usr/bin/env python3
"""End-to-end run of the built shell on a real X server.

Starts Xvfb (1920 x 1080 x 24) with trayer as the notification area, serves its own pages on
127.0.0.1, runs the program once per case from a temporary folder with a temporary HOME, and
drives it with xdotool and X window queries. No window manager runs, so a window's geometry is
its client area.

Pages talk back through the server: /report?k=..&v=.. records an event, /cmd hands the page
script to run (long poll), so the suite never clicks page buttons.

Usage: e2e_desktop.py --ostrelle BIN --plugins DIR [-k SUBSTRING]
       e2e_desktop.py --ostrelle BIN --plugins DIR --screenshot DEMO_DIR OUT.png
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, quote, urlparse

from Xlib import X, error as xerror
from Xlib import display as xdisplay
from Xlib.protocol import event as xevent

SCREEN_W, SCREEN_H = 1920, 1080
TITLE = "E2E 控制台"  # written GB2312-encoded, as the program reads it
T0 = time.monotonic()
DEADLINE = 15.0  # seconds to wait for something that must happen
GRACE = 1.0  # seconds to let something that must not happen show itself
SANITIZER_OPTIONS = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
SANITIZER_REPORT = re.compile(rb"ERROR: (Address|Leak)Sanitizer|runtime error: |"
                              rb"SUMMARY: UndefinedBehaviorSanitizer")

HARNESS_JS = r"""
var S = (location.search.match(/[?&]s=([^&]*)/) || [])[1] || '';
function report(k, v, sync) {
  var x = new XMLHttpRequest();
  x.open('GET', '/report?s=' + S + '&k=' + encodeURIComponent(k) + '&v=' +
         encodeURIComponent(v === undefined ? '' : String(v)), !sync);
  x.send();
}
function poll() {
  var x = new XMLHttpRequest();
  x.open('GET', '/cmd?s=' + S + '&t=' + new Date().getTime(), true);
  x.onreadystatechange = function () {
    if (x.readyState != 4) return;
    var text = x.status == 200 ? x.responseText : '';
    var cut = text.indexOf('\n');
    if (cut > 0) {
      // Taken only once acknowledged, so a command never dies with a page that reloads.
      var ack = new XMLHttpRequest();
      ack.open('GET', '/ack?s=' + S + '&n=' + text.substring(0, cut), false);
      ack.send();
      try { (0, eval)(text.substring(cut + 1)); } catch (e) { report('error', String(e)); }
    }
    setTimeout(poll, x.status == 200 ? 0 : 200);
  };
  x.send();
}
window.addEventListener('load', function () {
  report('load', typeof zel);
  poll();
});
"""


def page(body="", script=""):
    return ("<!DOCTYPE html><html><head><meta charset='utf-8'><title>e2e</title>"
            "<script>" + HARNESS_JS + script + "</script></head>"
            "<body style='margin:0;height:100vh'>" + body + "</body></html>")


PAGES = {
    "plain": page("<h1>plain</h1>"),
    "sub": page("<h1>sub window</h1>"),
    "closesub": page("<h1>main</h1>",
                     "function closeSubWnd() { report('closeSubWnd', '1', true); }"),
    "context": page(
        "<input id='f' value='abc' style='position:absolute;left:20px;top:20px'>",
        r"""
window.addEventListener('load', function () {
  var f = document.getElementById('f');
  f.addEventListener('input', function () { report('value', f.value); });
  // Keep the input's focus and selection when the right button goes down on the page.
  document.addEventListener('mousedown', function (e) { e.preventDefault(); });
  document.addEventListener('contextmenu', function (e) {
    if (window.cancelMenu) { e.preventDefault(); report('ctx', 'cancelled'); return; }
    f.focus();
    if (window.caretAtEnd) f.setSelectionRange(f.value.length, f.value.length);
    else f.select();
    report('ctx', 'shown');
  });
});
"""),
    "quitplain": page("<h1>no quitapp here</h1>"),
    "flaky": page("<h1>the service is back</h1>"),
    "quitrefuse": page("<h1>refuses to quit</h1>",
                       "function quitapp() { report('quitapp', 'asked'); return false; }"),
}

EXTRA_HEADERS = {
    "quitplain": [("Set-Cookie", "e2e_cookie=kept; Max-Age=86400; Path=/")],
}


class Hub:
    """What the pages reported, and the script queued for each session."""

    def __init__(self):
        self.lock = threading.Condition()
        self.events = {}  # session -> [(key, value)]
        self.commands = {}  # session -> [(number, script)] not yet acknowledged
        self.numbers = 0
        self.down = set()  # sessions whose "flaky" page answers 503
        self.static_root = None
        self.requests = []  # (time, path) of static requests, for the screenshot

    def session(self):
        token = uuid.uuid4().hex[:12]
        with self.lock:
            self.events[token] = []
            self.commands[token] = []
        return token

    def add_event(self, token, key, value):
        with self.lock:
            self.events.setdefault(token, []).append((key, value))
            self.lock.notify_all()

    def events_of(self, token, key):
        with self.lock:
            return [v for k, v in self.events.get(token, []) if k == key]

    def wait_event(self, token, key, value=None, count=1, timeout=DEADLINE):
        def matching():
            return [v for v in self.events_of_unlocked(token, key)
                    if value is None or v == value]
        with self.lock:
            self.lock.wait_for(lambda: len(matching()) >= count, timeout)
            found = matching()
            return found[count - 1] if len(found) >= count else None

    def events_of_unlocked(self, token, key):
        return [v for k, v in self.events.get(token, []) if k == key]

    def send(self, token, script):
        with self.lock:
            self.numbers += 1
            self.commands[token].append((self.numbers, script))
            self.lock.notify_all()

    def next_command(self, token, timeout=0.5):
        with self.lock:
            self.lock.wait_for(lambda: self.commands.get(token), timeout)
            pending = self.commands.get(token)
            return "%d\n%s" % pending[0] if pending else ""

    def acknowledge(self, token, number):
        with self.lock:
            self.commands[token] = [c for c in self.commands.get(token, [])
                                    if str(c[0]) != number]


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A program that quits drops its pending long poll; that is no error of the suite.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class Handler(BaseHTTPRequestHandler):
    hub = None

    def log_message(self, *args):
        pass

    def reply(self, status, body, ctype="text/html; charset=utf-8", headers=()):
        data = body.encode("utf-8") if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        url = urlparse(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query, keep_blank_values=True).items()}
        token = q.get("s", "")
        if url.path == "/report":
            self.hub.add_event(token, q.get("k", ""), q.get("v", ""))
            self.reply(200, "", "text/plain")
        elif url.path == "/cmd":
            self.reply(200, self.hub.next_command(token), "text/plain; charset=utf-8")
        elif url.path == "/ack":
            self.hub.acknowledge(token, q.get("n", ""))
            self.reply(200, "", "text/plain")
        elif url.path == "/p/flaky" and token in self.hub.down:
            self.reply(503, "")
        elif url.path.startswith("/p/") and url.path[3:] in PAGES:
            name = url.path[3:]
            self.reply(200, PAGES[name], headers=EXTRA_HEADERS.get(name, ()))
        elif self.hub.static_root:
            self.serve_static(url.path)
        else:
            self.reply(404, "not found", "text/plain")

    def serve_static(self, path):
        self.hub.requests.append((time.monotonic(), path))
        root = os.path.realpath(self.hub.static_root)
        target = os.path.realpath(os.path.join(root, path.lstrip("/") or "index.html"))
        if not target.startswith(root + os.sep) or not os.path.isfile(target):
            self.reply(404, "not found", "text/plain")
            return
        ctype = {".html": "text/html; charset=utf-8", ".js": "text/javascript",
                 ".css": "text/css", ".png": "image/png"}.get(
            os.path.splitext(target)[1], "application/octet-stream")
        with open(target, "rb") as f:
            self.reply(200, f.read(), ctype)


def demo_config(demo_dir, port):
    """The demo's own configuration, bytes unchanged, pointed at the suite's server."""
    with open(os.path.join(demo_dir, "zel_config"), "rb") as f:
        config = re.sub(rb"(?m)^index=.*$", b"index=http://127.0.0.1:%d/index.html" % port,
                        f.read())
    secrets = os.path.join(demo_dir, "zel_config.secrets")
    if os.path.exists(secrets):
        with open(secrets, "rb") as f:
            config += b"\n" + f.read()
    return config


def die_with_suite():
    """Children get SIGTERM when the suite dies, even by SIGKILL (a CTest timeout)."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except Exception:
        pass


def wait_until(predicate, timeout=DEADLINE, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step)


class Desktop:
    """Xvfb with trayer, and the X queries the cases use."""

    def __init__(self, log_dir):
        self.procs = []
        self.log_dir = log_dir
        read_fd, write_fd = os.pipe()
        self.xvfb = self.spawn(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx24" % (SCREEN_W, SCREEN_H), "-nolisten", "tcp", "-noreset"],
            "xvfb.log", pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start; see xvfb.log")
                number += chunk
        self.name = ":" + number.decode().strip()
        self.env = {"DISPLAY": self.name, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                    "LANG": "C.UTF-8"}
        self.dpy = xdisplay.Display(self.name)
        self.root = self.dpy.screen().root
        self.atom = lambda name: self.dpy.intern_atom(name)
        self.start_tray()

    def start_tray(self):
        self.trayer = self.spawn(
            ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
             "--width", "120", "--height", "32", "--SetDockType", "false"], "trayer.log",
            env=self.env)
        tray_selection = self.atom("_NET_SYSTEM_TRAY_S0")
        if not wait_until(lambda: self.dpy.get_selection_owner(tray_selection) != X.NONE):
            raise RuntimeError("trayer did not take the tray selection")

    def stop_tray(self):
        stop(self.trayer)
        self.procs.remove(self.trayer)
        tray_selection = self.atom("_NET_SYSTEM_TRAY_S0")
        wait_until(lambda: self.dpy.get_selection_owner(tray_selection) == X.NONE)

    def spawn(self, argv, log_name, **kw):
        log = open(os.path.join(self.log_dir, log_name), "wb")
        proc = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT,
                                preexec_fn=die_with_suite, **kw)
        self.procs.append(proc)
        return proc

    def close(self):
        for proc in reversed(self.procs):
            stop(proc)
        try:
            self.dpy.close()
        except Exception:
            pass

    def run(self, *argv):
        return subprocess.run(list(argv), env=self.env, capture_output=True, text=True,
                              timeout=30)

    def xdotool(self, *args):
        return self.run("xdotool", *[str(a) for a in args])

    # Window queries -------------------------------------------------------------------

    def prop(self, win, name, kind=X.AnyPropertyType):
        try:
            p = win.get_full_property(self.atom(name), kind)
        except xerror.XError:
            return None
        return p.value if p else None

    def windows_of(self, pid, top_only=True):
        """Windows carrying the program's _NET_WM_PID: (window, parent-is-root)."""
        found = []

        def walk(win, depth):
            try:
                children = win.query_tree().children
            except xerror.XError:
                return
            for child in children:
                value = self.prop(child, "_NET_WM_PID")
                if value is not None and len(value) and value[0] == pid:
                    found.append((child, depth == 0))
                if not top_only:
                    walk(child, depth + 1)
        walk(self.root, 0)
        return found

    def mapped(self, win):
        try:
            return win.get_attributes().map_state == X.IsViewable
        except xerror.XError:
            return False

    def types(self, win):
        value = self.prop(win, "_NET_WM_WINDOW_TYPE") or []
        return {self.dpy.get_atom_name(a) for a in value}

    def title(self, win):
        value = self.prop(win, "_NET_WM_NAME")
        if value is None:
            value = self.prop(win, "WM_NAME")
        if isinstance(value, bytes):
            return value.decode("utf-8", "replace")
        return value

    def geometry(self, win):
        """(x, y, w, h) from xwininfo: absolute position and client size."""
        out = self.run("xwininfo", "-id", str(win.id)).stdout

        def field(label):
            m = re.search(r"^\s*%s:\s*(-?\d+)" % re.escape(label), out, re.M)
            return int(m.group(1)) if m else None
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"),
                field("Width"), field("Height"))

    def xprop_title(self, win):
        out = self.run("xprop", "-id", str(win.id), "_NET_WM_NAME").stdout
        m = re.search(r'= "(.*)"\s*$', out, re.S)
        return m.group(1) if m else out.strip()

    def popups(self, pid, kind):
        return [w for w, top in self.windows_of(pid)
                if self.mapped(w) and kind in self.types(w)]

    def center(self, win):
        x, y, w, h = self.geometry(win)
        return x + w // 2, y + h // 2

    def click(self, x, y, button=1, repeat=1):
        # Not "mousemove --sync": it waits for a motion that never comes when the pointer is
        # already there.
        self.xdotool("mousemove", x, y)
        wait_until(lambda: (lambda p: (p.root_x, p.root_y))(self.root.query_pointer()) == (x, y))
        args = ["click"]
        if repeat > 1:
            args += ["--repeat", repeat, "--delay", 120]
        self.xdotool(*args, button)

    def send_delete(self, win):
        """The close request of a window manager: WM_PROTOCOLS / WM_DELETE_WINDOW."""
        ev = xevent.ClientMessage(
            window=win, client_type=self.atom("WM_PROTOCOLS"),
            data=(32, [self.atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        win.send_event(ev, event_mask=X.NoEventMask)
        self.dpy.flush()


def stop(proc, wait=5):
    if proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(wait)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Shell:
    """One run of the program from a fresh folder with a fresh HOME."""

    def __init__(self, args, desktop, hub, port, page_name, workdir, config=None, program=None):
        """program: an installed program to run where it lies, its zel_config written beside
        it; by default a copy of --ostrelle with a link to --plugins."""
        self.desktop, self.hub = desktop, hub
        self.token = hub.session()
        self.dir = tempfile.mkdtemp(prefix="run-", dir=workdir)
        self.home = os.path.join(self.dir, "home")
        for sub in (".local/share", ".cache", ".config", "runtime"):
            os.makedirs(os.path.join(self.home, sub), mode=0o700)
        if program is None:
            run_dir = os.path.join(self.dir, "app")
            os.makedirs(run_dir)
            self.binary = os.path.join(run_dir, "ostrelle")
            shutil.copy2(args.ostrelle, self.binary)
            os.symlink(os.path.abspath(args.plugins), os.path.join(run_dir, "plugins"))
        else:
            self.binary = program
            run_dir = os.path.dirname(program)
        self.base = "http://127.0.0.1:%d" % port
        index = "%s/p/%s?s=%s" % (self.base, page_name, self.token)
        if config is None:
            config = "[zel]\nindex=%s\ntitle=%s\n" % (index, TITLE)
        with open(os.path.join(run_dir, "zel_config"), "wb") as f:
            f.write(config.encode("gb2312") if isinstance(config, str) else config)
        env = dict(desktop.env)
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            # No session bus: the tray must be trayer's XEmbed area, not a D-Bus watcher.
            "DBUS_SESSION_BUS_ADDRESS": "disabled:",
        })
        # A sanitizer build's options (halt on the first report, leak suppressions).
        env.update({k: v for k, v in os.environ.items() if k in SANITIZER_OPTIONS})
        self.env, self.run_dir = env, run_dir
        self.log_path = os.path.join(self.dir, "ostrelle.log")
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([self.binary], cwd=run_dir, env=env, stdout=self.log,
                                     stderr=subprocess.STDOUT, preexec_fn=die_with_suite)
        self.main = None

    def url(self, page_name):
        return "%s/p/%s?s=%s" % (self.base, page_name, self.token)

    def js(self, script):
        self.hub.send(self.token, script)

    def wait_event(self, key, value=None, count=1, timeout=DEADLINE):
        return self.hub.wait_event(self.token, key, value, count, timeout)

    def alive(self):
        return self.proc.poll() is None

    def start(self):
        """Waits for the page's onload and the main window; returns the bridge's type."""
        seen = self.wait_event("load")
        d = self.desktop
        wins = wait_until(self.normal_windows)
        if not wins:
            raise AssertionError("no main window appeared")
        self.main = wins[0]
        return seen

    def normal_windows(self):
        """Mapped browser windows: Qt marks menus, balloons and boxes NORMAL as well."""
        d = self.desktop
        special = {"_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                   "_NET_WM_WINDOW_TYPE_DIALOG"}
        return [w for w, top in d.windows_of(self.proc.pid)
                if top and d.mapped(w) and "_NET_WM_WINDOW_TYPE_NORMAL" in d.types(w) and
                not d.types(w) & special]

    def sub_window(self):
        def find():
            others = [w for w in self.normal_windows() if w.id != self.main.id]
            return others[0] if others else None
        return wait_until(find)

    def tray_icon(self):
        d = self.desktop
        return wait_until(lambda: next((w for w, top in d.windows_of(self.proc.pid, False)
                                        if not top and d.mapped(w)), None))

    def hide_main(self):
        self.desktop.send_delete(self.main)
        return wait_until(lambda: not self.desktop.mapped(self.main))

    def wait_exit(self, timeout=DEADLINE):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        stop(self.proc)
        self.log.close()

    def sanitizer_report(self):
        """The first lines of a sanitizer report in the program's output, or None."""
        try:
            with open(self.log_path, "rb") as f:
                text = f.read()
        except OSError:
            return None
        m = SANITIZER_REPORT.search(text)
        return text[m.start():m.start() + 2000].decode("utf-8", "replace") if m else None

    def log_tail(self, lines=15):
        try:
            with open(self.log_path, "rb") as f:
                return b"\n".join(f.read().splitlines()[-lines:]).decode("utf-8", "replace")
        except OSError:
            return ""


class Suite:
    def __init__(self, args):
        self.args = args
        self.results = []
        self.workdir = tempfile.mkdtemp(prefix="ostrelle-e2e-")
        self.hub = Hub()
        Handler.hub = self.hub
        try:
            # The demo's own port makes the screenshot show the addresses the README names.
            self.server = Server(("127.0.0.1", 8765 if args.screenshot else 0), Handler)
        except OSError:
            self.server = Server(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.desktop = Desktop(self.workdir)
        self.shells = []

    def shell(self, page_name):
        s = Shell(self.args, self.desktop, self.hub, self.port, page_name, self.workdir)
        self.shells.append(s)
        return s

    def check(self, name, ok, detail=""):
        self.results.append((name, bool(ok)))
        print("%s: %s%s%s" % ("PASS" if ok else "FAIL", name,
                            " [%.1fs]" % (time.monotonic() - T0) if self.args.timing else "",
                            "" if ok or not detail else " -- " + detail), flush=True)
        return ok

    def close(self):
        for s in self.shells:
            s.close()
        self.desktop.close()
        self.server.shutdown()
        if self.args.keep:
            print("logs kept in", self.workdir)
        else:
            shutil.rmtree(self.workdir, ignore_errors=True)

    # Cases ----------------------------------------------------------------------------

    def case_main_window_and_sub_window_geometry(self):
        s = self.shell("plain")
        bridge = s.start()
        d = self.desktop
        self.check("start page sees the bridge object zel", bridge == "object", repr(bridge))
        x, y, w, h = d.geometry(s.main)
        self.check("main window client area is 1280 x 680", (w, h) == (1280, 680),
                   "got %s x %s" % (w, h))
        title = d.xprop_title(s.main)
        self.check("main window title is the configured title + ' v1.0'",
                   title == TITLE + " v1.0", repr(title))
        s.js("zel.newview(%r)" % s.url("sub"))
        sub = s.sub_window()
        geo = d.geometry(sub) if sub else None
        self.check("newview(url) places a 487 x 377 client area at (716, 351)",
                   geo == (716, 351, 487, 377), "got %r" % (geo,))
        sub_title = d.title(sub) if sub else None
        self.check("sub window takes its title from zel_config", sub_title == TITLE + " v1.0",
                   repr(sub_title))

    def _menu_after_right_click(self, s, x=640, y=400):
        d = self.desktop
        d.click(x, y, button=3)
        return wait_until(lambda: d.popups(s.proc.pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU"))

    def _choose(self, s, downs):
        d = self.desktop
        d.xdotool("key", *(["Down"] * downs), "Return")
        return wait_until(lambda: not d.popups(s.proc.pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU"))

    def case_context_menu(self):
        s = self.shell("context")
        s.start()
        d = self.desktop
        menus = self._menu_after_right_click(s)
        self.check("right-click opens a popup menu of the program", len(menus) == 1,
                   "popups: %d" % len(menus))
        if not menus:
            return
        # Down lands on the first entry, and a fourth Down wraps round to it again only in a
        # menu of three: 1 = reload, 2 = copy, 3 = paste, 4 = reload.
        self._choose(s, 1)
        self.check("first entry reloads the page (刷新)", s.wait_event("load", count=2),
                   "no second load")
        s.js("window.caretAtEnd = false;")
        if self._menu_after_right_click(s):
            self._choose(s, 2)  # copies the selected "abc"
        s.js("window.caretAtEnd = true; report('armed', 1);")
        s.wait_event("armed")
        if self._menu_after_right_click(s):
            self._choose(s, 3)  # pastes it after the caret
        value = s.wait_event("value", "abcabc")
        self.check("second and third entries copy and paste (复制, 粘贴)", value == "abcabc",
                   repr(s.hub.events_of(s.token, "value")))
        if self._menu_after_right_click(s):
            self._choose(s, 4)
        self.check("a fourth Down wraps to the first entry: the menu has three entries",
                   s.wait_event("load", count=3), "no third load")
        s.js("window.cancelMenu = true; report('armed2', 1);")
        s.wait_event("armed2")
        d.click(640, 400, button=3)
        seen = s.wait_event("ctx", "cancelled")
        time.sleep(GRACE)
        menus = d.popups(s.proc.pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU")
        self.check("a right-click cancelled by the page opens no menu",
                   seen and not menus, "handler ran: %r, popups: %d" % (seen, len(menus)))
        for _ in menus:
            d.xdotool("key", "Escape")

    def case_close_hides_and_tray_double_click_restores(self):
        s = self.shell("plain")
        s.start()
        d = self.desktop
        icon = s.tray_icon()
        self.check("tray icon docks inside trayer", icon is not None)
        hidden = s.hide_main()
        self.check("WM_DELETE_WINDOW hides the main window", hidden and s.alive())
        still = s.tray_icon()
        self.check("tray icon stays after the main window is hidden",
                   still is not None and s.alive())
        if not (hidden and still):
            return
        cx, cy = d.center(still)
        d.click(cx, cy, repeat=2)
        back = wait_until(lambda: d.mapped(s.main))
        self.check("double-click on the tray icon brings the main window back", back)
        if back:
            geo = d.geometry(s.main)
            self.check("restored main window keeps its 1280 x 680 client area",
                       geo[2:] == (1280, 680), "got %r" % (geo,))

    def _balloon(self, s):
        d = self.desktop
        return wait_until(lambda: next(iter(d.popups(s.proc.pid, "_NET_WM_WINDOW_TYPE_TOOLTIP")),
                                       None))

    def case_balloon_without_callback_restores(self):
        s = self.shell("plain")
        s.start()
        d = self.desktop
        s.tray_icon()
        if not self.check("main window hidden before the balloon", s.hide_main()):
            return
        s.js("zel.tp_show('Ostrelle e2e', 'no callback here');")
        balloon = self._balloon(s)
        self.check("tp_show shows a balloon window", balloon is not None)
        if balloon is None:
            return
        bx, by, bw, bh = d.geometry(balloon)
        self.check("balloon sits near the tray (bottom right)",
                   bx + bw > SCREEN_W / 2 and by + bh > SCREEN_H / 2, "at %r" % ((bx, by),))
        d.click(*d.center(balloon))
        self.check("click on a balloon without callback brings the main window back",
                   wait_until(lambda: d.mapped(s.main)))

    def case_balloon_with_callback_runs_it(self):
        s = self.shell("plain")
        s.start()
        d = self.desktop
        s.tray_icon()
        if not self.check("main window hidden before the balloon (callback)", s.hide_main()):
            return
        s.js("zel.tp_show('Ostrelle e2e', 'with callback', "
             "\"zel.getmsg('callback ran'); report('callback', 'ran');\");")
        balloon = self._balloon(s)
        if not self.check("tp_show with a callback shows a balloon window", balloon is not None):
            return
        d.click(*d.center(balloon))
        ran = s.wait_event("callback", "ran")
        title = wait_until(lambda: d.xprop_title(s.main) == "callback ran") and "callback ran"
        self.check("click on a balloon with callback runs it in the page",
                   ran and title, "report %r, title %r" % (ran, d.xprop_title(s.main)))
        time.sleep(GRACE)
        self.check("the main window stays hidden after the callback", not d.mapped(s.main))

    def _tray_menu_entry(self, s, index, count=2):
        """Right-clicks the tray icon and clicks entry `index` of its `count` entries."""
        d = self.desktop
        icon = s.tray_icon()
        if icon is None:
            return False
        d.click(*d.center(icon), button=3)
        menus = wait_until(lambda: d.popups(s.proc.pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU"))
        if not menus:
            return False
        x, y, w, h = d.geometry(menus[0])
        d.click(x + w // 2, y + (2 * index + 1) * h // (2 * count))
        return True

    def _tray_quit(self, s):
        return self._tray_menu_entry(s, 1)

    def case_tray_menu_shows_main_window(self):
        s = self.shell("plain")
        s.start()
        d = self.desktop
        if not self.check("main window hidden before the tray menu", s.hide_main()):
            return
        self.check("right-click on the tray icon opens its menu (show entry)",
                   self._tray_menu_entry(s, 0))
        self.check("显示主窗口 in the tray menu brings the main window back",
                   wait_until(lambda: d.mapped(s.main)) and s.alive())

    def case_tray_quit_without_quitapp(self):
        s = self.shell("quitplain")
        s.start()
        opened = self._tray_quit(s)
        self.check("right-click on the tray icon opens its menu", opened)
        code = s.wait_exit()
        self.check("退出 with no quitapp() ends the program with status 0", code == 0,
                   "status %r\n%s" % (code, s.log_tail()))
        path = os.path.join(s.home, ".local/share/ostrelle/zelcookie.ini")
        text = open(path, "rb").read() if os.path.exists(path) else b""
        self.check("the cookie file is written at quit, with the page's cookie",
                   b"e2e_cookie" in text, "%s: %r" % (path, text[:200]))

    def case_tray_quit_refused_by_quitapp(self):
        s = self.shell("quitrefuse")
        s.start()
        d = self.desktop
        self.check("right-click on the tray icon opens its menu (refusing page)",
                   self._tray_quit(s))
        asked = s.wait_event("quitapp", "asked")
        s.js("report('alive', 'yes');")
        alive = s.wait_event("alive", "yes")
        self.check("退出 with quitapp() returning false keeps the program running",
                   asked and alive and s.alive() and d.mapped(s.main),
                   "asked %r, alive %r, running %r" % (asked, alive, s.alive()))

    def case_last_sub_window_close_ends_program(self):
        s = self.shell("closesub")
        s.start()
        d = self.desktop
        s.tray_icon()
        s.js("zel.newview(%r)" % s.url("sub"))
        sub = s.sub_window()
        if not self.check("newview opens a sub window", sub is not None):
            return
        if not self.check("main window hidden, sub window open", s.hide_main() and d.mapped(sub)):
            return
        d.send_delete(sub)
        code = s.wait_exit()
        self.check("closing the sub window calls closeSubWnd() in the main page",
                   s.hub.events_of(s.token, "closeSubWnd") == ["1"],
                   repr(s.hub.events_of(s.token, "closeSubWnd")))
        self.check("closing the last visible window ends the program with status 0", code == 0,
                   "status %r\n%s" % (code, s.log_tail()))

    def case_second_start_brings_main_window_back(self):
        s = self.shell("plain")
        s.start()
        d = self.desktop
        s.tray_icon()
        if not self.check("main window hidden before the second start", s.hide_main()):
            return
        second = subprocess.run([s.binary], cwd=s.run_dir, env=s.env, capture_output=True,
                                timeout=DEADLINE)
        self.check("a second start ends with status 0", second.returncode == 0,
                   "status %r: %r" % (second.returncode, second.stderr[-500:]))
        self.check("the second start brings the running main window back",
                   wait_until(lambda: d.mapped(s.main)))
        time.sleep(GRACE)
        self.check("the second start opens no window and loads nothing",
                   len(s.normal_windows()) == 1 and len(s.hub.events_of(s.token, "load")) == 1,
                   "windows %d, loads %r" % (len(s.normal_windows()),
                                             s.hub.events_of(s.token, "load")))

    def case_service_down_at_start_then_back(self):
        s = self.shell("flaky")
        self.hub.down.add(s.token)
        d = self.desktop
        wins = wait_until(s.normal_windows)
        self.check("with the service down the main window still opens", bool(wins))
        time.sleep(GRACE)
        self.check("the error page in its place carries no harness of the service",
                   not s.hub.events_of(s.token, "load"))
        self.hub.down.discard(s.token)
        bridge = s.wait_event("load")
        self.check("once the service answers, a retry loads the page, with zel",
                   bridge == "object", "load reported %r\n%s" % (bridge, s.log_tail()))

    def case_keys_reload_and_zoom(self):
        s = self.shell("plain")
        s.start()
        d = self.desktop
        d.xdotool("windowfocus", "--sync", s.main.id)
        d.xdotool("key", "F5")
        self.check("F5 reloads the main window", s.wait_event("load", count=2))

        def width(n):
            s.js("report('width%d', window.innerWidth)" % n)
            return s.wait_event("width%d" % n)
        d.xdotool("windowfocus", "--sync", s.main.id)
        d.xdotool("key", "ctrl+plus")
        larger = width(1)
        d.xdotool("key", "ctrl+minus", "ctrl+minus")
        smaller = width(2)
        d.xdotool("key", "ctrl+0")
        normal = width(3)
        self.check("Ctrl + zooms in, Ctrl - zooms out, Ctrl 0 resets",
                   larger and smaller and normal and
                   int(larger) < 1280 < int(smaller) and int(normal) == 1280,
                   "widths %r, %r, %r" % (larger, smaller, normal))

    def case_no_notification_area_close_minimises(self):
        d = self.desktop
        s = self.shell("plain")
        s.start()
        s.tray_icon()
        d.stop_tray()
        try:
            d.send_delete(s.main)
            time.sleep(GRACE)
            self.check("without a notification area a close leaves the main window reachable",
                       d.mapped(s.main) and s.alive())
            log = open(s.log_path, "rb").read()
            self.check("one warning line says why",
                       log.count(b"No notification area: closing the main window minimises it")
                       == 1, s.log_tail())
        finally:
            d.start_tray()

    def case_script_error_box(self):
        s = self.shell("plain")
        s.start()
        d = self.desktop
        s.js("report('before-eval', 1); zel.eval('undefinedFn()'); "
             "zel.getmsg('after eval'); report('after-eval', 1);")
        s.wait_event("before-eval")

        def box():
            return next((w for w, top in d.windows_of(s.proc.pid)
                         if top and d.mapped(w) and d.title(w) == "Ostrelle" and
                         w.id != s.main.id), None)
        found = wait_until(box)
        self.check("a relayed script error shows a box titled 'Ostrelle'", found is not None)
        if found is None:
            return
        self.check("the page waits while the box is open",
                   not s.hub.events_of(s.token, "after-eval"))
        d.xdotool("windowfocus", "--sync", found.id)
        d.xdotool("key", "Return")
        gone = wait_until(lambda: not d.mapped(found))
        went_on = s.wait_event("after-eval")
        title = wait_until(lambda: d.xprop_title(s.main) == "after eval")
        self.check("dismissing the box with Return lets the page go on",
                   gone and went_on and title,
                   "closed %r, report %r, title %r" % (gone, went_on, d.xprop_title(s.main)))

    def case_huge_title_and_balloon_texts(self):
        s = self.shell("plain")
        s.start()
        d = self.desktop
        s.tray_icon()
        # Some ten million characters in one X11 request ended the program before.
        s.js("var t = '\\u6807'.repeat(20000000); zel.getmsg(t); zel.tp_set(t); "
             "zel.tp_show(t, t); report('texts', 'set');")
        set_ = s.wait_event("texts", "set", timeout=60)
        title = wait_until(lambda: (lambda t: t if t and len(t) == 4096 else None)(
            d.title(s.main)), timeout=30)
        self.check("a title of 20 million characters reaches X11 cut to 4096",
                   set_ and title and s.alive(),
                   "report %r, title length %r, running %r" %
                   (set_, len(d.title(s.main) or ""), s.alive()))
        s.js("zel.windowTitle = 'x'.repeat(20000000); report('inherited', 'set');")
        set_ = s.wait_event("inherited", "set", timeout=60)
        title = wait_until(lambda: d.title(s.main) == "x" * 4096, timeout=30)
        self.check("the inherited windowTitle property is cut the same way",
                   set_ and title and s.alive(),
                   "report %r, running %r" % (set_, s.alive()))

    # Screenshot -----------------------------------------------------------------------

    def screenshot(self, demo_dir, out):
        self.hub.static_root = demo_dir
        config = demo_config(demo_dir, self.port)
        s = Shell(self.args, self.desktop, self.hub, self.port, "plain", self.workdir, config)
        self.shells.append(s)
        main = wait_until(lambda: next(iter(s.normal_windows()), None))
        if main is None:
            raise RuntimeError("demo: no main window\n" + s.log_tail())
        # Settled when no request came for a while after the first one.
        wait_until(lambda: self.hub.requests and
                   time.monotonic() - self.hub.requests[-1][0] > 2.0, timeout=30)
        r = self.desktop.run("import", "-window", str(main.id), out)
        if r.returncode != 0:
            raise RuntimeError("import failed: " + r.stderr)
        print("screenshot of window 0x%x written to %s" % (main.id, out))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ostrelle", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--timing", action="store_true", help="show seconds since start")
    parser.add_argument("--keep", action="store_true", help="keep the run folders and logs")
    parser.add_argument("-k", default="", help="run only cases whose name contains this")
    parser.add_argument("--screenshot", nargs=2, metavar=("DEMO_DIR", "OUT"))
    args = parser.parse_args()

    suite = None

    def on_signal(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, on_signal)
    try:
        suite = Suite(args)
        if args.screenshot:
            suite.screenshot(*args.screenshot)
            return 0
        cases = [n for n in Suite.__dict__ if n.startswith("case_") and args.k in n]
        for name in cases:
            before = len(suite.results)
            try:
                getattr(suite, name)()
            except Exception as exc:
                suite.check(name[5:], False, "%s: %s" % (type(exc).__name__, exc))
                traceback.print_exc()
            if len(suite.results) == before:
                suite.check(name[5:], False, "no check ran")
            for s in suite.shells:
                if any(not ok for _, ok in suite.results[before:]):
                    tail = s.log_tail()
                    if tail and s.alive():
                        print("  program output:\n    " + tail.replace("\n", "\n    "))
                s.close()
                report = s.sanitizer_report()
                if report:
                    suite.check(name[5:] + ": no sanitizer report", False, report)
            suite.shells.clear()
    except KeyboardInterrupt:
        print("interrupted")
    finally:
        if suite:
            suite.close()
    if args.screenshot:
        return 1
    passed = sum(1 for _, ok in suite.results if ok) if suite else 0
    failed = (len(suite.results) - passed) if suite else 1
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
