#!/usr/bin/env python3
"""The HTTPS site the data service tests talk to.

Besides the files of --root under /wall/data/ it answers, by path prefix:
  /status/<code>/...      that status with a short body
  /html/...               200 with an HTML page
  /slow/<ms>/...          waits, then the file under /wall/data/
  /trickle/<ms>/...       a declared JSON body sent one byte every <ms>
  /declare/<n>/...        declares Content-Length n and sends nothing
  /cut/...                declares a body and hangs up half way
  /sized/<n>/...          a JSON body of exactly n bytes with its length
  /chunked/<n>/...        n bytes of a JSON array, chunked, no length
  /redirect/<k>/...       k redirects in a row, then the file under /wall/data/
  /redirect-http/...      a redirect to plain HTTP
  /varied/<count>/...     a body unique to each request, whose last bytes
                          wait until <count> such requests have come
  /echo/...               the request's headers and client port as JSON
A plain HTTP proxy that tunnels CONNECT requests for any host to this site
runs next to it. The first line of output is "<site port> <proxy port>".
"""

import argparse
import itertools
import json
import os
import select
import socket
import socketserver
import sys
import threading
import time
import http.server

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tools", "https-site"))
import https_site  # noqa: E402

MIB = 1024 * 1024
request_numbers = itertools.count(1)
barriers = {}


class ScenarioHandler(https_site.DataSiteHandler):

    def do_GET(self):
        parts = self.path.lstrip("/").split("/")
        route = getattr(self, "route_" + parts[0].replace("-", "_"), None)
        if route is None:
            return super().do_GET()
        try:
            route(parts[1:])
        except (BrokenPipeError, ConnectionResetError, OSError):
            self.close_connection = True  # the client stopped reading

    # -- helpers --

    def send_body(self, status, body, content_type="application/json", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def serve_data_file(self, rest):
        self.path = https_site.DATA_PREFIX + "/".join(rest)
        super().do_GET()

    # -- routes --

    def route_status(self, args):
        self.send_body(int(args[0]), b'{"error": "scripted status"}')

    def route_html(self, args):
        self.send_body(200, b"<!DOCTYPE html>\n<html><body>Not here</body></html>\n",
                       "text/html")

    def route_slow(self, args):
        time.sleep(int(args[0]) / 1000)
        self.serve_data_file(args[1:])

    def route_trickle(self, args):
        body = b'{"slowly": "' + b"x" * 200 + b'"}'
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        for i in range(len(body)):
            self.wfile.write(body[i:i + 1])
            self.wfile.flush()
            time.sleep(int(args[0]) / 1000)

    def route_declare(self, args):
        self.send_response(200)
        self.send_header("Content-Length", args[0])
        self.end_headers()
        self.wfile.flush()
        time.sleep(30)  # the body never comes
        self.close_connection = True

    def route_cut(self, args):
        self.send_response(200)
        self.send_header("Content-Length", "1000")
        self.end_headers()
        self.wfile.write(b'{"cut": "' + b"x" * 400)
        self.wfile.flush()
        self.close_connection = True

    def route_sized(self, args):
        size = int(args[0])
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        self.write_array(size, lambda data: self.wfile.write(data))

    def route_chunked(self, args):
        self.send_response(200)
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

        def chunk(data):
            self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")

        self.write_array(int(args[0]), chunk)
        self.wfile.write(b"0\r\n\r\n")

    @staticmethod
    def write_array(size, write):
        """An empty JSON array padded with spaces to `size` bytes."""
        write(b"[")
        left = size - 2
        spaces = b" " * MIB
        while left > 0:
            write(spaces[:min(left, MIB)])
            left -= min(left, MIB)
        write(b"]")

    def route_redirect(self, args):
        hops = int(args[0])
        if hops == 0:
            return self.serve_data_file(args[1:])
        target = "/redirect/%d/%s" % (hops - 1, "/".join(args[1:]))
        self.send_body(302, b"moved", "text/plain", [("Location", target)])

    def route_redirect_http(self, args):
        target = "http://localhost:%d%s%s" % (
            self.server.server_address[1], https_site.DATA_PREFIX, "/".join(args))
        self.send_body(302, b"moved", "text/plain", [("Location", target)])

    def route_varied(self, args):
        # Each of <count> requests gets all but the last byte of its body,
        # then they wait for each other and the last bytes go out together:
        # the clients finish, and write their caches, at the same moment.
        number = next(request_numbers)
        barrier = barriers.setdefault(int(args[0]), threading.Barrier(int(args[0])))
        # Bodies differ in content and length, so a cache file mixed from two
        # of them cannot pass for either.
        count = 200000 + 7919 * number
        body = b'{"n": %d, "fill": [' % number + b"%d, " % number * (count - 1) + b"%d]}" % number
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body[:-1])
        self.wfile.flush()
        try:
            barrier.wait(timeout=20)
        except threading.BrokenBarrierError:
            pass
        self.wfile.write(body[-1:])

    def route_echo(self, args):
        info = {
            "user_agent": self.headers.get("User-Agent"),
            "accept": self.headers.get("Accept"),
            "accept_encoding": self.headers.get("Accept-Encoding"),
            "connection": self.headers.get("Connection"),
            "version": self.request_version,
            "client_port": self.client_address[1],
            "header_names": sorted(self.headers.keys()),
        }
        self.send_body(200, json.dumps(info).encode())


class TunnelProxyHandler(http.server.BaseHTTPRequestHandler):
    """CONNECT host:port is tunnelled to the site, whatever the host."""

    site_port = 0

    def do_CONNECT(self):
        upstream = socket.create_connection(("127.0.0.1", self.site_port))
        self.send_response(200, "Connection established")
        self.end_headers()
        self.wfile.flush()
        sockets = [self.connection, upstream]
        try:
            while True:
                readable, _, _ = select.select(sockets, [], [], 60)
                if not readable:
                    break
                for s in readable:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is self.connection else self.connection).sendall(data)
        finally:
            upstream.close()
            self.close_connection = True

    def log_message(self, format, *args):
        pass


class ProxyServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--exit-with-stdin", action="store_true",
                        help="end when standard input closes (the test process is gone)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    class Handler(ScenarioHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, directory=root, **kw)

    site = https_site.HttpsServer(0, Handler, args.cert, args.key)
    TunnelProxyHandler.site_port = site.server_address[1]
    proxy = ProxyServer(("127.0.0.1", 0), TunnelProxyHandler)
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    if args.exit_with_stdin:
        def watch_stdin():
            sys.stdin.buffer.read()
            os._exit(0)
        threading.Thread(target=watch_stdin, daemon=True).start()
    print(site.server_address[1], proxy.server_address[1], flush=True)
    site.serve_forever()


if __name__ == "__main__":
    main()
