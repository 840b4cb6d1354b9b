#!/usr/bin/env python3
"""The zel stand-in, sdk/zel-standin.js, run in Node with jsdom three ways.

1. The bridge reference rows of the shell's own tests (exported by exportreference) give what
   they give on the shell.
2. Its own behaviour (behaviour.js), with the shell's signatures from the same export, and the
   demo's event desk in jsdom against the demo's service (desk.js), signed by the stand-in.
3. The example test of docs/bridge.md ("Testing a page without the shell") runs and passes,
   from an ES module that imports sdk/zel-standin.mjs as the example does.

jsdom comes from the npm registry into BUILD_DIR/sdk-node at the version pinned below. Without
node, npm or the registry the test is skipped (exit status 77).

Usage: standin_check.py --source SOURCE_DIR --build BUILD_DIR --export EXPORTER
"""

import argparse
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

JSDOM = "26.1.0"
SKIPPED = 77
PAGE = "http://127.0.0.1:8765/table"


def jsdom_modules(build):
    """The node_modules folder holding jsdom, or (None, reason)."""
    prefix = os.path.join(build, "sdk-node")
    modules = os.path.join(prefix, "node_modules")
    try:
        with open(os.path.join(modules, "jsdom", "package.json")) as f:
            if json.load(f).get("version") == JSDOM:
                return modules, ""
    except (OSError, ValueError):
        pass
    npm = shutil.which("npm")
    if not npm:
        return None, "npm is not installed"
    os.makedirs(prefix, exist_ok=True)
    try:
        r = subprocess.run([npm, "install", "--prefix", prefix, "--no-save", "--no-audit",
                            "--no-fund", "--fetch-retries=1", "--fetch-timeout=30000",
                            "jsdom@" + JSDOM], capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        return None, "npm install timed out"
    if r.returncode != 0 or not os.path.isdir(os.path.join(modules, "jsdom")):
        return None, "npm install jsdom@%s failed: %s" % (
            JSDOM, " ".join((r.stdout + r.stderr).strip().splitlines()[-2:]))
    return modules, ""


def documented_example(bridge_md):
    """The first js code block of the stand-in's example section."""
    section = bridge_md[bridge_md.index("### Testing a page without the shell"):]
    m = re.search(r"```js\n(.*?)```", section, re.S)
    return m.group(1) if m else None


def demo_salts(source):
    salts = {}
    with open(os.path.join(source, "demo", "zel_config.secrets"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*(innerSalt|outerSalt)\s*=\s*(\S*)", line)
            if m:
                salts[m.group(1)] = m.group(2)
    return salts


def run_desk(node, env, source, standin, here, work):
    """desk.js against demo/server.py on a free port; True when it failed."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    server = subprocess.Popen([sys.executable, os.path.join(source, "demo", "server.py"),
                               "--port", str(port), "--state", os.path.join(work, "state")],
                              stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 20
        while time.time() < deadline:
            with socket.socket() as probe:
                if probe.connect_ex(("127.0.0.1", port)) == 0:
                    break
            time.sleep(0.1)
        salts = demo_salts(source)
        desk_env = dict(env, ZEL_INNER_SALT=salts.get("innerSalt", ""),
                        ZEL_OUTER_SALT=salts.get("outerSalt", ""))
        r = subprocess.run([node, os.path.join(here, "desk.js"), standin,
                            "http://127.0.0.1:%d/ops/" % port], env=desk_env, timeout=120)
        return r.returncode != 0
    finally:
        server.terminate()
        server.wait(10)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--build", "--export"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    node = shutil.which("node")
    if not node:
        print("SKIP: node is not installed")
        return SKIPPED
    modules, reason = jsdom_modules(args.build)
    if not modules:
        print("SKIP: " + reason)
        return SKIPPED
    env = dict(os.environ, NODE_PATH=modules)
    standin = os.path.join(args.source, "sdk", "zel-standin.js")
    here = os.path.dirname(os.path.abspath(__file__))
    failed = False
    with tempfile.TemporaryDirectory(prefix="standin-") as work:
        exported = os.path.join(work, "reference.json")
        subprocess.run([args.export, PAGE, "1", exported], check=True)
        for script, extra in (("reference.js", [standin, PAGE]),
                              ("behaviour.js", [standin])):
            r = subprocess.run([node, os.path.join(here, script), exported] + extra, env=env)
            failed = failed or r.returncode != 0
        failed = run_desk(node, env, args.source, standin, here, work) or failed
        with open(os.path.join(args.source, "docs", "bridge.md"), encoding="utf-8") as f:
            example = documented_example(f.read())
        if example is None:
            print("FAIL: docs/bridge.md has no example test of the stand-in")
            return 1
        # The example imports ./sdk/zel-standin.mjs and page.js from where it lies, as in the
        # service's own tree: both sit beside it here.
        shutil.copytree(os.path.join(args.source, "sdk"), os.path.join(work, "sdk"))
        with open(os.path.join(work, "page.js"), "w", encoding="utf-8") as f:
            f.write(EXAMPLE_PAGE)
        test = os.path.join(work, "page.test.mjs")
        with open(test, "w", encoding="utf-8") as f:
            f.write(example)
        # An ES module finds jsdom through a node_modules folder above it, not NODE_PATH.
        os.symlink(modules, os.path.join(work, "node_modules"))
        r = subprocess.run([node, "--test", test], cwd=work, env=env, capture_output=True,
                           text=True)
        ok = r.returncode == 0 and re.search(r"(?m)^# pass [1-9]", r.stdout)
        print("%s: the example test of docs/bridge.md runs and passes" % (
            "PASS" if ok else "FAIL"))
        if not ok:
            print("    " + (r.stdout + r.stderr).replace("\n", "\n    "))
            failed = True
    return 1 if failed else 0


# The page the documented example tests: what its text says page.js does.
EXAMPLE_PAGE = """\
function signIn(user) {
    zel.setcookie(location.href, 'sid=' + user + '; Path=/');
    zel.tp_show('已登录', user);
    return zel.mi('user=' + user);
}
"""

if __name__ == "__main__":
    sys.exit(main())
