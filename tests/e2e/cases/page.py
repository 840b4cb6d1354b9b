"""What the user does in a page and what a page does to the desktop: the context menu, keys, an unreachable service, the relay's error box, texts too long for X11."""

import time

from fixtures.desktop import GRACE, wait_until


def case_context_menu(t):
    s = t.shell("context")
    s.start()
    d = t.desktop
    menus = s.context_menu()
    t.check("right-click opens a popup menu of the program", len(menus) == 1,
            "popups: %d" % len(menus))
    if not menus:
        return
    # Down lands on the first entry, and a fourth Down wraps round to it again only in a
    # menu of three: 1 = reload, 2 = copy, 3 = paste, 4 = reload.
    s.choose(1)
    t.check("first entry reloads the page (刷新)", s.wait_event("load", count=2),
            "no second load")
    s.js("window.caretAtEnd = false;")
    if s.context_menu():
        s.choose(2)  # copies the selected "abc"
    s.js("window.caretAtEnd = true; report('armed', 1);")
    s.wait_event("armed")
    if s.context_menu():
        s.choose(3)  # pastes it after the caret
    value = s.wait_event("value", "abcabc")
    t.check("second and third entries copy and paste (复制, 粘贴)", value == "abcabc",
            repr(s.hub.events_of(s.token, "value")))
    if s.context_menu():
        s.choose(4)
    t.check("a fourth Down wraps to the first entry: the menu has three entries",
            s.wait_event("load", count=3), "no third load")
    s.js("window.cancelMenu = true; report('armed2', 1);")
    s.wait_event("armed2")
    d.click(640, 400, button=3)
    seen = s.wait_event("ctx", "cancelled")
    # The page has answered; the grace is for a menu that must not follow.
    time.sleep(GRACE)
    menus = d.popups(s.proc.pid, "_NET_WM_WINDOW_TYPE_POPUP_MENU")
    t.check("a right-click cancelled by the page opens no menu",
            seen and not menus, "handler ran: %r, popups: %d" % (seen, len(menus)))
    for _ in menus:
        d.xdotool("key", "Escape")


def case_service_down_at_start_then_back(t):
    # Down before the program starts, so its very first request is refused.
    token = t.hub.session()
    t.hub.down.add(token)
    s = t.shell("flaky", token=token)
    wins = wait_until(s.normal_windows)
    t.check("with the service down the main window still opens", bool(wins))
    refused = t.hub.wait_refused(s.token)
    # The refusal is answered; the grace is for a harness that must not report.
    time.sleep(GRACE)
    t.check("the error page in its place carries no harness of the service",
            refused and not s.hub.events_of(s.token, "load"),
            "refused %r, loads %r" % (s.hub.refused.get(s.token), s.hub.events_of(s.token, "load")))
    t.hub.down.discard(s.token)
    bridge = s.wait_event("load")
    t.check("once the service answers, a retry loads the page, with zel",
            bridge == "object", "load reported %r\n%s" % (bridge, s.log_tail()))


def case_keys_reload_and_zoom(t):
    s = t.shell("plain")
    s.start()
    d = t.desktop
    d.xdotool("windowfocus", "--sync", s.main.id)
    d.xdotool("key", "F5")
    t.check("F5 reloads the main window", s.wait_event("load", count=2))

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
    t.check("Ctrl + zooms in, Ctrl - zooms out, Ctrl 0 resets",
            larger and smaller and normal and
            int(larger) < 1280 < int(smaller) and int(normal) == 1280,
            "widths %r, %r, %r" % (larger, smaller, normal))


def case_script_error_box(t):
    s = t.shell("plain")
    s.start()
    d = t.desktop
    s.js("report('before-eval', 1); zel.eval('undefinedFn()'); "
         "zel.getmsg('after eval'); report('after-eval', 1);")
    s.wait_event("before-eval")

    def box():
        return next((w for w, top in d.windows_of(s.proc.pid)
                     if top and d.mapped(w) and d.title(w) == "Ostrelle" and
                     w.id != s.main.id), None)
    found = wait_until(box)
    t.check("a relayed script error shows a box titled 'Ostrelle'", found is not None)
    if found is None:
        return
    t.check("the page waits while the box is open",
            not s.hub.events_of(s.token, "after-eval"))
    d.xdotool("windowfocus", "--sync", found.id)
    d.xdotool("key", "Return")
    gone = wait_until(lambda: not d.mapped(found))
    went_on = s.wait_event("after-eval")
    title = wait_until(lambda: d.xprop_title(s.main) == "after eval")
    t.check("dismissing the box with Return lets the page go on",
            gone and went_on and title,
            "closed %r, report %r, title %r" % (gone, went_on, d.xprop_title(s.main)))


def case_huge_title_and_balloon_texts(t):
    s = t.shell("plain")
    s.start()
    d = t.desktop
    s.tray_icon()
    # Some ten million characters in one X11 request ended the program before.
    s.js("var t = '\\u6807'.repeat(20000000); zel.getmsg(t); zel.tp_set(t); "
         "zel.tp_show(t, t); report('texts', 'set');")
    set_ = s.wait_event("texts", "set", timeout=60)
    title = wait_until(lambda: (lambda t: t if t and len(t) == 4096 else None)(
        d.title(s.main)), timeout=30)
    t.check("a title of 20 million characters reaches X11 cut to 4096",
            set_ and title and s.alive(),
            "report %r, title length %r, running %r" %
            (set_, len(d.title(s.main) or ""), s.alive()))
    s.js("zel.windowTitle = 'x'.repeat(20000000); report('inherited', 'set');")
    set_ = s.wait_event("inherited", "set", timeout=60)
    title = wait_until(lambda: d.title(s.main) == "x" * 4096, timeout=30)
    t.check("the inherited windowTitle property is cut the same way",
            set_ and title and s.alive(),
            "report %r, running %r" % (set_, s.alive()))

# Screenshot -----------------------------------------------------------------------
