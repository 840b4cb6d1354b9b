"""Main and sub windows: geometry, titles, the end of the program, a second start."""

import subprocess
import time

from fixtures.desktop import DEADLINE, GRACE, wait_until
from fixtures.shell import TITLE


def case_main_window_and_sub_window_geometry(t):
    s = t.shell("plain")
    bridge = s.start()
    d = t.desktop
    t.check("start page sees the bridge object zel", bridge == "object", repr(bridge))
    x, y, w, h = d.geometry(s.main)
    t.check("main window client area is 1280 x 680", (w, h) == (1280, 680),
            "got %s x %s" % (w, h))
    title = d.xprop_title(s.main)
    t.check("main window title is the configured title + ' v1.0'",
            title == TITLE + " v1.0", repr(title))
    s.js("zel.newview(%r)" % s.url("sub"))
    sub = s.sub_window()
    geo = d.geometry(sub) if sub else None
    t.check("newview(url) places a 487 x 377 client area at (716, 351)",
            geo == (716, 351, 487, 377), "got %r" % (geo,))
    sub_title = d.title(sub) if sub else None
    t.check("sub window takes its title from zel_config", sub_title == TITLE + " v1.0",
            repr(sub_title))


def case_last_sub_window_close_ends_program(t):
    s = t.shell("closesub")
    s.start()
    d = t.desktop
    s.tray_icon()
    s.js("zel.newview(%r)" % s.url("sub"))
    sub = s.sub_window()
    if not t.check("newview opens a sub window", sub is not None):
        return
    if not t.check("main window hidden, sub window open", s.hide_main() and d.mapped(sub)):
        return
    d.send_delete(sub)
    code = s.wait_exit()
    t.check("closing the sub window calls closeSubWnd() in the main page",
            s.hub.events_of(s.token, "closeSubWnd") == ["1"],
            repr(s.hub.events_of(s.token, "closeSubWnd")))
    t.check("closing the last visible window ends the program with status 0", code == 0,
            "status %r\n%s" % (code, s.log_tail()))


def case_second_start_brings_main_window_back(t):
    s = t.shell("plain")
    s.start()
    d = t.desktop
    s.tray_icon()
    if not t.check("main window hidden before the second start", s.hide_main()):
        return
    second = subprocess.run([s.binary], cwd=s.run_dir, env=s.env, capture_output=True,
                            timeout=DEADLINE)
    t.check("a second start ends with status 0", second.returncode == 0,
            "status %r: %r" % (second.returncode, second.stderr[-500:]))
    t.check("the second start brings the running main window back",
            wait_until(lambda: d.mapped(s.main)))
    # The window is back; the grace is for a window or a load that must not follow.
    time.sleep(GRACE)
    t.check("the second start opens no window and loads nothing",
            len(s.normal_windows()) == 1 and len(s.hub.events_of(s.token, "load")) == 1,
            "windows %d, loads %r" % (len(s.normal_windows()),
                                         s.hub.events_of(s.token, "load")))
