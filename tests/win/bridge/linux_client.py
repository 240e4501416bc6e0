"""A Linux client of the Windows bridge: runs bridge_host.exe under Wine, asks it for /status
and /link, and has it relay, through WinHTTP, a body from an origin server on the Linux side.
Usage: linux_client.py bridge_host.exe product.json (the build's product values)"""
import gzip
import http.server
import json
import subprocess
import sys
import threading
import urllib.parse
import urllib.request

failures = []
product = json.load(open(sys.argv[2], encoding="utf-8"))


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what, flush=True)
    if not condition:
        failures.append(what)


BODY = ("600000,浦发银行,9.87\n" * 50000).encode()
seen = []


class Origin(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        seen.append((self.path, dict(self.headers)))
        if self.path == "/gz":
            payload = gzip.compress(BODY)
            self.send_response(200)
            self.send_header("Content-Encoding", "gzip")
        else:
            payload = BODY
            self.send_response(200)
            self.send_header("X-Frame-Options", "DENY")
        self.send_header("Content-Type", "text/csv")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def log_message(self, *args):
        pass


def get(port, target):
    request = urllib.request.Request(f"http://127.0.0.1:{port}{target}")
    with urllib.request.urlopen(request, timeout=30) as response:
        return response.status, dict(response.headers), response.read()


origin = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Origin)
threading.Thread(target=origin.serve_forever, daemon=True).start()
origin_port = origin.server_address[1]

bridge = subprocess.Popen(["wine", sys.argv[1], "--port", "0", "--allow-domain", "localhost"],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
try:
    line = bridge.stdout.readline()
    check(line.strip().isdigit(), f"the Windows bridge printed its port ({line.strip()!r})")
    port = int(line)

    status, headers, body = get(port, "/status")
    check(status == 200 and json.loads(body) == {"ok": True, "version": product["version"]}, f"/status answers {body!r}")
    check(headers.get("Access-Control-Allow-Origin") == "*", "/status allows any origin")

    status, headers, body = get(port, "/link?code=600000")
    check(body == b"ok", f"/link answers {body!r}")

    for path in ("/plain", "/gz"):
        site = urllib.parse.quote(f"http://localhost:{origin_port}{path}", safe="")
        status, headers, body = get(port, f"/api/?site={site}")
        check(status == 200 and body == BODY, f"{path} relayed whole ({len(body)} of {len(BODY)} bytes)")
        check("X-Frame-Options" not in headers, f"{path} without X-Frame-Options")
        check("Content-Encoding" not in headers, f"{path} decoded, and said so")
        if "Content-Length" in headers:
            check(headers["Content-Length"] == str(len(BODY)), f"{path} Content-Length fits the body sent")
        sent = seen[-1][1]
        check(sent.get("X-Borvant-App") == "Borvant", f"{path} asked with X-Borvant-App")
        check(sent.get("Host") == "localhost", f"{path} asked with the host alone: {sent.get('Host')!r}")
        check("TdxW Borvant" in sent.get("User-Agent", ""), f"{path} asked with the desktop user agent")

    site = urllib.parse.quote(f"http://127.0.0.1:{origin_port}/plain", safe="")
    try:
        get(port, f"/api/?site={site}")
        check(False, "a loopback address outside the domains is refused")
    except urllib.error.HTTPError as refused:
        check(refused.code == 403 and json.loads(refused.read()) == {"error": "forbidden domain"},
              "a loopback address outside the domains is refused")
finally:
    bridge.stdin.close()
    try:
        code = bridge.wait(timeout=30)
        check(code == 0, f"the bridge stopped cleanly (exit {code})")
    except subprocess.TimeoutExpired:
        bridge.kill()
        check(False, "the bridge stopped when its input closed")
    origin.shutdown()

print(f"{'FAILED' if failures else 'passed'}: {len(failures)} failure(s)")
sys.exit(1 if failures else 0)
