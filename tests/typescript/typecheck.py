#!/usr/bin/env python3
"""The web developers' declarations, docs/zel.d.ts, checked three ways.

1. Against the reference, docs/bridge.md: the same methods with the same parameters, the
   same optional ones with their defaults named in the comments, the same results, and the
   same page functions.
2. The demo's scripts, demo/index.js and demo/ops/ops.js, type-check against them with the
   TypeScript compiler (tsc --allowJs --checkJs --noEmit), so the declarations cannot drift
   from what they use; the stand-in's declarations, sdk/zel-standin.d.ts, compile with them.
3. tests/typescript/zel-misuse.js, whose misuses must each be rejected, and
   tests/typescript/zel-absent.js, which must check that zel is there (with strictNullChecks).

The compiler comes from the npm registry into BUILD_DIR/typescript at the version pinned
below. Without node, npm or the registry, steps 2 and 3 are skipped (exit status 77) once step
1 has passed, and the last line says why ("SKIPPED: ...").

Usage: typecheck.py --source SOURCE_DIR --build BUILD_DIR
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys

TYPESCRIPT = "5.9.3"
SKIPPED = 77
TSC_OPTIONS = ["--allowJs", "--checkJs", "--noEmit", "--target", "es5", "--lib", "es5,dom"]

results = []


def check(name, ok, detail=""):
    results.append(bool(ok))
    print("%s: %s%s" % ("PASS" if ok else "FAIL", name,
                        "" if ok or not detail else "\n    " + detail.replace("\n", "\n    ")),
          flush=True)
    return ok


def section(text, heading):
    start = text.index(heading)
    end = text.find("\n## ", start + len(heading))
    return text[start:end if end >= 0 else len(text)]


def documented_calls(table_text):
    """{name: (params, result)} from table rows whose first cell is one call, e.g.
    `newview(url, w = 487)`; params are (name, default or None)."""
    calls = {}
    for row in table_text.splitlines():
        m = re.match(r"\|\s*`(\w+)\((.*?)\)`\s*\|([^|]*)\|([^|]*)\|", row)
        if not m:
            continue
        params = []
        for part in filter(None, (p.strip() for p in m.group(2).split(","))):
            name, _, default = part.partition("=")
            params.append((name.strip(), default.strip() or None))
        calls[m.group(1)] = (params, m.group(4).strip())
    return calls


def declared_members(dts, interface):
    """{name: (params, result, comment)}; params are (name, optional, type)."""
    m = re.search(r"(?ms)^interface %s \{\n(.*?)^\}" % interface, dts)
    if not m:
        return {}
    members = {}
    for doc, name, params, result in re.findall(
            r"(?ms)(/\*\*(?:(?!\*/).)*\*/)\s*(\w+)\((.*?)\): (\w+);", m.group(1)):
        parsed = []
        for part in filter(None, (p.strip() for p in params.split(","))):
            pm = re.match(r"(\w+)(\??): (.+)$", part)
            parsed.append((pm.group(1), pm.group(2) == "?", pm.group(3)) if pm else (part, False, ""))
        members[name] = (parsed, result, doc)
    return members


RESULTS = {"string": "string", "boolean": "boolean", "—": "void"}


def compare_methods(documented, declared):
    problems = []
    for name in sorted(set(documented) | set(declared)):
        if name not in declared:
            problems.append("%s: in bridge.md, not declared" % name)
            continue
        if name not in documented:
            problems.append("%s: declared, not in bridge.md" % name)
            continue
        doc_params, doc_result = documented[name]
        params, result, comment = declared[name]
        if [p[0] for p in doc_params] != [p[0] for p in params]:
            problems.append("%s: parameters %s in bridge.md, %s declared" % (
                name, [p[0] for p in doc_params], [p[0] for p in params]))
            continue
        for (pname, default), (_, optional, _) in zip(doc_params, params):
            if optional != (default is not None):
                problems.append("%s: %s is %s in bridge.md" % (
                    name, pname, "optional" if default is not None else "required"))
            elif default is not None and not re.search(
                    r"@param %s\b[^\n]*default %s" % (pname, re.escape(default)), comment):
                problems.append("%s: the comment of %s does not give its default %s" % (
                    name, pname, default))
        if RESULTS.get(doc_result) != result:
            problems.append("%s: result %r in bridge.md, %s declared" % (name, doc_result, result))
    return problems


NPM_PREFIX = re.compile(r"^npm (?:error|ERR!) ?")
# npm's codes for failures in which the registry gave no answer: no network, no name service, a
# refused or reset connection, a proxy's certificate, offline mode without a cached copy, or the
# registry's own server error.
UNREACHABLE = re.compile(
    r"^(ENOTFOUND|EAI_AGAIN|ECONNREFUSED|ECONNRESET|ETIMEDOUT|ESOCKETTIMEDOUT|ENETUNREACH|"
    r"EHOSTUNREACH|ENETDOWN|EPROTO|ENOTCACHED|ERR_SOCKET_TIMEOUT|E5\d\d|UNABLE_TO_\w+|"
    r"SELF_SIGNED_CERT\w*|CERT_\w+|DEPTH_ZERO_SELF_SIGNED_CERT)\b")


def npm_failure(output):
    """npm's reason for a failed install in one line: its error code and the line that explains
    it, without the stack trace and advice that follow."""
    code = detail = ""
    for line in output.splitlines():
        line = line.strip()
        if not NPM_PREFIX.match(line):
            continue
        line = NPM_PREFIX.sub("", line)
        if line.startswith("code "):
            code = code or line[5:].strip()
        elif "reason: " in line:
            detail = line.split("FetchError: ")[-1]
            break
        elif not detail and line and not line.startswith(("syscall ", "errno ")):
            detail = line
    if not code and not detail:
        lines = output.strip().splitlines()
        return lines[-1] if lines else "no output"
    return ": ".join(part for part in (code, detail) if part)


def tsc_command(build):
    """The compiler's command line, or None and why it is not there, in one line."""
    tsc = os.path.join(build, "typescript", "node_modules", "typescript", "bin", "tsc")
    node = shutil.which("node")
    if not node:
        return None, "node missing"
    package = os.path.join(build, "typescript", "node_modules", "typescript", "package.json")
    try:
        with open(package) as f:
            if json.load(f).get("version") == TYPESCRIPT:
                return [node, tsc], ""
    except (OSError, ValueError):
        pass
    npm = shutil.which("npm")
    if not npm:
        return None, "npm missing"
    os.makedirs(os.path.join(build, "typescript"), exist_ok=True)
    try:
        r = subprocess.run([npm, "install", "--prefix", os.path.join(build, "typescript"),
                            "--no-save", "--no-audit", "--no-fund", "--fetch-retries=1",
                            "--fetch-timeout=30000", "typescript@" + TYPESCRIPT],
                           capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        return None, "npm did not finish within 300 s: the npm registry is slow or out of reach"
    if r.returncode != 0:
        failure = npm_failure(r.stdout + "\n" + r.stderr)
        if UNREACHABLE.match(failure):
            return None, "the npm registry cannot be reached: " + failure
        return None, "npm could not install typescript@%s: %s" % (TYPESCRIPT, failure)
    if not os.path.exists(tsc):
        return None, "npm installed typescript@%s without bin/tsc" % TYPESCRIPT
    return [node, tsc], ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    dts_path = os.path.join(args.source, "docs", "zel.d.ts")
    with open(dts_path, encoding="utf-8") as f:
        dts = f.read()
    with open(os.path.join(args.source, "docs", "bridge.md"), encoding="utf-8") as f:
        bridge = f.read()

    methods = documented_calls(section(bridge, "## Methods"))
    problems = compare_methods(methods, declared_members(dts, "Zel"))
    check("zel.d.ts declares the methods of bridge.md, with their defaults and results",
          methods and not problems, "\n".join(problems))
    page = documented_calls(section(bridge, "## Functions the shell calls in your page"))
    declared_page = declared_members(dts, "ZelPageFunctions")
    page_problems = [n for n in set(page) ^ set(declared_page)]
    page_problems += ["%s: parameters differ" % n for n in set(page) & set(declared_page)
                      if [p[0] for p in page[n][0]] != [p[0] for p in declared_page[n][0]]]
    check("zel.d.ts declares the page functions of bridge.md", page and not page_problems,
          "\n".join(sorted(page_problems)))
    if not all(results):
        print("%d passed, %d failed" % (results.count(True), results.count(False)))
        return 1

    tsc, why = tsc_command(args.build)
    if tsc is None:
        print("SKIPPED: the TypeScript compiler is not available: " + why)
        return SKIPPED
    r = subprocess.run(tsc + TSC_OPTIONS + [dts_path, os.path.join(args.source, "sdk",
                                                                    "zel-standin.d.ts")],
                       capture_output=True, text=True, cwd=args.source, timeout=300)
    check("the zel stand-in's declarations compile with zel.d.ts", r.returncode == 0,
          (r.stdout + r.stderr).strip())
    for name, script, extra in (
            ("the demo's script type-checks against zel.d.ts", "demo/index.js", []),
            ("the demo's event desk type-checks against zel.d.ts", "demo/ops/ops.js", []),
            ("every misuse in zel-misuse.js is rejected", "tests/typescript/zel-misuse.js", []),
            ("a call of a zel that may be absent is rejected", "tests/typescript/zel-absent.js",
             ["--strictNullChecks"])):
        r = subprocess.run(tsc + TSC_OPTIONS + extra + [dts_path, os.path.join(args.source, script)],
                           capture_output=True, text=True, cwd=args.source, timeout=300)
        check(name, r.returncode == 0, (r.stdout + r.stderr).strip())
    print("%d passed, %d failed" % (results.count(True), results.count(False)))
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
