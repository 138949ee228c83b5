#!/usr/bin/env python3
"""A stand-in for the npm registry on 127.0.0.1, for the build's npm steps.

    npm_registry.py FOLDER

Serves the tarballs FOLDER/<name>-<version>.tgz as the registry does: /<name> answers the
package's document (its versions, with each tarball's address and integrity, and the
"latest" tag on the highest version), /<name>/-/<name>-<version>.tgz the tarball. A package
whose only file is FOLDER/<name>.latest names a latest version and has no tarball: that is how
"npm" is served, whose newer version npm's update notice tells of. Prints the port it listens
on. Stops on SIGTERM.
"""

import base64
import hashlib
import http.server
import json
import os
import re
import sys

FOLDER = sys.argv[1]


def document(name, port):
    versions = {}
    for file in sorted(os.listdir(FOLDER)):
        match = re.fullmatch(re.escape(name) + r"-(\d+\.\d+\.\d+)\.tgz", file)
        if not match:
            continue
        with open(os.path.join(FOLDER, file), "rb") as tarball:
            data = tarball.read()
        version = match.group(1)
        versions[version] = {
            "name": name,
            "version": version,
            "dist": {
                "tarball": f"http://127.0.0.1:{port}/{name}/-/{file}",
                "integrity": "sha512-" + base64.b64encode(hashlib.sha512(data).digest()).decode(),
                "shasum": hashlib.sha1(data).hexdigest(),
            },
        }
    latest_file = os.path.join(FOLDER, name + ".latest")
    if os.path.exists(latest_file):
        with open(latest_file) as latest:
            version = latest.read().strip()
        versions[version] = {"name": name, "version": version,
                             "dist": {"tarball": f"http://127.0.0.1:{port}/{name}/-/{name}-{version}.tgz"}}
    if not versions:
        return None
    latest = max(versions, key=lambda v: tuple(int(part) for part in v.split(".")))
    return {"name": name, "dist-tags": {"latest": latest}, "versions": versions}


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        path = self.path.split("?")[0].lstrip("/").replace("%2f", "/").replace("%2F", "/")
        if "/-/" in path:
            file = os.path.join(FOLDER, os.path.basename(path))
            if not os.path.isfile(file):
                return self.send_error(404)
            with open(file, "rb") as tarball:
                body = tarball.read()
            kind = "application/octet-stream"
        else:
            answer = document(path, self.server.server_address[1])
            if answer is None:
                return self.send_error(404)
            body = json.dumps(answer).encode()
            kind = "application/json"
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
