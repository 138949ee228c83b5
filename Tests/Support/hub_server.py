#!/usr/bin/env python3
"""A stand-in for the model hub on 127.0.0.1, for download tests.

    hub_server.py FOLDER LOG

Serves FOLDER/<repository>/<file> at /<mode>/<repository>/resolve/main/<file> the way the hub
does: a redirect that carries X-Linked-Size, X-Linked-Etag and ETag (the file's SHA-256), then
the file itself from storage, whose own ETag is an MD5, honouring "Range: bytes=N-". Without
the redirect the hub's ETag of a small file is its git blob id. The mode decides how it
misbehaves:

    ok            as the hub
    truncate      promises the whole file, sends half of it, and hangs up
    badsha        reports a SHA-256 that is not the file's
    slow          sends the file in small pieces with pauses
    plain         no redirect and no X-Linked headers, only Content-Length
    lying         promises three times the file in Content-Length, sends it twice, hangs up
    endless       sends the file over and over without Content-Length until the client hangs
                  up (at most 256 MiB), then logs "endless sent <bytes>"
    trickle       sends the file 16 bytes at a time, ten times a second
    whole206      no redirect and no X-Linked headers; answers every request 206 with the
                  whole file and no Content-Range
    unknowntotal  no redirect and no X-Linked headers; honours the range, but its
                  Content-Range gives the total as "*"
    endlessplain  endless, with no size anywhere: no redirect, no X-Linked headers, no
                  Content-Length
    halfplain     no size anywhere; sends half of the file and hangs up, which looks like the
                  end of the body
    chunkcut      no size anywhere; sends half of the file in chunks and hangs up before the
                  last, empty chunk
    badetag       no redirect and no X-Linked headers; an ETag that is a SHA-256, not the file's

Prints the port it listens on, then one line per file request to LOG:
"<mode> <path> <range or ->". Stops on SIGTERM.
"""

import hashlib
import http.server
import os
import sys
import time
import urllib.parse

ROOT = os.path.abspath(sys.argv[1])
LOG = sys.argv[2]
MODES = {"ok", "truncate", "badsha", "slow", "plain", "lying", "endless", "trickle", "whole206", "unknowntotal",
         "endlessplain", "halfplain", "chunkcut", "badetag"}
UNLINKED = {"plain", "whole206", "unknowntotal", "endlessplain", "halfplain", "chunkcut", "badetag"}
UNSIZED = {"endless", "endlessplain", "halfplain", "chunkcut"}
ENDLESS_CAP = 256 * 1024 * 1024


def log(line):
    with open(LOG, "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urllib.parse.unquote(urllib.parse.urlparse(self.path).path).strip("/").split("/")
        if parts[0] == "files" and len(parts) >= 3:
            return self.send_file(parts[1], "/".join(parts[2:]))
        if len(parts) < 5 or parts[0] not in MODES or parts[-3:-1] != ["resolve", "main"]:
            return self.send_error(404)
        mode, repository, name = parts[0], "/".join(parts[1:-3]), parts[-1]
        path = os.path.join(ROOT, repository, name)
        if not os.path.isfile(path) or ".." in parts:
            return self.send_error(404)
        if mode in UNLINKED:
            return self.send_file(mode, os.path.join(repository, name))
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        if mode == "badsha":
            digest = "0" * 64
        self.send_response(302)
        self.send_header("Location", "/files/%s/%s/%s" % (mode, repository, name))
        self.send_header("X-Linked-Size", str(os.path.getsize(path)))
        self.send_header("X-Linked-Etag", '"%s"' % digest)
        self.send_header("ETag", '"%s"' % digest)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def send_file(self, mode, relative):
        path = os.path.join(ROOT, relative)
        if ".." in relative.split("/") or not os.path.isfile(path):
            return self.send_error(404)
        with open(path, "rb") as f:
            data = f.read()
        requested = self.headers.get("Range")
        log("%s %s %s" % (mode, relative, requested or "-"))
        if mode == "chunkcut":
            return self.send_chunks_cut(data)
        start = 0
        if mode == "whole206":
            self.send_response(206)
        elif requested and requested.startswith("bytes=") and requested.endswith("-"):
            start = int(requested[len("bytes="):-1])
            if start >= len(data):
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(data))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(206)
            total = "*" if mode == "unknowntotal" else str(len(data))
            self.send_header("Content-Range", "bytes %d-%d/%s" % (start, len(data) - 1, total))
        else:
            self.send_response(200)
        body = data[start:]
        if mode == "lying":
            self.send_header("Content-Length", str(3 * len(body)))
        elif mode not in UNSIZED:
            self.send_header("Content-Length", str(len(body)))
        if mode == "badetag":
            self.send_header("ETag", '"%s"' % ("0" * 64))
        elif mode in UNLINKED:
            self.send_header("ETag", '"%s"' % hashlib.sha1(data).hexdigest())
        else:
            self.send_header("ETag", '"%s"' % hashlib.md5(data).hexdigest())
        self.end_headers()
        if mode == "lying":
            self.wfile.write(body + body)
            self.wfile.flush()
            self.close_connection = True
            return
        if mode in ("endless", "endlessplain"):
            sent = 0
            try:
                while sent < ENDLESS_CAP:
                    self.wfile.write(body)
                    sent += len(body)
                self.wfile.flush()
            except OSError:
                pass
            finally:
                log("endless sent %d" % sent)
                self.close_connection = True
            return
        if mode == "trickle":
            return self.send_in_pieces(body, 16, 0.1)
        if mode in ("truncate", "halfplain"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if mode == "slow":
            return self.send_in_pieces(body, 4096, 0.02)
        self.wfile.write(body)

    def send_chunks_cut(self, data):
        self.protocol_version = "HTTP/1.1"
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        half = data[: len(data) // 2]
        for i in range(0, len(half), 65536):
            piece = half[i:i + 65536]
            self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
        self.wfile.flush()
        self.close_connection = True

    def send_in_pieces(self, body, size, pause):
        for i in range(0, len(body), size):
            self.wfile.write(body[i:i + size])
            self.wfile.flush()
            time.sleep(pause)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hangs up mid-file (a cancelled download) is expected


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
