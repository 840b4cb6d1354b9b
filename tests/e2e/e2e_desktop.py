#!/usr/bin/env python3
"""End-to-end run of the built shell on a real X server.

Starts Xvfb (1920 x 1080 x 24) with trayer as the notification area, serves its own pages on
127.0.0.1, runs the program once per case from a temporary folder with a temporary HOME, and
drives it with xdotool and X window queries. Pages talk back through the server, so the suite
never clicks page buttons.

The fixtures (desktop, web server, program driver, runner) are in fixtures/, the cases in
cases/, one module per area.

Usage: e2e_desktop.py --ostrelle BIN --plugins DIR [-k SUBSTRING]
       e2e_desktop.py --ostrelle BIN --plugins DIR --screenshot DEMO_DIR OUT.png
"""

import argparse
import os
import signal
import sys

from cases import all_cases
from cases.pages import SERVED
from fixtures.runner import Suite


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ostrelle", required=True)
    parser.add_argument("--plugins", required=True)
    parser.add_argument("--source", default=os.path.join(os.path.dirname(
        os.path.abspath(__file__)), "..", ".."), help="the source tree (demo/, run-demo.sh)")
    parser.add_argument("--timing", action="store_true", help="show seconds since start")
    parser.add_argument("--keep", action="store_true", help="keep the run folders and logs")
    parser.add_argument("-k", default="", help="run only cases whose name contains this")
    parser.add_argument("--screenshot", nargs=2, metavar=("DEMO_DIR", "OUT"))
    args = parser.parse_args()
    args.source = os.path.realpath(args.source)

    suite = None

    def on_signal(signum, frame):
        raise KeyboardInterrupt
    signal.signal(signal.SIGTERM, on_signal)
    try:
        suite = Suite(args, SERVED)
        if args.screenshot:
            suite.screenshot(*args.screenshot)
            return 0
        suite.run_cases([(n, f) for n, f in all_cases() if args.k in n])
    except KeyboardInterrupt:
        print("interrupted")
    finally:
        if suite:
            suite.close()
    if args.screenshot:
        return 1
    passed, failed = suite.summary() if suite else (0, 1)
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
