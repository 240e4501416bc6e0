#!/usr/bin/env python3
"""An RFC 3161 time-stamping server on 127.0.0.1 for the package test, since no public one can
be reached offline: each POSTed query is answered by `openssl ts -reply` with the given TSA
configuration (its certificate and key). Prints the port it listens on, then serves until
killed.
Usage: time_stamp_server.py TSA_CONFIG"""
import http.server
import os
import subprocess
import sys
import tempfile

config = sys.argv[1]


class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "query.tsq"), "wb") as f:
                f.write(query)
            run = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile",
                                  os.path.join(tmp, "query.tsq"), "-out", os.path.join(tmp, "reply.tsr")],
                                 capture_output=True, text=True)
            reply = open(os.path.join(tmp, "reply.tsr"), "rb").read() if run.returncode == 0 else b""
        if not reply:
            sys.stderr.write(run.stderr)
        self.send_response(200 if reply else 500)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamps)
print(server.server_address[1], flush=True)
server.serve_forever()
