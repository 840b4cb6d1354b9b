#!/usr/bin/env python3
"""demo/server.py against what the shell sends it, on 127.0.0.1 with a temporary state folder.

Usage: demo_server_check.py --source SOURCE_DIR --crypt OSTRELLE_CRYPT
"""

import argparse
import http.client
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

results = []


def check(name, ok, detail=""):
    results.append(bool(ok))
    print("%s: %s%s" % ("PASS" if ok else "FAIL", name, "" if ok or not detail else
                        "\n    " + str(detail)), flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    def __init__(self, source, state):
        self.port = free_port()
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(source, "demo", "server.py"), "--port", str(self.port),
             "--token", "t", "--state", state], stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                self.ask("GET", "/api/me")
                return
            except OSError:
                time.sleep(0.1)
        raise RuntimeError("the demo's server did not answer")

    def ask(self, method, path, body="", headers=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        c.request(method, path, body.encode(), headers or {})
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, r.headers, data

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def sign(crypt, secrets, text):
    env = dict(os.environ, LANG="C.UTF-8")
    return subprocess.run([crypt, "-s", secrets, "sign", "--text", text], env=env, check=True,
                          capture_output=True, text=True).stdout.strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--crypt", required=True)
    args = parser.parse_args()
    secrets = os.path.join(args.source, "demo", "zel_config.secrets")
    with tempfile.TemporaryDirectory(prefix="demo-server-") as state:
        server = Server(args.source, state)
        try:
            status, _, _ = server.ask("POST", "/api/login", "user=li&password=wrong")
            check("a wrong password is refused", status == 403, status)
            status, headers, _ = server.ask("POST", "/api/login", "user=li&password=demo")
            cookie = headers.get("Set-Cookie", "")
            check("sign-in sets a lasting HttpOnly session cookie",
                  status == 200 and "Max-Age=" in cookie and "HttpOnly" in cookie, cookie)
            session = {"Cookie": cookie.split(";")[0]}
            status, _, _ = server.ask("GET", "/api/events")
            check("the event list needs the session", status == 401, status)
            body = "id=3&user=li&ts=1700000000"
            status, _, data = server.ask("POST", "/api/approve", body, dict(
                session, **{"X-Ops-Signature": sign(args.crypt, secrets, body)}))
            check("an approval signed as the shell signs is accepted", status == 200, data)
            tampered = body.replace("id=3", "id=4")
            status, _, _ = server.ask("POST", "/api/approve", tampered, dict(
                session, **{"X-Ops-Signature": sign(args.crypt, secrets, body)}))
            check("a body that is not the signed one is refused", status == 403, status)
            status, headers, data = server.ask("GET", "/api/report.csv", "", session)
            disposition = headers.get("Content-Disposition", "")
            check("the report is an attachment with a UTF-8 file name",
                  status == 200 and disposition.startswith("attachment") and
                  "filename*=UTF-8''" + urllib.parse.quote("活动报表.csv") in disposition,
                  disposition)
        finally:
            server.stop()
        server = Server(args.source, state)
        try:
            status, _, data = server.ask("GET", "/api/me", "", session)
            user = json.loads(data.decode()).get("user") if status == 200 else None
            check("the session outlives a restart of the server", user == "li", data)
            server.ask("POST", "/api/logout", "", session)
            status, _, _ = server.ask("GET", "/api/events", "", session)
            check("signing out ends the session", status == 401, status)
        finally:
            server.stop()
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
