"""Loopback peers for the network package tests.

    net_peers.py MODE ARGS...

Every peer listens on 127.0.0.1 on a port the system picks, prints that port
on its first output line, serves, and ends by itself after at most 60 s, so
a test that dies leaves nothing running for long. Modes:

    send HEX [hold]     accept one client, send the bytes, close (hold: keep
                        the connection open, silent, instead)
    reset HEX           accept one client, send the bytes, then reset
    long N              accept one client, send N bytes "x" and LF, close
    early HEX           one HTTP client: read its head, send the bytes, close
    bulk N              to each client: N bytes, then close (benchmarks)
    lines N             to each client: N short lines, then close (benchmarks)
    silent              accept clients and never answer
    full                a listener whose queue is full: connections hang
    udpecho             answer each datagram with "re:" + the datagram
    http [HTTPS_PORT_FILE]     the HTTP test server (see Handler)
    https CERT KEY HTTP_PORT   the same handler over TLS
    ftpfake LOG         a scripted FTP server that records every command
    pyftpd HOME         pyftpdlib serving HOME to alice / secret
    inetd CMD ARGS...   run CMD for each client, the connection as its
                        standard input and output (sshd -i)
"""

import http.server
import os
import socket
import socketserver
import ssl
import sys
import threading
import time

LIFETIME = int(os.environ.get("NET_PEERS_LIFETIME", "60"))
threading.Timer(LIFETIME, lambda: os._exit(0)).start()


def listener(backlog=16):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(backlog)
    return s


def announce(port):
    print(port, flush=True)


def mode_send(payload_hex, hold=None):
    s = listener()
    announce(s.getsockname()[1])
    c, _ = s.accept()
    c.sendall(bytes.fromhex(payload_hex))
    if hold:
        time.sleep(LIFETIME)
    c.close()
    time.sleep(1)


def mode_reset(payload_hex):
    import struct
    s = listener()
    announce(s.getsockname()[1])
    c, _ = s.accept()
    c.sendall(bytes.fromhex(payload_hex))
    time.sleep(0.3)
    c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    c.close()
    time.sleep(1)


def mode_early(answer_hex):
    """One HTTP client: read its request head, answer (when given a
    non-empty answer) without reading the body, and close; the unread body
    makes the close a reset."""
    s = listener()
    announce(s.getsockname()[1])
    c, _ = s.accept()
    head = b""
    while b"\r\n\r\n" not in head:
        part = c.recv(4096)
        if not part:
            break
        head += part
    c.sendall(bytes.fromhex(answer_hex))
    c.close()
    time.sleep(1)


def mode_long(n):
    s = listener()
    announce(s.getsockname()[1])
    c, _ = s.accept()
    c.sendall(b"x" * int(n) + b"\n")
    c.close()
    time.sleep(1)


def serve_each(make):
    s = listener()
    announce(s.getsockname()[1])
    while True:
        c, _ = s.accept()
        threading.Thread(target=lambda c=c: (c.sendall(make()), c.close()), daemon=True).start()


def mode_bulk(n):
    data = b"x" * int(n)
    serve_each(lambda: data)


def mode_lines(n):
    data = b"".join(b"ligne %d\n" % i for i in range(int(n)))
    serve_each(lambda: data)


def mode_silent():
    s = listener()
    announce(s.getsockname()[1])
    held = []
    while True:
        c, _ = s.accept()
        held.append(c)


def mode_full():
    s = listener(0)
    port = s.getsockname()[1]
    # Fill the accept queue until a connection no longer completes: from
    # then on every new attempt waits for an answer that never comes.
    held = []
    while True:
        c = socket.socket()
        c.settimeout(0.3)
        try:
            c.connect(("127.0.0.1", port))
            held.append(c)
        except (socket.timeout, OSError):
            break
    announce(port)
    time.sleep(LIFETIME)


def mode_udpecho():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    announce(s.getsockname()[1])
    while True:
        data, addr = s.recvfrom(65535)
        s.sendto(b"re:" + data, addr)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    other_port = 0  # the plain HTTP server, for redirects from https

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def echo(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n) if n else b""
        head = self.requestline + "\n" + "".join(f"{k}: {v}\n" for k, v in self.headers.items())
        self.reply(200, head.encode() + b"\n" + body, [("Content-Type", "text/plain")])

    def route(self):
        p = self.path
        port = self.server.server_address[1]
        if p.startswith("/echo"):
            return self.echo()
        if p.startswith("/redir/"):
            n = int(p.split("/")[2])
            if n == 0:
                return self.reply(200, b"fin")
            return self.reply(302, b"vers la suite", [("Location", f"/redir/{n - 1}")])
        if p.startswith("/r30"):
            code = int(p[2:5])
            return self.reply(code, b"", [("Location", "/echo")])
        if p == "/sansloc":
            return self.reply(302)
        if p == "/relatif":
            return self.reply(301, b"", [("Location", "echo?rel=1")])
        if p == "/verslocalhost":
            return self.reply(302, b"", [("Location", f"http://localhost:{port}/echo")])
        if p == "/vershttp":
            return self.reply(302, b"", [("Location", f"http://127.0.0.1:{Handler.other_port}/echo")])
        if p.startswith("/versport/"):
            return self.reply(302, b"", [("Location", f"http://127.0.0.1:{p.split('/')[2]}/echo")])
        if p == "/memehote":
            return self.reply(302, b"", [("Location", "/echo")])
        if p == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for part in (b"bon", b"jour", b" le monde"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
            return
        if p == "/ferme":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"jusqu'a la fermeture")
            self.close_connection = True
            return
        if p == "/absent":
            return self.reply(404, b"page absente")
        if p == "/cookies":
            return self.reply(200, b"ok", [("Set-Cookie", "a=1"), ("Set-Cookie", "b=2"), ("X-Mixte", "v")])
        if p == "/tronque":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"dix octets")
            self.close_connection = True
            return
        if p == "/silence":
            time.sleep(30)
            return
        if p.startswith("/goutte/"):
            # The whole response, head included, one byte at a time.
            pause = int(p.split("/")[2]) / 1000
            self.close_connection = True
            try:
                for b in b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\ngoutte":
                    time.sleep(pause)
                    self.wfile.write(bytes([b]))
            except OSError:  # the client gave up
                pass
            return
        if p.startswith("/lent/"):
            # A chain of redirects, each answered after a pause.
            n = int(p.split("/")[2])
            time.sleep(0.5)
            if n == 0:
                return self.reply(200, b"fin")
            return self.reply(302, b"", [("Location", f"/lent/{n - 1}")])
        if p.startswith("/gros/"):
            n = int(p.split("/")[2])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            block = b"x" * 65536
            while n > 0:
                k = min(n, len(block))
                self.wfile.write(block[:k])
                n -= k
            return
        return self.reply(404, b"?")

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = do_OPTIONS = route


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def mode_http():
    srv = Server(("127.0.0.1", 0), Handler)
    announce(srv.server_address[1])
    srv.serve_forever()


def mode_https(cert, key, http_port):
    Handler.other_port = int(http_port)
    srv = Server(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
    announce(srv.server_address[1])
    srv.serve_forever()


def mode_flood(kind):
    """One HTTP connection answered by a head, then by bytes without end of
    the given kind, until the client hangs up."""
    head = {
        "entetes": (b"HTTP/1.1 200 OK\r\n", b"x-a: b\r\n" * 64),
        "pli": (b"HTTP/1.1 200 OK\r\nx-a: b\r\n", b" pli\r\n" * 64),
        "interim": (b"", b"HTTP/1.1 100 Continue\r\n\r\n" * 16),
        "blocs": (b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", b"400\r\n" + b"x" * 1024 + b"\r\n"),
        "longueur": (b"HTTP/1.1 200 OK\r\nContent-Length: 10000000000\r\n\r\n", b"x" * 65536),
        "fermeture": (b"HTTP/1.1 200 OK\r\n\r\n", b"x" * 65536),
    }[kind]
    s = listener()
    announce(s.getsockname()[1])
    c, _ = s.accept()
    try:
        c.sendall(head[0])
        while True:
            c.sendall(head[1])
    except OSError:
        pass
    c.close()
    time.sleep(1)


def mode_ftpflood(kind):
    """One FTP session that never ends what it sends: a multi-line greeting
    without its last line ("reponse"), or a name listing without end
    ("liste")."""
    s = listener()
    announce(s.getsockname()[1])
    c, _ = s.accept()
    f = c.makefile("rb")
    try:
        if kind == "reponse":
            c.sendall(b"220-bienvenue\r\n")
            while True:
                c.sendall(b"220-encore une ligne\r\n" * 64)
        c.sendall(b"220 pret\r\n")
        while True:
            line = f.readline()
            if not line:
                break
            verb = line.decode().strip().split(" ")[0].upper()
            if verb == "USER":
                c.sendall(b"230 entre\r\n")
            elif verb == "PASV":
                data = listener()
                p = data.getsockname()[1]
                c.sendall(f"227 Entering Passive Mode (127,0,0,1,{p // 256},{p % 256})\r\n".encode())
            elif verb == "NLST":
                c.sendall(b"150 ouverture\r\n")
                d, _ = data.accept()
                try:
                    while True:
                        d.sendall(b"un-nom-de-fichier\r\n" * 1024)
                except OSError:
                    pass
                d.close()
            else:
                c.sendall(b"200 ok\r\n")
    except OSError:
        pass
    c.close()
    time.sleep(1)


def mode_ftpfake(log_path):
    """One session: multi-line greeting, 331 then 230, a PASV answer naming
    a foreign address, 350/250 for renames, 500 on QUIT. Every command line
    received is appended to the log, raw (repr)."""
    s = listener()
    announce(s.getsockname()[1])
    c, _ = s.accept()
    f = c.makefile("rb")
    log = open(log_path, "a", buffering=1)

    def send(text):
        c.sendall(text.encode())

    send("220-Bienvenue\r\n230 pas la fin\r\n220-encore\r\n220 prêt\r\n")
    data = None
    while True:
        line = f.readline()
        if not line:
            break
        log.write(repr(line) + "\n")
        cmd = line.decode("utf-8", "replace").strip()
        verb = cmd.split(" ")[0].upper()
        if verb == "USER":
            send("230 entré sans mot de passe\r\n" if cmd == "USER direct" else "331 mot de passe ?\r\n")
        elif verb == "PASS":
            if cmd == "PASS mauvais":
                send("530 Login incorrect.\r\n")
            else:
                send("230 entré\r\n")
        elif verb == "TYPE":
            send("200 binaire\r\n")
        elif verb == "PASV":
            data = listener()
            p = data.getsockname()[1]
            send(f"227 Entering Passive Mode (10,0,0,5,{p // 256},{p % 256})\r\n")
        elif verb == "RETR" and cmd.endswith("coupe"):
            # The transfer breaks off: part of the file, then the report
            # that it was aborted.
            send("150 ouverture\r\n")
            d, _ = data.accept()
            d.sendall(b"debut seulement")
            d.close()
            send("451 transfert interrompu\r\n")
        elif verb in ("RETR", "NLST", "LIST"):
            send("150 ouverture\r\n")
            d, _ = data.accept()
            d.sendall(b"un\r\n\r\n  \r\ndeux\ntrois\r" if verb != "RETR" else b"contenu\x00binaire")
            d.close()
            send("226 fini\r\n")
        elif verb == "STOR" and cmd.endswith("coupe"):
            # The upload is cut short: the data connection is reset
            # unread, and the report says why.
            import struct
            send("150 ouverture\r\n")
            d, _ = data.accept()
            d.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            d.close()
            send("552 quota dépassé\r\n")
        elif verb == "STOR":
            send("150 ouverture\r\n")
            d, _ = data.accept()
            got = b""
            while True:
                b = d.recv(65536)
                if not b:
                    break
                got += b
            d.close()
            log.write("DATA " + repr(got) + "\n")
            send("226 reçu\r\n")
        elif verb == "RNFR":
            if "refuse" in cmd:
                send("550 non\r\n")
            else:
                send("350 suite ?\r\n")
        elif verb == "RNTO":
            send("250 renommé\r\n")
        elif verb == "PWD":
            send('257 "/pub" est le dossier\r\n')
        elif verb == "QUIT":
            send("500 pas compris\r\n")
        else:
            send("250 ok\r\n")
    time.sleep(1)


def mode_pyftpd(home):
    import logging
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(level=logging.ERROR)
    auth = DummyAuthorizer()
    auth.add_user("alice", "secret", home, perm="elradfmwMT")
    FTPHandler.authorizer = auth
    srv = FTPServer(("127.0.0.1", 0), FTPHandler)
    announce(srv.socket.getsockname()[1])
    srv.serve_forever()


def mode_inetd(*cmd):
    """Each client gets CMD of its own on the connection, as inetd runs it:
    a server that cannot be given port 0 (sshd) still listens on a port
    the system picked and this process holds from the start."""
    import subprocess
    s = listener()
    announce(s.getsockname()[1])
    while True:
        c, _ = s.accept()
        subprocess.Popen(cmd, stdin=c, stdout=c, stderr=None, close_fds=True)
        c.close()


if __name__ == "__main__":
    mode = sys.argv[1]
    {
        "send": mode_send,
        "reset": mode_reset,
        "long": mode_long,
        "early": mode_early,
        "bulk": mode_bulk,
        "lines": mode_lines,
        "silent": mode_silent,
        "full": mode_full,
        "udpecho": mode_udpecho,
        "http": mode_http,
        "https": mode_https,
        "ftpfake": mode_ftpfake,
        "flood": mode_flood,
        "ftpflood": mode_ftpflood,
        "pyftpd": mode_pyftpd,
        "inetd": mode_inetd,
    }[mode](*sys.argv[2:])
    os._exit(0)
