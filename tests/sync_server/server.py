#!/usr/bin/env python3
"""A sync server for tests: files, accounts, the inbox and published pages, all in memory.

Every request under /api/v1 must carry a valid signature (checked here from the documented
rules, not from the client's code). Tests steer it through unsigned /_test/ requests: scripted
faults, a clock jump, inbox items, and the log of what arrived.

Usage: server.py [--port N] [--quota BYTES]. The first line of standard output is the port.
"""

import argparse
import hashlib
import hmac
import json
import os
import secrets
import select
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import quote, unquote, unquote_to_bytes

SIGNING_KEY = (
    os.environ.get("QUIRLO_SYNC_SIGNING_KEY") or "quirlo-request-signing-key/v1:a1c2c7d833071dd3f116c017"
).encode()
WINDOW_SECONDS = 300
LOGIN, REGISTER, ACCOUNT, FILES = (
    "/api/v1/auth/login", "/api/v1/auth/register", "/api/v1/account", "/api/v1/files")


def escape(text):
    return quote(text, safe="")


def canonical_component(raw):
    return escape(unquote_to_bytes(raw).decode("utf-8", errors="replace"))


def canonical_target(target):
    text = target.split("#", 1)[0].strip()
    at = text.find("/api/v1")
    if at >= 0:
        text = text[at:]
    elif not text.startswith("/"):
        return "/" + text
    path, _, query = text.partition("?")
    out = "/".join(canonical_component(s) for s in path.split("/"))
    if not out.startswith("/"):
        out = "/" + out
    pairs = []
    for piece in query.split("&"):
        if not piece:
            continue
        name, _, value = piece.partition("=")
        pairs.append((canonical_component(name), canonical_component(value)))
    pairs.sort()
    if pairs:
        out += "?" + "&".join(f"{n}={v}" for n, v in pairs)
    return out


class State:
    def __init__(self, quota):
        self.lock = threading.Lock()
        self.quota = quota
        self.clock_offset = 0
        self.nonces = set()
        self.accounts = {}   # email -> {"salt", "hash", "files": {key: bytes}, "inbox": [...]}
        self.tokens = {}     # token -> email
        self.pages = {}      # slug -> {"email", "title", "html"}
        self.faults = []
        self.stalls_given_up = 0  # stalled requests the client ended itself
        self.log = []

    def now(self):
        return int(time.time()) + self.clock_offset

    def add_account(self, email, password):
        salt = secrets.token_bytes(16)
        self.accounts[email] = {
            "salt": salt,
            "hash": hashlib.pbkdf2_hmac("sha256", password.encode(), salt, 1000),
            "files": {}, "inbox": [], "quota": self.quota}

    def password_matches(self, email, password):
        account = self.accounts.get(email)
        if account is None:
            return False
        given = hashlib.pbkdf2_hmac("sha256", password.encode(), account["salt"], 1000)
        return hmac.compare_digest(given, account["hash"])

    def issue_token(self, email):
        token = secrets.token_hex(24)
        self.tokens[token] = email
        return token

    def used_bytes(self, email):
        return sum(len(v) for v in self.accounts[email]["files"].values())

    def account_info(self, email):
        account = self.accounts[email]
        return {"email": email, "quotaBytes": account["quota"],
                "usedBytes": self.used_bytes(email), "plan": "test"}

    def take_fault(self, method, path):
        for fault in self.faults:
            if fault.get("method", method) == method and path.startswith(fault.get("path", "")):
                fault["times"] = fault.get("times", 1) - 1
                if fault["times"] <= 0:
                    self.faults.remove(fault)
                return fault
        return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuirloTestSync/1"

    def log_message(self, *args):
        pass

    # -- replies

    def reply(self, status, body=b"", content_type="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False).encode()
        elif isinstance(body, str):
            body = body.encode()
        self.send_response(status)
        self.send_header("x-zo-server-ts", str(self.server.state.now()))
        if body or status >= 400 or content_type != "application/json":
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def error(self, status, message=None, headers=()):
        self.reply(status, {"message": message} if message else b"", headers=headers)

    # -- dispatch

    def do_GET(self):
        self.handle_request()

    def do_PUT(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def do_DELETE(self):
        self.handle_request()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_request(self):
        state = self.server.state
        body = self.read_body()
        path, _, query = self.path.partition("?")
        if path.startswith("/_test/"):
            return self.control(path, body)
        if path.startswith("/p/"):
            return self.serve_page(unquote(path[3:]))
        verdict = self.verify(body)
        with state.lock:
            state.log.append({
                "method": self.command, "target": self.path, "verdict": verdict,
                "ts": self.headers.get("X-Zo-Ts"), "nonce": self.headers.get("X-Zo-Nonce"),
                "authorization": self.headers.get("Authorization"),
                "contentType": self.headers.get("Content-Type"),
                "ifNoneMatch": self.headers.get("If-None-Match"),
                "body": body.decode("utf-8", "replace") if len(body) < 65536 else None,
                "bodyLength": len(body)})
        if verdict == "skew":
            return self.error(401, "签名时间无效", headers=[("x-zo-clock-skew", "1")])
        if verdict != "ok":
            return self.error(401, "签名无效")
        with state.lock:
            fault = state.take_fault(self.command, self.path)
        if fault and self.apply_fault(fault):
            return
        self.route(path, query, body)

    def verify(self, body):
        state = self.server.state
        ts, nonce, sig = (self.headers.get(h) for h in ("X-Zo-Ts", "X-Zo-Nonce", "X-Zo-Sig"))
        if not ts or not nonce or not sig or not sig.startswith("v1="):
            return "unsigned"
        try:
            stamp = int(ts)
        except ValueError:
            return "unsigned"
        text = "\n".join([self.command.upper(), canonical_target(self.path), ts, nonce,
                          hashlib.sha256(body).hexdigest()])
        expected = hmac.new(SIGNING_KEY, text.encode(), hashlib.sha256).hexdigest()
        if not hmac.compare_digest(expected, sig[3:]):
            return "bad-signature"
        with state.lock:
            if abs(stamp - state.now()) > WINDOW_SECONDS or nonce in state.nonces:
                return "skew"
            state.nonces.add(nonce)
        return "ok"

    def apply_fault(self, fault):
        """True when the fault answered the request itself."""
        time.sleep(fault.get("delay", 0))
        if "stall" in fault:
            self.stall(fault["stall"])
            return True
        if "size" in fault:
            size = fault["size"]
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            chunk = b"x" * (1 << 20)
            try:
                while size > 0:
                    self.wfile.write(chunk[:size])
                    size -= min(size, len(chunk))
            except OSError:
                pass
            self.close_connection = True
            return True
        if "status" not in fault:
            return False
        headers = list(fault.get("headers", {}).items())
        if "body" in fault:
            self.reply(fault["status"], fault["body"], headers=headers)
        else:
            self.error(fault["status"], fault.get("message"), headers=headers)
        return True

    def stall(self, seconds):
        """No answer until the client hangs up; `seconds` only guards against a hang."""
        ready, _, _ = select.select([self.connection], [], [], seconds)
        if ready:
            try:
                hung_up = not self.connection.recv(1, socket.MSG_PEEK)
            except OSError:
                hung_up = True
            if hung_up:
                with self.server.state.lock:
                    self.server.state.stalls_given_up += 1
        self.close_connection = True

    # -- the API

    def account_email(self):
        auth = self.headers.get("Authorization") or ""
        if not auth.startswith("Bearer "):
            return None
        with self.server.state.lock:
            return self.server.state.tokens.get(auth[7:])

    def json_body(self, body):
        try:
            value = json.loads(body)
        except ValueError:
            return None
        return value if isinstance(value, dict) else None

    def route(self, path, query, body):
        state = self.server.state
        if self.command == "POST" and path in (LOGIN, REGISTER):
            return self.sign_in(path == REGISTER, self.json_body(body))
        email = self.account_email()
        if email is None:
            return self.error(401, "请先登录")
        if self.command == "GET" and path == ACCOUNT:
            with state.lock:
                return self.reply(200, state.account_info(email))
        if path == FILES and self.command == "GET":
            return self.list_files(email, query)
        if path.startswith(FILES + "/"):
            return self.file(email, unquote(path[len(FILES) + 1:]), body)
        if path == "/api/v1/inbox" and self.command == "GET":
            with state.lock:
                return self.reply(200, {"items": state.accounts[email]["inbox"]})
        if path.startswith("/api/v1/inbox/") and self.command == "DELETE":
            return self.ack(email, path[len("/api/v1/inbox/"):])
        if path == "/api/v1/publish" and self.command == "POST":
            return self.publish(email, self.json_body(body))
        if path.startswith("/api/v1/publish/") and self.command == "DELETE":
            return self.unpublish(email, unquote(path[len("/api/v1/publish/"):]))
        self.error(404)

    def sign_in(self, register, request):
        state = self.server.state
        if (request is None or not isinstance(request.get("email"), str)
                or not isinstance(request.get("password"), str)):
            return self.error(400, "请求格式不正确")
        # Addresses are kept in lower case, so the answer may differ from what was typed.
        email, password = request["email"].lower(), request["password"]
        with state.lock:
            if register:
                if email in state.accounts:
                    return self.error(409, "该邮箱已注册")
                if len(password) < 8:
                    return self.error(400, "密码至少 8 位")
                state.add_account(email, password)
            elif not state.password_matches(email, password):
                return self.error(403, "邮箱或密码不正确")
            self.reply(200, {"token": state.issue_token(email),
                             "account": state.account_info(email), "expiresIn": 0})

    def list_files(self, email, query):
        prefix = ""
        for piece in query.split("&"):
            name, _, value = piece.partition("=")
            if name == "prefix":
                prefix = unquote(value)
        with self.server.state.lock:
            files = self.server.state.accounts[email]["files"]
            items = [{"key": k, "size": len(v)} for k, v in files.items() if k.startswith(prefix)]
        self.reply(200, {"files": items})

    def file(self, email, key, body):
        state = self.server.state
        with state.lock:
            account = state.accounts[email]
            files = account["files"]
            if self.command == "GET":
                if key not in files:
                    return self.error(404)
                return self.reply(200, files[key], "application/octet-stream")
            if self.command == "DELETE":
                if files.pop(key, None) is None:
                    return self.error(404)
                return self.reply(200, {"ok": True})
            if self.command == "PUT":
                if self.headers.get("If-None-Match") == "*" and key in files:
                    return self.error(412)
                used = state.used_bytes(email) - len(files.get(key, b"")) + len(body)
                if used > account["quota"]:
                    return self.error(413)
                files[key] = body
                return self.reply(200, {"ok": True})
        self.error(405)

    def ack(self, email, raw_id):
        with self.server.state.lock:
            inbox = self.server.state.accounts[email]["inbox"]
            for item in inbox:
                if isinstance(item, dict) and str(item.get("id")) == raw_id:
                    inbox.remove(item)
                    return self.reply(200, {"ok": True})
        self.error(404, "没有找到这条收件")

    def publish(self, email, request):
        state = self.server.state
        if (request is None or not isinstance(request.get("html"), str)
                or not isinstance(request.get("title"), str)
                or not (request.get("slug") is None or isinstance(request.get("slug"), str))
                or "slug" not in request):
            return self.error(400, "请求格式不正确")
        with state.lock:
            slug = request["slug"]
            owned = slug in state.pages and state.pages[slug]["email"] == email
            if not owned:
                slug = secrets.token_hex(4)
            state.pages[slug] = {"email": email, "title": request["title"],
                                 "html": request["html"]}
        self.reply(200, {"slug": slug, "path": "/p/" + slug})

    def unpublish(self, email, slug):
        with self.server.state.lock:
            page = self.server.state.pages.get(slug)
            if page is None or page["email"] != email:
                return self.error(404, "没有找到这个网页")
            del self.server.state.pages[slug]
        self.reply(200, {"ok": True})

    def serve_page(self, slug):
        with self.server.state.lock:
            page = self.server.state.pages.get(slug)
        if page is None:
            return self.error(404)
        self.reply(200, page["html"], "text/html; charset=utf-8")

    # -- test controls (unsigned)

    def control(self, path, body):
        state = self.server.state
        request = json.loads(body) if body else {}
        with state.lock:
            if path == "/_test/fault":
                state.faults.append(request)
                return self.reply(200, {"ok": True})
            if path == "/_test/clock":
                state.clock_offset = request["offset"]
                return self.reply(200, {"ok": True})
            if path == "/_test/log":
                log = state.log
                if self.command == "DELETE":
                    state.log = []
                return self.reply(200, log)
            if path == "/_test/account":
                email = request["email"]
                if email not in state.accounts:
                    state.add_account(email, request.get("password", "password"))
                if "quota" in request:
                    state.accounts[email]["quota"] = request["quota"]
                if "inbox" in request:
                    state.accounts[email]["inbox"] = request["inbox"]
                return self.reply(200, {"token": state.issue_token(email)})
            if path == "/_test/files":
                files = state.accounts[request["email"]]["files"]
                return self.reply(200, {k: len(v) for k, v in files.items()})
            if path == "/_test/stalls":
                return self.reply(200, {"givenUp": state.stalls_given_up})
            if path == "/_test/pages":
                return self.reply(200, {s: p["title"] for s, p in state.pages.items()})
        self.error(404)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--quota", type=int, default=1 << 30)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    server.state = State(args.quota)
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
