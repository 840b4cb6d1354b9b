// @ts-check
// The event-operations desk of the demo. ES5 only, so that QtWebKit runs it as QtWebEngine does
// (docs/web-platform.md); the test command type-checks it against docs/zel.d.ts.

var NEWS_POLL_MS = 5000;

/** @type {{id: number, title: string, venue: string, start: string, status: string, capacity: number, registered: number}[]} */
var events = [];
var selectedId = 0;
var currentUser = '';
var lastNewsId = -1;
var newsTimer = 0;
var findText = '';
/** @type {string[]} */
var pendingRequests = window['earlyRequests'] || [];
var requestCount = pendingRequests.length;

/** @param {string} id */
function byId(id) {
  return /** @type {HTMLElement} */ (document.getElementById(id));
}

function hasBridge() {
  return typeof zel !== 'undefined';
}

/** @param {string} text */
function showStatus(text) {
  byId('status').textContent = text;
}

/**
 * @param {string} method
 * @param {string} url
 * @param {string | null} body
 * @param {{[name: string]: string}} headers
 * @param {(code: number, answer: any) => void} done
 */
function request(method, url, body, headers, done) {
  var xhr = new XMLHttpRequest();
  xhr.open(method, url, true);
  for (var name in headers)
    xhr.setRequestHeader(name, headers[name]);
  xhr.onreadystatechange = function () {
    if (xhr.readyState !== 4)
      return;
    var answer = null;
    try { answer = JSON.parse(xhr.responseText); } catch (e) { answer = null; }
    done(xhr.status, answer);
  };
  xhr.send(body);
}

// ---- Called by the shell

/** @type {ZelPageFunctions['finishRequest']} */
function finishRequest(url) {
  requestCount++;
  var counter = document.getElementById('requestCount');
  if (counter)
    counter.textContent = String(requestCount);
}

/** @type {ZelPageFunctions['closeSubWnd']} */
function closeSubWnd() {
  showStatus('详情窗口已关闭');
}

/** @type {ZelPageFunctions['quitapp']} */
function quitapp() {
  // Lets the tray menu's 退出 end the program.
  return undefined;
}

/**
 * The callback of a news balloon: shows the window and marks the item.
 * @param {number} id
 */
function showNews(id) {
  // zel is the main window: its own showNormal() brings it back from the tray (zel.d.ts
  // declares the shell's methods only).
  if (hasBridge())
    /** @type {any} */ (zel).showNormal();
  var item = document.getElementById('news-' + id);
  if (item)
    item.className = 'fresh';
  showStatus('打开了消息 ' + id);
}

// ---- Sign-in

/** @param {string} user */
function signedIn(user) {
  currentUser = user;
  byId('signIn').className = 'hidden';
  byId('desk').className = '';
  byId('signOut').className = '';
  byId('who').textContent = '当前用户：' + user;
  var kept = hasBridge() && zel.getcookie(location.href, 'ops_session') !== '';
  showStatus('已登录' + (kept ? '；会话 cookie 在外壳的 cookie 文件里，重启后仍有效' : ''));
  loadEvents();
  lastNewsId = -1;
  pollNews();
}

function signedOut() {
  currentUser = '';
  if (newsTimer)
    clearTimeout(newsTimer);
  newsTimer = 0;
  byId('desk').className = 'hidden';
  byId('signOut').className = 'hidden';
  byId('signIn').className = '';
  byId('who').textContent = '';
  byId('newsList').innerHTML = '';
}

function signIn() {
  var user = /** @type {HTMLInputElement} */ (byId('user')).value;
  var password = /** @type {HTMLInputElement} */ (byId('password')).value;
  var body = 'user=' + encodeURIComponent(user) + '&password=' + encodeURIComponent(password);
  request('POST', '/api/login', body, { 'Content-Type': 'application/x-www-form-urlencoded' },
          function (code, answer) {
            if (code === 200 && answer) {
              byId('signInError').textContent = '';
              signedIn(answer.user);
            } else {
              byId('signInError').textContent = answer && answer.error ? answer.error : '登录失败 (' + code + ')';
            }
          });
}

function signOut() {
  request('POST', '/api/logout', '', {}, function () { signedOut(); });
}

// ---- Events

function selectedEvent() {
  for (var i = 0; i < events.length; ++i) {
    if (events[i].id === selectedId)
      return events[i];
  }
  return null;
}

function renderEvents() {
  var body = byId('events').getElementsByTagName('tbody')[0];
  body.innerHTML = '';
  var waiting = 0;
  for (var i = 0; i < events.length; ++i) {
    var e = events[i];
    if (e.status === '待审批')
      ++waiting;
    var row = document.createElement('tr');
    row.setAttribute('data-id', String(e.id));
    if (e.id === selectedId)
      row.className = 'selected';
    var cells = [String(e.id), e.title, e.venue, e.start, e.registered + ' / ' + e.capacity];
    for (var c = 0; c < cells.length; ++c) {
      var cell = document.createElement('td');
      cell.textContent = cells[c];
      row.appendChild(cell);
    }
    var state = document.createElement('td');
    var badge = document.createElement('span');
    badge.className = 'state state-' + e.status;
    badge.textContent = e.status;
    state.appendChild(badge);
    row.appendChild(state);
    body.appendChild(row);
  }
  markHits();
  if (hasBridge())
    zel.tp_set('活动运营台 · ' + waiting + ' 项待审批');
}

function loadEvents() {
  request('GET', '/api/events', null, {}, function (code, answer) {
    if (code === 401)
      return signedOut();
    events = answer && answer.events ? answer.events : [];
    if (!selectedId && events.length)
      selectedId = events[0].id;
    renderEvents();
  });
}

function openDetail() {
  var e = selectedEvent();
  if (!e)
    return showStatus('先在列表里选一个活动');
  // In the lower right of the screen, where it leaves the list in sight.
  var x = Math.max(0, screen.availWidth - 560), y = Math.max(0, screen.availHeight - 400);
  if (!hasBridge()) {
    window.open('detail.html?id=' + e.id, '_blank',
                'width=520,height=250,left=' + x + ',top=' + y);
    return;
  }
  // A sub window of the shell: it shares the cookies, so the detail loads with the session.
  zel.newview('detail.html?id=' + e.id, 520, 250, x, y);
}

/** @param {boolean} signed */
function approve(signed) {
  var e = selectedEvent();
  if (!e)
    return showStatus('先在列表里选一个活动');
  var body = 'id=' + e.id + '&user=' + encodeURIComponent(currentUser) + '&ts=' + new Date().getTime();
  // The shell holds the salts; the service checks the same digest.
  var signature = signed && hasBridge() ? zel.mi(body) : 'unsigned';
  request('POST', '/api/approve', body,
          { 'Content-Type': 'application/x-www-form-urlencoded', 'X-Ops-Signature': signature },
          function (code, answer) {
            if (code === 200) {
              showStatus('服务器验证了签名 ' + signature + '，已确认“' + e.title + '”');
              loadEvents();
            } else {
              showStatus((answer && answer.error ? answer.error : '请求失败') + ' (HTTP ' + code + ')');
            }
          });
}

// ---- News

function pollNews() {
  if (newsTimer)
    clearTimeout(newsTimer);
  request('GET', '/api/news?since=' + Math.max(lastNewsId, 0), null, {}, function (code, answer) {
    if (code === 401)
      return signedOut();
    var list = byId('newsList');
    var items = answer && answer.news ? answer.news : [];
    for (var i = 0; i < items.length; ++i) {
      var item = document.createElement('li');
      item.id = 'news-' + items[i].id;
      item.textContent = items[i].time + ' ' + items[i].text;
      list.insertBefore(item, list.firstChild);
      while (list.childNodes.length > 8)
        list.removeChild(/** @type {Node} */ (list.lastChild));
      // What was there before the first poll is not news.
      if (lastNewsId >= 0 && hasBridge())
        zel.tp_show('活动运营台 · 新消息', items[i].text, 'showNews(' + items[i].id + ')');
    }
    var newest = items.length ? items[items.length - 1].id : 0;
    lastNewsId = Math.max(lastNewsId, newest, 0);
    if (currentUser)
      newsTimer = setTimeout(pollNews, NEWS_POLL_MS);
  });
}

function sendNews() {
  request('POST', '/api/news', '', {}, function () { pollNews(); });
  showStatus('已请求一条测试消息：托盘会弹出气泡');
}

// Marks the cells of the list that hold the text, again after every new rendering of the list;
// the shell's own find bar (Ctrl+F) searches the whole page.
function markHits() {
  var cells = byId('events').getElementsByTagName('td');
  var hits = 0;
  for (var i = 0; i < cells.length; ++i) {
    var hit = findText !== '' && (cells[i].textContent || '').indexOf(findText) >= 0;
    cells[i].className = hit ? 'hit' : '';
    if (hit)
      ++hits;
  }
  return hits;
}

function findInPage() {
  findText = /** @type {HTMLInputElement} */ (byId('search')).value;
  var hits = markHits();
  if (!findText)
    return showStatus('在左上的框里输入要查找的文字；Ctrl+F 打开外壳的查找栏');
  showStatus(hits ? '“' + findText + '”出现在 ' + hits + ' 格中；Ctrl+F 打开外壳的查找栏'
                  : '列表里没有“' + findText + '”');
}

// ---- Wiring

/** @type {{[action: string]: () => void}} */
var actions = {
  signIn: signIn,
  signOut: signOut,
  find: findInPage,
  detail: openDetail,
  approve: function () { approve(true); },
  approveUnsigned: function () { approve(false); },
  print: function () { showStatus('打印：外壳打开打印对话框'); window.print(); },
  news: sendNews,
  report: function () { showStatus('报表下载中：外壳会询问保存位置'); },
  tour: function () { }
};

window.onload = function () {
  byId('bridge').textContent = hasBridge() ? 'zel 已就绪' : '不在外壳中：zel 不可用';
  byId('requestCount').textContent = String(requestCount);
  document.body.onclick = function (ev) {
    var target = /** @type {HTMLElement | null} */ (ev.target);
    while (target && target !== document.body) {
      var action = target.getAttribute('data-action');
      if (action && action !== 'signIn' && actions[action]) {
        actions[action]();
        // Links (report, tour) go on to their address.
        if (target.tagName !== 'A')
          ev.preventDefault();
        return;
      }
      var id = target.getAttribute('data-id');
      if (id) {
        selectedId = Number(id);
        renderEvents();
        return;
      }
      target = target.parentElement;
    }
  };
  document.body.ondblclick = function (ev) {
    var target = /** @type {HTMLElement | null} */ (ev.target);
    while (target && !target.getAttribute('data-id'))
      target = target.parentElement;
    if (target)
      openDetail();
  };
  byId('signInForm').onsubmit = function (ev) {
    ev.preventDefault();
    signIn();
  };
  byId('search').onkeyup = function (ev) {
    if (ev.keyCode === 13)
      findInPage();
  };
  request('GET', '/api/me', null, {}, function (code, answer) {
    if (answer && answer.user)
      signedIn(answer.user);
    else
      signedOut();
  });
};
