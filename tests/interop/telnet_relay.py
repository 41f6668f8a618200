"""A telnet client in the middle: the door's end of a TCP loopback
connection on one side, a receiver's pipes on the other. It does to the
stream what a terminal program's telnet layer does: asks for binary mode,
takes the server's IAC commands out, turns IAC IAC back into one 0xFF, and
doubles every 0xFF that the receiver sends.

    server_sock, client_sock = tcp_pair()
    rx = linekit.start_on_pipes(["rz", "-b", "-q", "-y"], cwd=tmp)
    relay = TelnetRelay(client_sock, rx.stdout.fileno(), rx.stdin.fileno())
    relay.start()
    snd = subprocess.Popen([SEND_DRIVER, "5", path, "--telnet"], stdin=server_sock, stdout=server_sock, ...)
"""
import os
import select
import socket
import threading

IAC, DONT, DO, WONT, WILL, SB, SE = 255, 254, 253, 252, 251, 250, 240
BINARY = 0


def tcp_pair():
    """Two ends of one TCP connection over loopback: (server, client)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.create_connection(listener.getsockname())
    server, _ = listener.accept()
    listener.close()
    for s in (server, client):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return server, client


class TelnetDecoder:
    """The client's receive side; keeps its state across reads."""

    def __init__(self):
        self.state = "data"
        self.commands = 0

    def decode(self, data):
        out = bytearray()
        i, n = 0, len(data)
        while i < n:
            if self.state == "data":
                # Plain data runs up to the next IAC: taken whole.
                j = data.find(b"\xff", i)
                if j < 0:
                    out += data[i:]
                    break
                out += data[i:j]
                i = j
            b = data[i]
            i += 1
            st = self.state
            if st == "data":
                if b == IAC:
                    self.state = "iac"
                else:
                    out.append(b)
            elif st == "iac":
                if b == IAC:
                    out.append(IAC)
                    self.state = "data"
                elif b in (WILL, WONT, DO, DONT):
                    self.state = "option"
                elif b == SB:
                    self.state = "sub"
                else:
                    self.commands += 1
                    self.state = "data"
            elif st == "option":
                self.commands += 1
                self.state = "data"
            elif st == "sub":
                if b == IAC:
                    self.state = "subiac"
            elif st == "subiac":
                self.state = "data" if b == SE else "sub"
        return bytes(out)


def telnet_encode(data):
    return data.replace(b"\xff", b"\xff\xff")


class TelnetRelay(threading.Thread):
    def __init__(self, sock, rx_out, rx_in):
        super().__init__(daemon=True)
        self.sock, self.rx_out, self.rx_in = sock, rx_out, rx_in
        self.decoder = TelnetDecoder()
        self.forward_bytes = 0
        self._halt = threading.Event()

    def stop(self):
        self._halt.set()
        self.join(timeout=5)

    def run(self):
        try:
            # A terminal program asks for an eight-bit clean line first.
            self.sock.sendall(bytes([IAC, DO, BINARY, IAC, WILL, BINARY]))
        except OSError:
            return
        sock_open = rx_open = True
        sfd = self.sock.fileno()
        while not self._halt.is_set() and (sock_open or rx_open):
            fds = ([sfd] if sock_open else []) + ([self.rx_out] if rx_open else [])
            r, _, _ = select.select(fds, [], [], 0.05)
            for fd in r:
                if fd == sfd:
                    try:
                        data = self.sock.recv(65536)
                    except OSError:
                        data = b""
                    if not data:
                        sock_open = False
                        continue
                    self.forward_bytes += len(data)
                    plain = self.decoder.decode(data)
                    try:
                        _write_all(self.rx_in, plain)
                    except OSError:
                        rx_open = False
                else:
                    try:
                        data = os.read(self.rx_out, 65536)
                    except OSError:
                        data = b""
                    if not data:
                        rx_open = False
                        continue
                    try:
                        self.sock.sendall(telnet_encode(data))
                    except OSError:
                        sock_open = False


def _write_all(fd, data):
    view = memoryview(data)
    while view:
        n = os.write(fd, view)
        view = view[n:]
