#!/usr/bin/env python3
"""The demo's event-operations service, on 127.0.0.1 only, with nothing but the standard library.

It serves the files of demo/ and a small JSON API under /api/: sign-in with a session cookie
(sessions are kept in STATE/sessions.json, so a signed-in shell stays signed in across restarts
of both), the event list and one event, an approval that the shell signs with zel.mi and this
server checks with the same salts (demo/zel_config.secrets), news that arrive now and then, and
a report to download. Every answer names the server with the token of this run.

Usage: server.py --port PORT --token TOKEN --state DIR [--root DIR] [--secrets FILE]
"""

import argparse
import hashlib
import http.cookies
import http.server
import json
import os
import re
import secrets
import sys
import threading
import time
import urllib.parse

SESSION_COOKIE = "ops_session"
SESSION_DAYS = 30
NEWS_EVERY = 45

EVENTS = [
    {"id": 1, "title": "春季新品发布会", "venue": "上海 · 国际会展中心 A 馆", "start": "2027-03-12 09:30",
     "status": "筹备中", "capacity": 800, "registered": 612, "owner": "王敏"},
    {"id": 2, "title": "开发者大会 2027", "venue": "杭州 · 云栖小镇", "start": "2027-04-02 10:00",
     "status": "报名中", "capacity": 2000, "registered": 1784, "owner": "陈立"},
    {"id": 3, "title": "渠道伙伴答谢晚宴", "venue": "北京 · 国贸大酒店", "start": "2027-01-22 18:30",
     "status": "待审批", "capacity": 240, "registered": 240, "owner": "刘洋"},
    {"id": 4, "title": "城市马拉松志愿者培训", "venue": "深圳 · 市民中心", "start": "2027-02-18 14:00",
     "status": "待审批", "capacity": 300, "registered": 156, "owner": "赵婷"},
    {"id": 5, "title": "年度客户峰会", "venue": "成都 · 天府国际会议中心", "start": "2027-05-20 09:00",
     "status": "报名中", "capacity": 1200, "registered": 431, "owner": "孙浩"},
    {"id": 6, "title": "校园招聘宣讲 · 华东站", "venue": "南京 · 东南大学", "start": "2027-03-05 15:00",
     "status": "已确认", "capacity": 500, "registered": 388, "owner": "周静"},
]

NEWS = [
    "“开发者大会 2027”报名人数超过 1800",
    "“渠道伙伴答谢晚宴”场地合同已回传",
    "“年度客户峰会”新增 12 位嘉宾",
    "“城市马拉松志愿者培训”需要补充 20 名志愿者",
    "“春季新品发布会”物料清单已更新",
]


def md5hex(text):
    return hashlib.md5(text.encode("utf-8")).hexdigest()


def signature(text, inner, outer):
    """What zel.mi(text) returns in a shell under a UTF-8 locale with these salts."""
    return md5hex(md5hex(text + inner) + outer)


def read_salts(path):
    salts = {}
    try:
        with open(path, encoding="utf-8") as f:
            for line in f:
                m = re.match(r"\s*(innerSalt|outerSalt)\s*=\s*(\S*)\s*$", line)
                if m:
                    salts[m.group(1)] = m.group(2)
    except OSError:
        pass
    return salts.get("innerSalt", ""), salts.get("outerSalt", "")


class Service:
    def __init__(self, state_dir, salts):
        self.lock = threading.Lock()
        self.state_dir = state_dir
        self.salts = salts
        self.sessions = {}
        self.events = [dict(e) for e in EVENTS]
        self.news = []
        self.approvals = []
        os.makedirs(state_dir, exist_ok=True)
        try:
            with open(self.sessions_path(), encoding="utf-8") as f:
                self.sessions = json.load(f)
        except (OSError, ValueError):
            self.sessions = {}
        self.add_news("运营台已启动，欢迎使用")

    def sessions_path(self):
        return os.path.join(self.state_dir, "sessions.json")

    def save_sessions(self):
        path = self.sessions_path()
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(self.sessions, f)
        os.replace(path + ".tmp", path)

    def sign_in(self, user):
        sid = secrets.token_hex(16)
        with self.lock:
            self.sessions[sid] = {"user": user, "since": int(time.time())}
            self.save_sessions()
        return sid

    def sign_out(self, sid):
        with self.lock:
            if self.sessions.pop(sid, None) is not None:
                self.save_sessions()

    def user(self, sid):
        with self.lock:
            entry = self.sessions.get(sid or "")
        return entry["user"] if entry else None

    def add_news(self, text):
        with self.lock:
            item = {"id": len(self.news) + 1, "text": text,
                    "time": time.strftime("%H:%M:%S")}
            self.news.append(item)
        return item

    def ticker(self):
        n = 0
        while True:
            time.sleep(NEWS_EVERY)
            self.add_news(NEWS[n % len(NEWS)])
            n += 1


class Handler(http.server.SimpleHTTPRequestHandler):
    service = None
    token = ""

    def end_headers(self):
        self.send_header("X-Ostrelle-Demo", self.token)
        # The API's answers change from call to call; the files may be cached.
        if self.path.startswith("/api/"):
            self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (time.strftime("%H:%M:%S"), fmt % args))

    def session_id(self):
        jar = http.cookies.SimpleCookie()
        try:
            jar.load(self.headers.get("Cookie", ""))
        except http.cookies.CookieError:
            return None
        morsel = jar.get(SESSION_COOKIE)
        return morsel.value if morsel else None

    def reply(self, status, body, content_type="application/json; charset=utf-8", headers=()):
        data = body if isinstance(body, bytes) else json.dumps(body, ensure_ascii=False).encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length).decode("utf-8", "replace") if length else ""

    def signed_in(self):
        user = self.service.user(self.session_id())
        if user is None:
            self.reply(401, {"error": "请先登录"})
        return user

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if not url.path.startswith("/api/"):
            if url.path in ("/", "/ops"):
                self.send_response(302)
                self.send_header("Location", "/ops/")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            return super().do_GET()
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/api/me":
            return self.reply(200, {"user": self.service.user(self.session_id())})
        user = self.signed_in()
        if user is None:
            return
        if url.path == "/api/events":
            return self.reply(200, {"events": self.service.events})
        m = re.match(r"^/api/events/(\d+)$", url.path)
        if m:
            event = next((e for e in self.service.events if e["id"] == int(m.group(1))), None)
            return self.reply(200 if event else 404, event or {"error": "没有这个活动"})
        if url.path == "/api/news":
            since = int((query.get("since") or ["0"])[0] or 0)
            return self.reply(200, {"news": [n for n in self.service.news if n["id"] > since]})
        if url.path == "/api/report.csv":
            return self.report(user)
        self.reply(404, {"error": "not found"})

    def report(self, user):
        rows = ["编号,活动,地点,开始,状态,名额,已报名"]
        for e in self.service.events:
            rows.append("%d,%s,%s,%s,%s,%d,%d" % (e["id"], e["title"], e["venue"], e["start"],
                                                  e["status"], e["capacity"], e["registered"]))
        rows.append("导出人,%s,%s,,,," % (user, time.strftime("%Y-%m-%d %H:%M")))
        # A BOM, so that spreadsheet programs read the file as UTF-8.
        data = ("\ufeff" + "\r\n".join(rows) + "\r\n").encode("utf-8")
        name = urllib.parse.quote("活动报表.csv")
        self.reply(200, data, "text/csv; charset=utf-8",
                   [("Content-Disposition",
                     "attachment; filename=\"events-report.csv\"; filename*=UTF-8''" + name)])

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        text = self.body()
        if url.path == "/api/login":
            form = urllib.parse.parse_qs(text)
            user = (form.get("user") or [""])[0].strip()
            password = (form.get("password") or [""])[0]
            if not user or password != "demo":
                return self.reply(403, {"error": "用户名或密码不对（演示密码：demo）"})
            sid = self.service.sign_in(user)
            cookie = "%s=%s; Max-Age=%d; Path=/; HttpOnly; SameSite=Lax" % (
                SESSION_COOKIE, sid, SESSION_DAYS * 86400)
            return self.reply(200, {"user": user}, headers=[("Set-Cookie", cookie)])
        if url.path == "/api/logout":
            self.service.sign_out(self.session_id())
            return self.reply(200, {"user": None},
                              headers=[("Set-Cookie", "%s=; Max-Age=0; Path=/" % SESSION_COOKIE)])
        user = self.signed_in()
        if user is None:
            return
        if url.path == "/api/approve":
            return self.approve(user, text)
        if url.path == "/api/news":
            return self.reply(200, self.service.add_news("“%s”发来一条测试消息" % user))
        self.reply(404, {"error": "not found"})

    def approve(self, user, text):
        """An approval is signed by the shell: X-Ops-Signature is zel.mi of the body."""
        given = self.headers.get("X-Ops-Signature", "")
        wanted = signature(text, *self.service.salts)
        form = urllib.parse.parse_qs(text)
        if not secrets.compare_digest(given, wanted):
            return self.reply(403, {"error": "签名不符，服务器拒绝了这个请求", "signature": given})
        try:
            event_id = int((form.get("id") or ["0"])[0])
        except ValueError:
            event_id = 0
        event = next((e for e in self.service.events if e["id"] == event_id), None)
        if event is None:
            return self.reply(404, {"error": "没有这个活动"})
        event["status"] = "已确认"
        self.service.add_news("%s 确认了“%s”" % (user, event["title"]))
        self.reply(200, {"event": event, "signature": given, "checked": True})


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--token", default="")
    parser.add_argument("--state", required=True)
    parser.add_argument("--root", default=here)
    parser.add_argument("--secrets", default=os.path.join(here, "zel_config.secrets"))
    args = parser.parse_args()
    Handler.service = Service(args.state, read_salts(args.secrets))
    Handler.token = args.token
    threading.Thread(target=Handler.service.ticker, daemon=True).start()

    class Bound(Handler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=args.root, **kw)

    try:
        server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Bound)
    except OSError as e:
        sys.exit("cannot listen on 127.0.0.1:%d: %s" % (args.port, e.strerror or e))
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
