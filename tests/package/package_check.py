#!/usr/bin/env python3
"""The Debian package of a built tree, checked as an operator meets it.

Makes the .deb with CPack, checks it with lintian (no errors, no hardening missing) and
against the libraries its programs load, unpacks it with dpkg-deb -x into a temporary root,
checks the installed tree, and starts the unpacked program in place on the demo under Xvfb
with trayer (the desktop suite's fixtures): main window, tray icon, window icon read through
the private plugin folder, and the demo page drawn. The package's name, description,
dependencies and `--version` follow the engine the build carries (OSTRELLE_ENGINE).

With --installed PACKAGE it checks a package that dpkg has installed on this machine instead:
its program names its engine, and started as the desktop's menu starts it (its entry's Exec
line, in the home folder) it shows the demo. The demo's address goes to
/etc/ostrelle/zel_config, which the caller must let this user write.

Usage: package_check.py --build BUILD_DIR --source SOURCE_DIR --cpack CPACK [--keep]
       package_check.py --installed PACKAGE --source SOURCE_DIR [--keep]
"""

import argparse
import fnmatch
import glob
import json
import os
import re
import shlex
import shutil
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
# Per engine: the package's name, the engine's name in --version and the description, the
# package of the other engine's build (the two install the same files and conflict), and the
# files of the engine the program needs at run time whose packages Depends must name.
ENGINES = {
    "webkit": {"package": "ostrelle", "title": "QtWebKit", "other": "ostrelle-webengine",
               "runtime": ("*/libQt5WebKit.so.5",)},
    "webengine": {"package": "ostrelle-webengine", "title": "QtWebEngine", "other": "ostrelle",
                  "runtime": ("*/qt5/libexec/QtWebEngineProcess",
                              "*/qt5/resources/qtwebengine_resources.pak",
                              "*/qt5/translations/qtwebengine_locales/en-US.pak")},
}
SYSTEM_CONFIG = "/etc/ostrelle/zel_config"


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


def build_engine(build):
    """The engine a build tree was configured for."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as f:
        m = re.search(r"(?m)^OSTRELLE_ENGINE:\w+=(\w+)$", f.read())
    return m.group(1) if m else "webkit"


def owning_package(pattern):
    """The package that holds a file matching `pattern` on this machine, or None."""
    out = run("dpkg-query", "-S", pattern).stdout.strip()
    # Debian 13 lists the diversions of a merged /usr path before the owner.
    lines = [line for line in out.splitlines() if not line.startswith("diversion by ")]
    return lines[0].split(":")[0].strip() if lines else None


def menu_argv(exec_line):
    """The command a desktop runs for an Exec line without files: field codes dropped."""
    return [a for a in shlex.split(exec_line) if not re.fullmatch(r"%[a-zA-Z]", a)]


def undocumented(usr, deploying):
    """Files under usr/ that no path of deploying.md's "What it installs" table covers.

    A path ending in "/" covers the folder; "*" matches within one name; a name without a
    folder in the same cell belongs to the folder of the cell's path before it."""
    text = open(deploying, encoding="utf-8").read()
    table = text.split("What it installs:", 1)[-1].lstrip("\n").split("\n\n", 1)[0]
    patterns = []
    for line in table.splitlines():
        cell = line.split("|")[1] if line.startswith("|") else ""
        folder = ""
        for path in re.findall(r"`([^`]+)`", cell):
            if path.startswith("/usr/"):
                folder = path if path.endswith("/") else os.path.dirname(path) + "/"
            elif folder:
                path = folder + path
            else:
                continue
            patterns.append(path)
    missing = []
    for top, _, files in os.walk(usr):
        for name in files:
            installed = "/usr/" + os.path.relpath(os.path.join(top, name), usr)
            if not any(installed.startswith(p) if p.endswith("/") else
                       fnmatch.fnmatchcase(installed, p) for p in patterns):
                missing.append(installed)
    return sorted(missing)


def without_display():
    env = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"):
        env.pop(name, None)
    return env


class PackageCheck:
    def __init__(self, args, suite, engine):
        self.args, self.suite, self.engine = args, suite, ENGINES[engine]
        self.check = suite.check
        self.root = os.path.join(suite.workdir, "root")
        self.deb = None
        self.fields = {}
        self.package = self.engine["package"]

    def build_and_lint(self):
        out = os.path.join(self.suite.workdir, "deb")
        r = run(self.args.cpack, "-G", "DEB", "--config",
                os.path.join(self.args.build, "CPackConfig.cmake"), "-B", out)
        debs = glob.glob(os.path.join(out, "*.deb"))
        if not self.check("cpack makes one .deb", r.returncode == 0 and len(debs) == 1,
                          tail(r.stdout + r.stderr)):
            return False
        self.deb = debs[0]
        for name in ("Package", "Version", "Architecture", "Depends", "Section", "Conflicts",
                     "Replaces", "Description"):
            self.fields[name] = run("dpkg-deb", "-f", self.deb, name).stdout.strip()
        title, other = self.engine["title"], self.engine["other"]
        self.check("the package is called %s" % self.package,
                   self.fields["Package"] == self.package, repr(self.fields))
        summary, _, body = self.fields["Description"].partition("\n")
        self.check("its description names %s, in the summary too" % title,
                   summary.endswith("(%s)" % title) and title in body, self.fields["Description"])
        # Both builds install /usr/bin/ostrelle and the rest: dpkg must swap them, never let one
        # overwrite the other's files.
        self.check("it conflicts with and replaces %s" % other,
                   self.fields["Conflicts"] == other and self.fields["Replaces"] == other,
                   "Conflicts: %r, Replaces: %r" % (self.fields["Conflicts"],
                                                   self.fields["Replaces"]))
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
                # Debian 13 lists the diversions of a merged /usr path before the owner, and
                # the owner may hold the file only under its other name.
                owner = ""
                for candidate in (path, os.path.realpath(path)):
                    owner = next((line for line in run("dpkg-query", "-S", candidate)
                                  .stdout.splitlines()
                                  if not line.startswith("diversion by ")), "")
                    if owner:
                        break
                package = owner.split(":")[0].strip()
                if not package or package not in named:
                    missing.add("%s (%s)" % (package or "no package", soname))
        self.check("Depends names the package of every library loaded",
                   not missing, "missing: %s; Depends: %s" % (sorted(missing), depends))
        # What the engine loads at run time (its helper process, resources and locales for
        # QtWebEngine) is no NEEDED entry: the package holding each must be named all the same.
        owners = {p: owning_package(p) for p in self.engine["runtime"]}
        absent = ["%s (%s)" % (pattern, package or "in no package here")
                  for pattern, package in owners.items() if package not in named]
        self.check("Depends names the packages of %s's run-time files" % self.engine["title"],
                   not absent, "missing: %s; Depends: %s" % (absent, depends))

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
        doc = "share/doc/%s/" % self.package
        autostart = doc + "examples/autostart/%s.desktop" % APP_ID
        expected = ["bin/ostrelle", "bin/ostrelle-crypt",
                    "lib/ostrelle/plugins/imageformats/libqico.so",
                    "lib/ostrelle/plugins/printsupport/libcupsprintersupport.so",
                    "share/applications/%s.desktop" % APP_ID,
                    "share/metainfo/%s.metainfo.xml" % APP_ID,
                    "share/man/man1/ostrelle.1.gz", "share/man/man1/ostrelle-crypt.1.gz",
                    "share/lintian/overrides/%s" % self.package,
                    doc + "copyright", doc + "changelog.gz", doc + "deploying.md",
                    doc + "zel.d.ts", doc + "web-platform.md", doc + "bridge.md",
                    doc + "cipher.md", doc + "examples/zel_config", autostart]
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
        unlisted = undocumented(usr, os.path.join(self.args.source, "docs", "deploying.md"))
        self.check("docs/deploying.md lists every file the package installs", not unlisted,
                   "not listed: %r" % unlisted)
        text = open(os.path.join(usr, autostart), encoding="utf-8").read() \
            if os.path.isfile(os.path.join(usr, autostart)) else ""
        self.check("the autostart example starts the packaged program",
                   re.search(r"(?m)^Exec=(\S+)$", text) is not None and
                   re.search(r"(?m)^Exec=(\S+)$", text).group(1) in PROGRAMS, text)
        for tool, argv in (("desktop-file-validate", [desktop]),
                           ("desktop-file-validate", [os.path.join(usr, autostart)]),
                           ("appstreamcli", ["validate", "--no-net", os.path.join(
                               usr, "share/metainfo/%s.metainfo.xml" % APP_ID)])):
            r = run(tool, *argv)
            self.check("%s accepts the file" % tool, r.returncode == 0,
                       tail(r.stdout + r.stderr))

    def version(self, program, version, where):
        r = run(program, "--version", env=without_display())
        self.check("the %s ostrelle --version names the package version and %s" %
                   (where, self.engine["title"]),
                   r.returncode == 0 and r.stdout.startswith("ostrelle %s (Qt " % version) and
                   r.stdout.rstrip("\n").endswith(", %s)" % self.engine["title"]),
                   "status %d: %r %r" % (r.returncode, r.stdout, r.stderr))

    def command_line(self):
        self.version(os.path.join(self.root, "usr/bin/ostrelle"), self.fields["Version"],
                     "unpacked")
        r = run(os.path.join(self.root, "usr/bin/ostrelle-crypt"), "--help",
                env=without_display())
        self.check("the unpacked ostrelle-crypt runs", r.returncode == 0, tail(r.stderr))

    def installed(self):
        """The package dpkg installed here: its program, started from its menu entry."""
        r = run("dpkg-query", "-W", "-f", "${Status} ${Version}", self.package)
        status = r.stdout.split()
        if not self.check("%s is installed" % self.package,
                          r.returncode == 0 and status[:3] == ["install", "ok", "installed"],
                          r.stdout + r.stderr):
            return
        self.version("/usr/bin/ostrelle", status[3], "installed")
        desktop = "/usr/share/applications/%s.desktop" % APP_ID
        text = open(desktop, encoding="utf-8").read() if os.path.isfile(desktop) else ""
        exec_line = re.search(r"(?m)^Exec=(.+)$", text)
        argv = menu_argv(exec_line.group(1)) if exec_line else []
        found = shutil.which(argv[0]) if argv else None
        if not self.check("the menu entry's Exec line names /usr/bin/ostrelle",
                          found == "/usr/bin/ostrelle", "%r -> %r" % (argv, found)):
            return
        if not self.check("%s can be written for the demo's address" % SYSTEM_CONFIG,
                          os.access(SYSTEM_CONFIG, os.W_OK)):
            return
        self.demo("installed program, started from its menu entry,", desktop,
                  launch=([found] + argv[1:], [SYSTEM_CONFIG]))

    def demo(self, what="unpacked program", desktop_file=None, launch=None):
        suite, d = self.suite, self.suite.desktop
        demo_dir = os.path.join(self.args.source, "demo")
        suite.hub.static_root = demo_dir
        config = demo_config(demo_dir, suite.port)
        title = demo_title(demo_dir)
        if launch:
            s = suite.shell("plain", config, launch=launch)
        else:
            s = suite.shell("plain", config, program=os.path.join(self.root, "usr/bin/ostrelle"))
        main = wait_until(lambda: next(iter(s.normal_windows()), None), timeout=60)
        if not self.check("the %s opens its main window" % what, main is not None,
                          s.log_tail()):
            return
        s.main = main
        self.check("the main window shows the demo's title",
                   wait_until(lambda: d.xprop_title(main) == title, timeout=30),
                   repr(d.xprop_title(main)))
        self.check("its tray icon docks in the notification area", s.tray_icon() is not None)
        # Desktops match windows to their menu entry by the window's class.
        desktop_file = desktop_file or os.path.join(self.root,
                                                    "usr/share/applications/%s.desktop" % APP_ID)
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
    parser.add_argument("--build")
    parser.add_argument("--source", required=True)
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--installed", metavar="PACKAGE",
                        choices=[e["package"] for e in ENGINES.values()],
                        help="check this installed package instead of building one")
    parser.add_argument("--keep", action="store_true", help="keep the package and the logs")
    args = parser.parse_args()
    if not args.build and not args.installed:
        parser.error("--build or --installed is needed")
    if args.installed:
        engine = next(k for k, e in ENGINES.items() if e["package"] == args.installed)
    else:
        engine = build_engine(args.build)
    if engine == "webengine" and os.geteuid() == 0:
        # QtWebEngine refuses to start as root with its sandbox on (containers and CI runners
        # run as root); this check switches it off for the programs it starts, and only as
        # root, so that a user's run starts the program with its sandbox as it ships.
        os.environ["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    # What the desktop suite's classes ask of their arguments.
    args.screenshot, args.timing, args.ostrelle, args.plugins = None, False, None, None

    suite = Suite(args)
    try:
        check = PackageCheck(args, suite, engine)
        if args.installed:
            check.installed()
        elif check.build_and_lint():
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
