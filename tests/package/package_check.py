#!/usr/bin/env python3
"""The Debian package of a built tree, checked as an operator meets it.

Makes the .deb with CPack, checks it with lintian (no errors, no hardening missing) and
against the libraries its programs load, unpacks it with dpkg-deb -x into a temporary root,
checks the installed tree, and starts the unpacked program in place on the demo under Xvfb
with trayer (the desktop suite's fixtures): main window, tray icon, window icon read through
the private plugin folder, and the demo page drawn.

Usage: package_check.py --build BUILD_DIR --source SOURCE_DIR --cpack CPACK [--keep]
"""

import argparse
import glob
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from fixtures.demo import DemoView, demo_config, demo_title  # noqa: E402
from fixtures.desktop import wait_until  # noqa: E402
from fixtures.runner import Suite  # noqa: E402

APP_ID = "example.ostrelle.Ostrelle"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
PROGRAMS = ("ostrelle", "ostrelle-crypt")
HARDENING_TAGS = ("hardening-no-bindnow", "hardening-no-fortify-functions", "hardening-no-relro",
                  "hardening-no-pie")


def run(*argv, env=None, timeout=300):
    return subprocess.run(list(argv), capture_output=True, text=True, env=env, timeout=timeout)


def tail(text, lines=20):
    return "\n".join(text.strip().splitlines()[-lines:])


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def without_display():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return env


class PackageCheck:
    def __init__(self, args, suite):
        self.args, self.suite = args, suite
        self.check = suite.check
        self.root = os.path.join(suite.workdir, "root")
        self.deb = None
        self.fields = {}

    def build_and_lint(self):
        out = os.path.join(self.suite.workdir, "deb")
        r = run(self.args.cpack, "-G", "DEB", "--config",
                os.path.join(self.args.build, "CPackConfig.cmake"), "-B", out)
        debs = glob.glob(os.path.join(out, "*.deb"))
        if not self.check("cpack makes one .deb", r.returncode == 0 and len(debs) == 1,
                          tail(r.stdout + r.stderr)):
            return False
        self.deb = debs[0]
        for name in ("Package", "Version", "Architecture", "Depends", "Section"):
            self.fields[name] = run("dpkg-deb", "-f", self.deb, name).stdout.strip()
        self.check("the package is called ostrelle", self.fields["Package"] == "ostrelle",
                   repr(self.fields))
        r = run("lintian", "--fail-on", "error", "--display-level", ">=warning", self.deb,
                timeout=600)
        report = "\n".join(line for line in (r.stdout + r.stderr).splitlines()
                           if "root privileges" not in line)
        if report.strip():
            print("  lintian:\n    " + report.strip().replace("\n", "\n    "))
        self.check("lintian reports no errors", r.returncode == 0, tail(report))
        r = run("dpkg-deb", "-x", self.deb, self.root)
        return self.check("dpkg-deb -x unpacks it", r.returncode == 0, r.stderr)

    def dependencies(self):
        """Every library the programs and the plugin load belongs to a package in Depends."""
        depends = self.fields["Depends"]
        named = set(re.findall(r"(?:^|[,|]\s*)([a-z0-9][a-z0-9+.-]+)", depends))
        binaries = [os.path.join(self.root, "usr/bin", p) for p in PROGRAMS]
        binaries += glob.glob(os.path.join(self.root, "usr/lib/ostrelle/plugins/*/*.so"))
        missing = set()
        for binary in binaries:
            needed = re.findall(r"\(NEEDED\).*\[(.+?)\]", run("readelf", "-d", binary).stdout)
            listed = run("ldd", binary).stdout
            found = dict(re.findall(r"^\s*(\S+)\s+=>\s+(/\S+)", listed, re.M))
            # The dynamic loader is listed by its path alone (libc6 holds it).
            found.update((os.path.basename(path), path)
                         for path in re.findall(r"^\s*(/\S+)\s+\(0x", listed, re.M))
            for soname in needed:
                path = found.get(soname)
                if path is None:
                    missing.add("%s (not found)" % soname)
                    continue
                owner = (run("dpkg-query", "-S", path).stdout or
                         run("dpkg-query", "-S", os.path.realpath(path)).stdout)
                package = owner.split(":")[0].strip()
                if not package or package not in named:
                    missing.add("%s (%s)" % (package or "no package", soname))
        self.check("Depends names the package of every library loaded",
                   not missing and "libqt5webkit5" in named,
                   "missing: %s; Depends: %s" % (sorted(missing), depends))

    def hardening(self):
        """The programs carry the hardening lintian asks for: bind now, relro, fortify."""
        r = run("lintian", "--tags", ",".join(HARDENING_TAGS), self.deb, timeout=600)
        found = [line for line in r.stdout.splitlines()
                 if any(tag in line for tag in HARDENING_TAGS)]
        self.check("lintian finds no hardening missing", not found, "\n".join(found))
        # Fortify leaves no trace in a program whose calls are all proven safe at compile
        # time, so the build itself is asked: every source of the programs had the flag.
        commands = os.path.join(self.args.build, "compile_commands.json")
        sources = json.load(open(commands)) if os.path.isfile(commands) else []
        unfortified = [os.path.relpath(e["file"], self.args.source) for e in sources
                       if "/tests/" not in e["file"] and "/bench/" not in e["file"] and
                       "-D_FORTIFY_SOURCE=2" not in e["command"]]
        self.check("every source of the programs is compiled with -D_FORTIFY_SOURCE=2",
                   sources and not unfortified, "%d sources, without: %r" %
                   (len(sources), unfortified[:10]))
        for program in PROGRAMS:
            path = os.path.join(self.root, "usr/bin", program)
            dynamic = run("readelf", "-d", "-W", path).stdout
            segments = run("readelf", "-l", "-W", path).stdout
            symbols = run("readelf", "--dyn-syms", "-W", path).stdout
            missing = []
            if not re.search(r"\(BIND_NOW\)|\(FLAGS(_1)?\).*\bNOW\b", dynamic):
                missing.append("bind now")
            if "GNU_RELRO" not in segments:
                missing.append("relro")
            if "__stack_chk_fail" not in symbols:
                missing.append("stack protector")
            self.check("%s is built hardened" % program, not missing,
                       "missing: %s" % ", ".join(missing))

    def layout(self):
        usr = os.path.join(self.root, "usr")
        expected = ["bin/ostrelle", "bin/ostrelle-crypt",
                    "lib/ostrelle/plugins/imageformats/libqico.so",
                    "share/applications/%s.desktop" % APP_ID,
                    "share/metainfo/%s.metainfo.xml" % APP_ID,
                    "share/man/man1/ostrelle.1.gz", "share/man/man1/ostrelle-crypt.1.gz",
                    "share/doc/ostrelle/copyright", "share/doc/ostrelle/changelog.gz",
                    "share/doc/ostrelle/deploying.md", "share/doc/ostrelle/zel.d.ts",
                    "share/doc/ostrelle/examples/zel_config"]
        absent = [p for p in expected if not os.path.isfile(os.path.join(usr, p))]
        self.check("the tree holds programs, plugin, menu entry, metainfo, manuals and docs",
                   not absent, "absent: %r" % absent)
        in_bin = sorted(os.listdir(os.path.join(usr, "bin")))
        self.check("bin/ holds the programs only", in_bin == sorted(PROGRAMS), repr(in_bin))
        self.check("nothing outside /usr", sorted(os.listdir(self.root)) == ["usr"],
                   repr(os.listdir(self.root)))
        wrong = []
        for size in ICON_SIZES:
            path = os.path.join(usr, "share/icons/hicolor/%dx%d/apps/%s.png" % (size, size, APP_ID))
            got = png_size(path) if os.path.isfile(path) else None
            if got != (size, size):
                wrong.append((size, got))
        self.check("hicolor icons at every size, each of its own size", not wrong, repr(wrong))

        desktop = os.path.join(usr, "share/applications/%s.desktop" % APP_ID)
        text = open(desktop, encoding="utf-8").read() if os.path.isfile(desktop) else ""
        exec_line = re.search(r"(?m)^Exec=(\S+)", text)
        icon_line = re.search(r"(?m)^Icon=(\S+)", text)
        self.check("the menu entry starts the packaged program with the packaged icon",
                   exec_line and exec_line.group(1) in PROGRAMS and icon_line and
                   icon_line.group(1) == APP_ID, text)
        for tool, argv in (("desktop-file-validate", [desktop]),
                           ("appstreamcli", ["validate", "--no-net", os.path.join(
                               usr, "share/metainfo/%s.metainfo.xml" % APP_ID)])):
            r = run(tool, *argv)
            self.check("%s accepts the file" % tool, r.returncode == 0,
                       tail(r.stdout + r.stderr))

    def command_line(self):
        program = os.path.join(self.root, "usr/bin/ostrelle")
        r = run(program, "--version", env=without_display())
        self.check("the unpacked ostrelle --version names the package version",
                   r.returncode == 0 and r.stdout.startswith(
                       "ostrelle %s (Qt " % self.fields["Version"]),
                   "status %d: %r %r" % (r.returncode, r.stdout, r.stderr))
        r = run(os.path.join(self.root, "usr/bin/ostrelle-crypt"), "--help",
                env=without_display())
        self.check("the unpacked ostrelle-crypt runs", r.returncode == 0, tail(r.stderr))

    def demo(self):
        suite, d = self.suite, self.suite.desktop
        demo_dir = os.path.join(self.args.source, "demo")
        suite.hub.static_root = demo_dir
        config = demo_config(demo_dir, suite.port)
        title = demo_title(demo_dir)
        s = suite.shell("plain", config, program=os.path.join(self.root, "usr/bin/ostrelle"))
        main = wait_until(lambda: next(iter(s.normal_windows()), None), timeout=60)
        if not self.check("the unpacked program opens its main window", main is not None,
                          s.log_tail()):
            return
        s.main = main
        self.check("the main window shows the demo's title",
                   wait_until(lambda: d.xprop_title(main) == title, timeout=30),
                   repr(d.xprop_title(main)))
        self.check("its tray icon docks in the notification area", s.tray_icon() is not None)
        # Desktops match windows to their menu entry by the window's class.
        desktop_file = os.path.join(self.root, "usr/share/applications/%s.desktop" % APP_ID)
        wm_class = re.search(r"(?m)^StartupWMClass=(.*)$", open(desktop_file).read())
        got = d.run("xprop", "-id", str(main.id), "WM_CLASS").stdout
        m = re.search(r'= "[^"]*", "([^"]*)"', got)
        self.check("the window's class is the menu entry's StartupWMClass",
                   wm_class and m and m.group(1) == wm_class.group(1), got)
        icon = d.run("xprop", "-id", str(main.id), "_NET_WM_ICON").stdout
        self.check("the window icon is read through lib/ostrelle/plugins (ICO reader)",
                   "Icon (128 x 128)" in icon, icon[:200])

        view = DemoView(d, demo_dir, suite.workdir)
        if not self.check("the demo's style names its background and status colours",
                          view.background and view.status):
            return
        # Drawn once the page's onload has written its status line, however busy the machine.
        drawn = view.wait_drawn(main, timeout=90)
        if not self.check("the window can be captured", view.captured, view.last):
            return
        self.check("the demo page is asked for",
                   "/index.html" in [p for _, p in suite.hub.requests],
                   repr(suite.hub.requests[:5]))
        self.check("the demo page is drawn in the window", drawn, view.last)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--keep", action="store_true", help="keep the package and the logs")
    args = parser.parse_args()
    # What the desktop suite's classes ask of their arguments.
    args.screenshot, args.timing, args.ostrelle, args.plugins = None, False, None, None

    suite = Suite(args)
    try:
        check = PackageCheck(args, suite)
        if check.build_and_lint():
            check.dependencies()
            check.hardening()
            check.layout()
            check.command_line()
            check.demo()
    except Exception as exc:
        suite.check("package check", False, "%s: %s" % (type(exc).__name__, exc))
        raise
    finally:
        suite.close()
    passed = sum(1 for _, ok in suite.results if ok)
    failed = len(suite.results) - passed
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
