#!/usr/bin/env python3
"""One line per skipped test, with the reason the test itself printed, from ctest's JUnit files.

A test CTest skipped (its SKIP_RETURN_CODE or SKIP_REGULAR_EXPRESSION) gives the last line of its
output that starts with "SKIP" ("SKIPPED: npm is not installed"), or else its last line; a
QtTest function or data row that called QSKIP gives QSKIP's message.

Usage: skipped-tests.py LABEL=JUNIT_FILE...   prints "skip: LABEL: TEST: REASON" lines
"""

import re
import sys
import xml.etree.ElementTree as ET

QSKIP = re.compile(r"^SKIP\s*:\s*(\S+?\(.*?\))\s+(.*\S)\s*$")
OWN_LINE = re.compile(r"^\s*SKIP(?:PED)?\b\s*:?\s*(.*\S)\s*$", re.IGNORECASE)


def skips(path):
    try:
        root = ET.parse(path).getroot()
    except FileNotFoundError:
        return  # a ctest run that found no tests to run writes none
    except (OSError, ET.ParseError) as error:
        yield "(the results)", "cannot read %s: %s" % (path, error)
        return
    for case in root.iter("testcase"):
        name = case.get("name", "?")
        lines = (case.findtext("system-out") or "").splitlines()
        skipped = case.find("skipped")
        if skipped is not None and case.get("status") == "notrun":
            own = [m.group(1) for m in map(OWN_LINE.match, lines) if m and not QSKIP.match(m.string)]
            last = [line.strip() for line in lines if line.strip()]
            reason = (own or last or [skipped.get("message") or "no reason printed"])[-1]
            yield name, reason
            continue
        for line in lines:
            m = QSKIP.match(line)
            if m:
                yield "%s %s" % (name, m.group(1)), m.group(2)


def main(args):
    for arg in args:
        label, _, path = arg.partition("=")
        for test, reason in skips(path):
            print("skip: %s: %s: %s" % (label, test, reason))


if __name__ == "__main__":
    main(sys.argv[1:])
