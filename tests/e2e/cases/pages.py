"""The pages the cases start the program on, served as /p/NAME?s=SESSION."""

from fixtures.webserver import page

PAGES = {
    "plain": page("<h1>plain</h1>"),
    "sub": page("<h1>sub window</h1>"),
    "closesub": page("<h1>main</h1>",
                     "function closeSubWnd() { report('closeSubWnd', '1', true); }"),
    "context": page(
        "<input id='f' value='abc' style='position:absolute;left:20px;top:20px'>",
        r"""
window.addEventListener('load', function () {
  var f = document.getElementById('f');
  f.addEventListener('input', function () { report('value', f.value); });
  // Keep the input's focus and selection when the right button goes down on the page.
  document.addEventListener('mousedown', function (e) { e.preventDefault(); });
  document.addEventListener('contextmenu', function (e) {
    if (window.cancelMenu) { e.preventDefault(); report('ctx', 'cancelled'); return; }
    f.focus();
    if (window.caretAtEnd) f.setSelectionRange(f.value.length, f.value.length);
    else f.select();
    report('ctx', 'shown');
  });
});
"""),
    "quitplain": page("<h1>no quitapp here</h1>"),
    "flaky": page("<h1>the service is back</h1>"),
    "quitrefuse": page("<h1>refuses to quit</h1>",
                       "function quitapp() { report('quitapp', 'asked'); return false; }"),
}

EXTRA_HEADERS = {
    "quitplain": [("Set-Cookie", "e2e_cookie=kept; Max-Age=86400; Path=/")],
}

# name -> (html, extra headers), as the server takes them.
SERVED = {name: (html, EXTRA_HEADERS.get(name, ())) for name, html in PAGES.items()}
