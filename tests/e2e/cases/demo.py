"""The bundled demo as a newcomer meets it: its buttons, and run-demo.sh with its server."""

import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
from http.server import BaseHTTPRequestHandler

from fixtures.demo import demo_config, demo_start_path, demo_title
from fixtures.desktop import DEADLINE, die_with_suite, stop, wait_until
from fixtures.shell import SANITIZER_REPORT, normal_windows, program_env
from fixtures.webserver import Server


def _demo_dir(t):
    return os.path.join(t.args.source, "demo")


def _click(s, action):
    """Clicks the demo's button for `action` and returns what its result line then shows."""
    key = "result-" + action
    s.js("document.querySelector('[data-action=%s]').click(); "
         "report(%r, document.getElementById('result').textContent);" % (action, key))
    return s.wait_event(key)


def case_demo_bad_handle_names_no_view(t):
    t.hub.static_root = _demo_dir(t)
    token = t.hub.session()
    s = t.shell("plain", demo_config(_demo_dir(t), t.port, token), token=token)
    if not t.check("the demo page loads with zel", s.start() == "object", s.log_tail()):
        return
    own = _click(s, "jsByHandle") or ""
    m = re.search(r"zel\.js ran here by handle (\d+)", own)
    bad = _click(s, "jsBadHandle") or ""
    b = re.match(r"zel\.js\((\d+), ", bad)
    t.check("the bad-handle button names a number that is not the page's own handle",
            m and b and m.group(1) != b.group(1), "own: %r, bad: %r" % (own, bad))
    # call() adds a line when the relayed script ran and showed something.
    t.check("zel.js with the bad handle runs nothing", b and "\n" not in bad, repr(bad))

    def warned():
        with open(s.log_path, "rb") as f:
            return b and ("js: no view with handle %s" % b.group(1)).encode() in f.read()
    t.check("the shell warns that no view has that handle", wait_until(warned), s.log_tail())


class _Holder(BaseHTTPRequestHandler):
    """Another program's server on the demo's port: answers every page."""
    seen = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        self.seen.append(self.headers.get("User-Agent", ""))
        body = b"<html><body>not the demo</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def _demo_build(t):
    """A build folder with the program in bin/, as run-demo.sh leaves it, and a HOME."""
    folder = tempfile.mkdtemp(prefix="demo-", dir=t.workdir)
    os.makedirs(os.path.join(folder, "bin"))
    shutil.copy2(t.args.ostrelle, os.path.join(folder, "bin", "ostrelle"))
    os.symlink(os.path.abspath(t.args.plugins), os.path.join(folder, "bin", "plugins"))
    env = program_env(t.desktop, os.path.join(folder, "home"))
    env.update({"SKIP_BUILD": "1", "BUILD_DIR": folder})
    return folder, env


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def case_run_demo_refuses_a_port_another_server_holds(t):
    env = _demo_build(t)[1]
    _Holder.seen = []
    holder = Server(("127.0.0.1", 0), _Holder)
    threading.Thread(target=holder.serve_forever, daemon=True).start()
    port = holder.server_address[1]
    env["DEMO_PORT"] = str(port)
    try:
        r = subprocess.run([os.path.join(t.args.source, "run-demo.sh")], env=env,
                           capture_output=True, text=True, timeout=120)
    finally:
        holder.shutdown()
    t.check("run-demo.sh ends with an error when another server holds its port",
            r.returncode != 0, "status %d\n%s" % (r.returncode, r.stdout[-500:]))
    t.check("it says which port and shows its server's own reason",
            "port %d" % port in r.stderr and "Address already in use" in r.stderr, r.stderr)
    shell_requests = [ua for ua in _Holder.seen if not ua.startswith("Python-urllib")]
    t.check("the program is not started on the other server", not shell_requests,
            repr(shell_requests))


def _children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return [int(c) for c in f.read().split()]
    except OSError:
        return []


def case_run_demo_serves_the_demo(t):
    folder, env = _demo_build(t)
    port = _free_port()
    env["DEMO_PORT"] = str(port)
    log_path = os.path.join(folder, "run-demo.log")
    with open(log_path, "wb") as log:
        script = subprocess.Popen([os.path.join(t.args.source, "run-demo.sh")], env=env,
                                  stdout=log, stderr=subprocess.STDOUT,
                                  preexec_fn=die_with_suite)
    try:
        program = wait_until(lambda: next(
            (c for c in _children(script.pid)
             if open("/proc/%d/comm" % c).read().strip() == "ostrelle"), None), timeout=60)
        if not t.check("run-demo.sh starts the program", program is not None,
                       open(log_path, errors="replace").read()[-1500:]):
            return
        d = t.desktop
        main = wait_until(lambda: next(iter(normal_windows(d, program)), None), timeout=60)
        t.check("its main window shows the demo's title",
                main and wait_until(lambda: d.xprop_title(main) == demo_title(_demo_dir(t))),
                repr(main and d.xprop_title(main)))
        server_log = os.path.join(folder, "demo-server.log")

        start = "GET " + demo_start_path(_demo_dir(t)) + " "

        def asked():
            with open(server_log, errors="replace") as f:
                return start in f.read()
        t.check("the demo's start page comes from the demo's server, whose requests are logged",
                os.path.exists(server_log) and wait_until(asked, timeout=60))
        os.kill(program, signal.SIGTERM)
        try:
            code = script.wait(DEADLINE * 2)
        except subprocess.TimeoutExpired:
            code = None
        t.check("run-demo.sh ends with the program", code == 0, "status %r" % code)

        def released():
            with socket.socket() as probe:
                return probe.connect_ex(("127.0.0.1", port)) != 0
        t.check("and stops its server", wait_until(released))
    finally:
        stop(script)
        with open(log_path, "rb") as f:
            m = SANITIZER_REPORT.search(f.read())
        if m:
            t.check("run-demo.sh's program: no sanitizer report", False, "see " + log_path)


class _Service(_Holder):
    """Someone's own service, on a port of its own: records what the shell asks of it."""
    seen = []

    def do_GET(self):
        self.seen.append((self.path, self.headers.get("User-Agent", "")))
        body = b"<html><head><title>own service</title></head><body>own</body></html>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def case_run_demo_runs_against_your_own_service(t):
    folder, env = _demo_build(t)
    _Service.seen = []
    service = Server(("127.0.0.1", 0), _Service)
    threading.Thread(target=service.serve_forever, daemon=True).start()
    address = "http://127.0.0.1:%d/desk/?a=1&b=2" % service.server_address[1]
    # The demo's own port: a demo server started by mistake would answer there.
    env["DEMO_PORT"] = str(_free_port())
    log_path = os.path.join(folder, "run-demo.log")
    with open(log_path, "wb") as log:
        script = subprocess.Popen(
            [os.path.join(t.args.source, "run-demo.sh"), "--service", address], env=env,
            stdout=log, stderr=subprocess.STDOUT, preexec_fn=die_with_suite)
    try:
        asked = wait_until(lambda: any(p == "/desk/?a=1&b=2" and not ua.startswith("Python")
                                       for p, ua in _Service.seen), timeout=60)
        t.check("run-demo.sh --service starts the shell on that address", asked,
                repr(_Service.seen) + "\n" + open(log_path, errors="replace").read()[-1500:])
        with open(os.path.join(folder, "bin", "zel_config"), encoding="utf-8") as f:
            written = f.read()
        t.check("its zel_config names the service and carries no demo secrets",
                "index=" + address + "\n" in written and "[secrets]" not in written, written)
        mode = os.stat(os.path.join(folder, "bin", "zel_config")).st_mode & 0o777
        t.check("and only its user can read it (a zel_config may hold secrets)", mode == 0o600,
                oct(mode))
        t.check("and no demo server was started",
                not os.path.exists(os.path.join(folder, "demo-server.log")))
    finally:
        stop(script)
        service.shutdown()
    # A zel_config the script did not write stays as it is, and the shell is not started.
    own = os.path.join(folder, "bin", "zel_config")
    with open(own, "w", encoding="utf-8") as f:
        f.write("[zel]\nindex=%s\n" % address)
    r = subprocess.run([os.path.join(t.args.source, "run-demo.sh")], env=env,
                       capture_output=True, text=True, timeout=120)
    with open(own, encoding="utf-8") as f:
        kept = f.read()
    t.check("run-demo.sh leaves a zel_config it did not write and says so",
            r.returncode != 0 and "left as it is" in r.stderr and
            kept == "[zel]\nindex=%s\n" % address, r.stderr + kept)
