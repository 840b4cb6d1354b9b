"""The notification area: hiding in the tray, balloons, the tray menu, and a desktop without one."""

import os
import time

from fixtures.desktop import GRACE, SCREEN_W, SCREEN_H, wait_until


def case_close_hides_and_tray_double_click_restores(t):
    s = t.shell("plain")
    s.start()
    d = t.desktop
    icon = s.tray_icon()
    t.check("tray icon docks inside trayer", icon is not None)
    hidden = s.hide_main()
    t.check("WM_DELETE_WINDOW hides the main window", hidden and s.alive())
    still = s.tray_icon()
    t.check("tray icon stays after the main window is hidden",
            still is not None and s.alive())
    if not (hidden and still):
        return
    cx, cy = d.center(still)
    d.click(cx, cy, repeat=2)
    back = wait_until(lambda: d.mapped(s.main))
    t.check("double-click on the tray icon brings the main window back", back)
    if back:
        geo = d.geometry(s.main)
        t.check("restored main window keeps its 1280 x 680 client area",
                geo[2:] == (1280, 680), "got %r" % (geo,))


def case_balloon_without_callback_restores(t):
    s = t.shell("plain")
    s.start()
    d = t.desktop
    s.tray_icon()
    if not t.check("main window hidden before the balloon", s.hide_main()):
        return
    s.js("zel.tp_show('Ostrelle e2e', 'no callback here');")
    balloon = s.balloon()
    t.check("tp_show shows a balloon window", balloon is not None)
    if balloon is None:
        return
    bx, by, bw, bh = d.geometry(balloon)
    t.check("balloon sits near the tray (bottom right)",
            bx + bw > SCREEN_W / 2 and by + bh > SCREEN_H / 2, "at %r" % ((bx, by),))
    d.click(*d.center(balloon))
    t.check("click on a balloon without callback brings the main window back",
            wait_until(lambda: d.mapped(s.main)))


def case_balloon_with_callback_runs_it(t):
    s = t.shell("plain")
    s.start()
    d = t.desktop
    s.tray_icon()
    if not t.check("main window hidden before the balloon (callback)", s.hide_main()):
        return
    s.js("zel.tp_show('Ostrelle e2e', 'with callback', "
         "\"zel.getmsg('callback ran'); report('callback', 'ran');\");")
    balloon = s.balloon()
    if not t.check("tp_show with a callback shows a balloon window", balloon is not None):
        return
    d.click(*d.center(balloon))
    ran = s.wait_event("callback", "ran")
    title = wait_until(lambda: d.xprop_title(s.main) == "callback ran") and "callback ran"
    t.check("click on a balloon with callback runs it in the page",
            ran and title, "report %r, title %r" % (ran, d.xprop_title(s.main)))
    # The callback ran; the grace is for a showing of the window that must not follow.
    time.sleep(GRACE)
    t.check("the main window stays hidden after the callback", not d.mapped(s.main))


def case_tray_menu_shows_main_window(t):
    s = t.shell("plain")
    s.start()
    d = t.desktop
    if not t.check("main window hidden before the tray menu", s.hide_main()):
        return
    t.check("right-click on the tray icon opens its menu (show entry)",
            s.tray_menu_entry(0))
    t.check("显示主窗口 in the tray menu brings the main window back",
            wait_until(lambda: d.mapped(s.main)) and s.alive())


def case_tray_quit_without_quitapp(t):
    s = t.shell("quitplain")
    s.start()
    opened = s.tray_menu_entry(1)
    t.check("right-click on the tray icon opens its menu", opened)
    code = s.wait_exit()
    t.check("退出 with no quitapp() ends the program with status 0", code == 0,
            "status %r\n%s" % (code, s.log_tail()))
    path = os.path.join(s.home, ".local/share/ostrelle/zelcookie.ini")
    text = open(path, "rb").read() if os.path.exists(path) else b""
    t.check("the cookie file is written at quit, with the page's cookie",
            b"e2e_cookie" in text, "%s: %r" % (path, text[:200]))


def case_tray_quit_refused_by_quitapp(t):
    s = t.shell("quitrefuse")
    s.start()
    d = t.desktop
    t.check("right-click on the tray icon opens its menu (refusing page)",
            s.tray_menu_entry(1))
    asked = s.wait_event("quitapp", "asked")
    s.js("report('alive', 'yes');")
    alive = s.wait_event("alive", "yes")
    t.check("退出 with quitapp() returning false keeps the program running",
            asked and alive and s.alive() and d.mapped(s.main),
            "asked %r, alive %r, running %r" % (asked, alive, s.alive()))


def case_no_notification_area_close_minimises(t):
    d = t.desktop
    s = t.shell("plain")
    s.start()
    s.tray_icon()
    d.stop_tray()
    try:
        line = b"No notification area: closing the main window minimises it"
        d.send_delete(s.main)

        def warned():
            with open(s.log_path, "rb") as f:
                return f.read().count(line)
        # The line says the close was handled; the grace is for a hide that must not follow.
        wait_until(warned)
        time.sleep(GRACE)
        t.check("without a notification area a close leaves the main window reachable",
                d.mapped(s.main) and s.alive())
        count = warned()
        t.check("one warning line says why", count == 1,
                "%d lines\n%s" % (count, s.log_tail()))
    finally:
        d.start_tray()
