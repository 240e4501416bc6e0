"""Stress of the Windows relay under Wine with answers that break off: runs bridge_host.exe and
an origin on the Linux side that answers, on kept-alive connections, whole bodies and bodies cut
short (a declared length not reached, chunks cut mid-way or between chunks, a malformed chunk
size, a gzip body cut short, a close mid-body), while clients ask for them without pause and
/status is asked throughout. It ends when the time is up, then checks that the bridge still
answers and stops cleanly, and prints the figures. Not part of ctest (it runs for minutes).
Usage (from the project root, after a Windows build):
  WINEPREFIX=$PWD/build/windows/wine-prefix WINEDEBUG=-all \\
    python3 tests/win/bridge/stress_cut_answers.py build/windows/tests/fixtures/bridge_host/bridge_host.exe [SECONDS]
"""
import collections
import gzip
import http.client
import socket
import subprocess
import sys
import threading
import time
import urllib.parse

seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 300
WHOLE = b"600000,9.87;" * 4000
PACKED = gzip.compress(b"q" * 400000)


def head(extra):
    return ("HTTP/1.1 200 OK\r\n" + extra + "\r\n").encode()


# What the origin sends for each path, and whether it closes after it.
ANSWERS = {
    "/whole": (head("Content-Length: %d\r\n" % len(WHOLE)) + WHOLE, False),
    "/whole-chunked": (head("Transfer-Encoding: chunked\r\n") + b"%x\r\n" % len(WHOLE) + WHOLE + b"\r\n0\r\n\r\n", False),
    "/whole-gzip": (head("Content-Encoding: gzip\r\nContent-Length: %d\r\n" % len(PACKED)) + PACKED, False),
    "/short-length": (head("Content-Length: %d\r\n" % len(WHOLE)) + WHOLE[: len(WHOLE) // 3], True),
    "/cut-chunk": (head("Transfer-Encoding: chunked\r\n") + b"%x\r\n" % len(WHOLE) + WHOLE[:5000], True),
    "/cut-between-chunks": (head("Transfer-Encoding: chunked\r\n") + b"a\r\n0123456789\r\n", True),
    "/bad-chunk-size": (head("Transfer-Encoding: chunked\r\n") + b"a\r\n0123456789\r\nzz\r\nmore\r\n0\r\n\r\n", False),
    "/cut-gzip": (head("Content-Encoding: gzip\r\nContent-Length: %d\r\n" % len(PACKED)) + PACKED[: len(PACKED) // 2], True),
    "/close-mid-body": (head("Connection: keep-alive\r\n") + WHOLE[:7000], True),
}


def serve_origin(conn):
    conn.settimeout(60)
    data = b""
    try:
        while True:
            while b"\r\n\r\n" not in data:
                more = conn.recv(65536)
                if not more:
                    return
                data += more
            request, data = data.split(b"\r\n\r\n", 1)
            path = request.split(b" ")[1].decode()
            answer, close = ANSWERS.get(urllib.parse.urlsplit(path).path, ANSWERS["/whole"])
            conn.sendall(answer)
            if close:
                return
    except OSError:
        return
    finally:
        conn.close()


origin = socket.socket()
origin.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
origin.bind(("127.0.0.1", 0))
origin.listen(1024)
origin_port = origin.getsockname()[1]


def accept_forever():
    while True:
        try:
            conn, _ = origin.accept()
        except OSError:
            return
        threading.Thread(target=serve_origin, args=(conn,), daemon=True).start()


threading.Thread(target=accept_forever, daemon=True).start()

bridge = subprocess.Popen(["wine", sys.argv[1], "--port", "0", "--allow-domain", "localhost"],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
port = int(bridge.stdout.readline())
log_lines = []
threading.Thread(target=lambda: log_lines.extend(bridge.stderr), daemon=True).start()

outcomes = collections.Counter()
status_times = []
lock = threading.Lock()
deadline = time.monotonic() + seconds
paths = list(ANSWERS)


def ask(path):
    """One relayed request: 'whole', 'cut' (the caller saw its connection end early) or 'failed'."""
    site = urllib.parse.quote(f"http://localhost:{origin_port}{path}", safe="")
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        conn.request("GET", f"/api/?site={site}")
        response = conn.getresponse()
        if response.status == 500:
            response.read()
            return "failed"
        body = response.read()
        return "whole" if body else "whole-empty"
    except (http.client.IncompleteRead, ConnectionError, http.client.RemoteDisconnected):
        return "cut"
    except OSError as e:
        return "error " + type(e).__name__
    finally:
        conn.close()


def client(n):
    i = n
    while time.monotonic() < deadline:
        path = paths[i % len(paths)]
        i += 1
        outcome = ask(path)
        with lock:
            outcomes[(path, outcome)] += 1


def prober():
    while time.monotonic() < deadline:
        started = time.monotonic()
        try:
            conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            conn.request("GET", "/status")
            ok = conn.getresponse().status == 200
            conn.close()
        except OSError:
            ok = False
        with lock:
            status_times.append((time.monotonic() - started, ok))
        time.sleep(0.2)


threads = [threading.Thread(target=client, args=(n,)) for n in range(12)] + [threading.Thread(target=prober)]
for t in threads:
    t.start()
for t in threads:
    t.join()

alive = bridge.poll() is None
after = None
if alive:
    try:
        conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        conn.request("GET", "/status")
        after = conn.getresponse().status
    except OSError as e:
        after = str(e)
# Wine's connection collector frees pooled connections 30 s after their last use: give it time.
time.sleep(40)
alive_later = bridge.poll() is None
if alive_later:
    bridge.stdin.close()
    try:
        code = bridge.wait(timeout=30)
    except subprocess.TimeoutExpired:
        bridge.kill()
        code = "did not stop"
else:
    code = bridge.returncode

print(f"ran {seconds:.0f} s, 12 clients, origin on port {origin_port}")
whole_cut_wrong = 0
for path in paths:
    row = {o: c for (p, o), c in outcomes.items() if p == path}
    print(f"  {path:22} " + ", ".join(f"{o} {c}" for o, c in sorted(row.items())))
total = sum(outcomes.values())
oks = [t for t, ok in status_times if ok]
print(f"relayed requests: {total}")
print(f"/status: {len(oks)} of {len(status_times)} answered, slowest {max(oks) if oks else 0:.3f} s")
print(f"bridge alive at the end: {alive}; /status then: {after}; alive 40 s later: {alive_later}; exit: {code}")
crashes = [l for l in log_lines if "Crash:" in l or "Unhandled" in l or "page fault" in l]
print(f"crash lines in the log: {len(crashes)}")
for l in crashes[:5]:
    print("  " + l.rstrip())
sys.exit(0 if alive and alive_later and after == 200 and code == 0 and not crashes else 1)
