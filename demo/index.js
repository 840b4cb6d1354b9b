// @ts-check
// The demo's script. The test command type-checks it against docs/zel.d.ts, so every use of
// zel here is one the declarations allow.

var subWindowsClosed = 0;
// Finished requests not yet in the list, oldest first: those the page's inline script noted
// before this script ran, then those that finish before the list exists.
/** @type {string[]} */
var pendingRequests = window['earlyRequests'] || [];
var requestCount = pendingRequests.length;

/**
 * @param {string} label
 * @param {unknown} [value]
 */
function show(label, value) {
  var text = label + (arguments.length > 1 ? ' → ' + JSON.stringify(value) : '');
  document.getElementById('result').textContent = text;
}

/** @param {string} id */
function field(id) {
  return /** @type {HTMLInputElement} */ (document.getElementById(id)).value;
}

/**
 * @param {string} label
 * @param {() => unknown} fn
 */
function call(label, fn) {
  if (typeof zel === 'undefined') { show('no bridge: this page is not on a trusted host'); return; }
  var result = document.getElementById('result');
  var before = result.textContent;
  try {
    var r = fn();
    // Keep what the call itself showed (relayed scripts call show() back in this page).
    var during = result.textContent;
    show(label, r);
    if (during !== before) result.textContent += '\n' + during;
  } catch (e) { show(label + ' failed: ' + e); }
}

// Called by the shell.

function showRequests() {
  var list = document.getElementById('requests');
  if (!list) return;
  while (pendingRequests.length) {
    var item = document.createElement('li');
    item.textContent = pendingRequests.shift();
    list.insertBefore(item, list.firstChild);
  }
  while (list.childNodes.length > 60) list.removeChild(list.lastChild);
  document.getElementById('requestCount').textContent = String(requestCount);
}

/** @type {ZelPageFunctions['finishRequest']} */
function finishRequest(url) {
  requestCount++;
  pendingRequests.push(url);
  showRequests();
}

/** @type {ZelPageFunctions['closeSubWnd']} */
function closeSubWnd() {
  subWindowsClosed++;
  show('closeSubWnd() called by the shell; sub windows closed so far', subWindowsClosed);
}

/** @type {ZelPageFunctions['quitapp']} */
function quitapp() {
  // null lets the shell quit; anything else keeps it running.
  return confirm('Quit the Ostrelle demo?') ? null : false;
}

function relayDemo() {
  // The relay rewrites app.js( so the text comes back to this page.
  call('zel.eval', function () { return zel.eval("app.js('show(\\'relayed back through app.js\\')')"); });
}

function jsByHandle() {
  // The relay rewrites app.js( inside string literals too, so this learns the page's handle.
  call('learn the handle', function () {
    return zel.eval("app.js('window.viewHandle = \\'app.js(\\'')");
  });
  var handle = String(window['viewHandle'] || '').replace('app.js(', '').replace(',', '');
  call('zel.js(' + handle + ', …)', function () {
    return zel.js(Number(handle), "show('zel.js ran here by handle " + handle + "')");
  });
}

function loadEncryptedScript() {
  var xhr = new XMLHttpRequest();
  xhr.open('GET', 'injected-demo.b64');
  xhr.onload = function () {
    call('zel.sjs(demo cipher text); reload to see it run', function () { return zel.sjs(xhr.responseText); });
  };
  xhr.send();
}

/** What each button with a data-action does. @type {Object<string, () => void>} */
var actions = {
  output: function () { call('zel.output', function () { return zel.output(field('text')); }); },
  openurlHttps: function () { call('zel.openurl', function () { return zel.openurl('https://example.org/'); }); },
  openurlFile: function () { call('zel.openurl file: (refused)', function () { return zel.openurl('file:///etc/passwd'); }); },
  setagent: function () { call('zel.setagent', function () { return zel.setagent('OstrelleDemo/1.0'); }); },
  showAgent: function () { show('navigator.userAgent', navigator.userAgent); },
  switchlocal: function () { call('zel.switchlocal(ftp, true)', function () { return zel.switchlocal('ftp', true); }); },
  loadmainPage: function () { call('zel.loadmainPage', function () { return zel.loadmainPage(); }); },

  copy: function () {
    var e = /** @type {HTMLInputElement} */ (document.getElementById('clip'));
    e.focus();
    e.select();
    call('zel.copy', function () { return zel.copy(); });
  },
  paste: function () {
    document.getElementById('pasteTarget').focus();
    call('zel.paste', function () { return zel.paste(); });
  },

  newview: function () { call('zel.newview', function () { return zel.newview('sub.html'); }); },
  newviewCorner: function () { call('zel.newview 600×300 at 0,0', function () { return zel.newview('sub.html', 600, 300, 0, 0); }); },
  closeSubWnd: function () { call('zel.closeSubWnd', function () { return zel.closeSubWnd(); }); },
  newview2: function () { call('zel.newview2', function () { return zel.newview2('sub.html', 400); }); },
  closeSubWnd2: function () { call('zel.closeSubWnd2 (hides)', function () { return zel.closeSubWnd2(); }); },
  windowOpen: function () { window.open('sub.html'); show('window.open: engine window, no zel'); },

  tpSet: function () { call('zel.tp_set', function () { return zel.tp_set('Ostrelle demo: ' + new Date().toLocaleTimeString()); }); },
  tpShow: function () { call('zel.tp_show (click restores)', function () { return zel.tp_show('Ostrelle', 'Click me to bring the window back'); }); },
  tpShowCallback: function () { call('zel.tp_show with callback', function () { return zel.tp_show('Ostrelle', 'Click me to run a callback', "show('balloon callback ran')"); }); },
  showtip: function () { call('zel.showtip', function () { return zel.showtip('Ostrelle', 'A tip without callback'); }); },
  seticon: function () { call('zel.seticon', function () { return zel.seticon(':/res/refresh.ico'); }); },
  getmsg: function () { call('zel.getmsg', function () { return zel.getmsg('Ostrelle demo — title set by the page'); }); },

  setcookie: function () { call('zel.setcookie', function () { return zel.setcookie(field('cookieUrl'), 'demo=' + Date.now() + '; Max-Age=86400'); }); },
  getcookie: function () { call('zel.getcookie', function () { return zel.getcookie(field('cookieUrl'), 'demo'); }); },
  deletecookie: function () { call('zel.deletecookie(url, name)', function () { return zel.deletecookie(field('cookieUrl'), 'demo'); }); },
  deletecookieUrl: function () { call('zel.deletecookie(url)', function () { return zel.deletecookie(field('cookieUrl')); }); },
  documentCookie: function () { show('document.cookie', document.cookie); },

  mi: function () { call('zel.mi(text)', function () { return zel.mi(field('text')); }); },
  sjs: loadEncryptedScript,
  sjsBad: function () { call('zel.sjs(garbage) shows a box', function () { return zel.sjs('bm90IGEgY2lwaGVy'); }); },
  diaoyongjs: function () { call('zel.diaoyongjs', function () { return zel.diaoyongjs(); }); },
  relay: relayDemo,
  evalError: function () { call('zel.eval error box', function () { return zel.eval('undefinedFn()'); }); },
  jsByHandle: jsByHandle,
  // Handles count up from 1 (the main window's), so 0 never names a view.
  jsBadHandle: function () { call('zel.js(0, …): no such view, ignored with a warning', function () { return zel.js(0, "show('ran by handle 0')"); }); },
  addJavaScriptObject: function () { call('zel.addJavaScriptObject (placed again)', function () { return zel.addJavaScriptObject(); }); },

  alert: function () { alert('An alert from the page'); show('alert closed'); },
  confirm: function () { show('confirm', confirm('Do you agree?')); },
  historyBack: function () { history.back(); show('history.back() is refused: still here'); },

  quit: function () { call('zel.quit', function () { return zel.quit(); }); },

  request: function () { var i = new Image(); i.src = 'sub.html?probe=' + Date.now(); show('requested an image'); }
};

window.onload = function () {
  showRequests();
  document.getElementById('status').textContent =
      typeof zel === 'undefined' ? 'zel is missing (untrusted host or plain browser)' : 'zel is present';
  /** @type {HTMLInputElement} */ (document.getElementById('cookieUrl')).value =
      location.protocol + '//' + location.host + '/';

  var buttons = document.querySelectorAll('[data-action]');
  for (var i = 0; i < buttons.length; i++)
    buttons[i].addEventListener('click', actions[buttons[i].getAttribute('data-action')]);
  document.getElementById('chooseFile').addEventListener('change', function () {
    show('chosen', /** @type {HTMLInputElement} */ (this).value);
  });
  document.getElementById('chooseFiles').addEventListener('change', function () {
    show('chosen files', /** @type {HTMLInputElement} */ (this).files.length);
  });
};
