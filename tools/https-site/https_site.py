#!/usr/bin/env python3
"""A local HTTPS static site for development and tests.

Serves the files of a folder under /wall/data/ (and nothing else) over TLS with
the given certificate and key, on 127.0.0.1. The first line written to standard
output is the port, also written to --port-file when given.

Usage: https_site.py --root FOLDER --cert server.pem --key server.key [--port N]
"""

import argparse
import http.server
import os
import ssl
import sys
import urllib.parse

DATA_PREFIX = "/wall/data/"


class DataSiteHandler(http.server.SimpleHTTPRequestHandler):
    """Files of the root folder under /wall/data/; no listings, no other paths."""

    protocol_version = "HTTP/1.1"  # keeps connections open, as a real site does
    quiet = True

    def translate_path(self, path):
        path = urllib.parse.unquote(urllib.parse.urlsplit(path).path)
        if not path.startswith(DATA_PREFIX):
            return ""
        relative = path[len(DATA_PREFIX):]
        parts = [p for p in relative.split("/") if p not in ("", ".", "..")]
        return os.path.join(self.directory, *parts)

    def list_directory(self, path):
        self.send_error(404)
        return None

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)


class HttpsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, handler, cert, key):
        super().__init__(("127.0.0.1", port), handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        # The handshake runs in the request's own thread, so a slow client
        # never holds up the others.
        self.socket = context.wrap_socket(
            self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        pass  # clients that hang up early are normal in tests


def announce_port(port, port_file=None):
    print(port, flush=True)
    if port_file:
        with open(port_file, "w") as f:
            f.write(f"{port}\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder served under /wall/data/")
    parser.add_argument("--cert", required=True, help="server certificate (PEM)")
    parser.add_argument("--key", required=True, help="server key (PEM)")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--port-file", help="also write the port here")
    parser.add_argument("--verbose", action="store_true", help="log each request")
    args = parser.parse_args(argv)

    root = os.path.abspath(args.root)

    class Handler(DataSiteHandler):
        quiet = not args.verbose

        def __init__(self, *a, **kw):
            super().__init__(*a, directory=root, **kw)

    server = HttpsServer(args.port, Handler, args.cert, args.key)
    announce_port(server.server_address[1], args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
