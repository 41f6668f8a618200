"""Line kit for transfer tests: pty pairs, receivers on pipes or on a
controlling terminal, and a seeded relay that can corrupt, drop, stall and
throttle what crosses the line.

Typical use (our sender on a pty, the peer receiver on pipes):

    sender_end, sender_tty = pty_pair()
    rx = start_on_pipes(["rz", "-b", "-q", "-y"], cwd=tmp)
    relay = Relay(sender_end, sender_end, rx.stdout.fileno(), rx.stdin.fileno(),
                  seed=7, corrupt=1/1000)
    relay.start()
    snd = subprocess.Popen([SEND_DRIVER, "5", path], stdin=sender_tty,
                           stdout=sender_tty, stderr=subprocess.PIPE)
"""
import fcntl
import os
import pathlib
import pty
import random
import select
import shutil
import socket
import subprocess
import tempfile
import termios
import threading
import time
import tty

HERE = os.path.dirname(os.path.abspath(__file__))
BINARY_DIR = os.environ.get("LEAF_BINARY_DIR", os.path.join(HERE, "..", "..", "build"))
SEND_DRIVER = os.path.join(BINARY_DIR, "send_driver")


def pty_pair():
    """A raw pty pair: (master, slave) descriptors."""
    master, slave = pty.openpty()
    for fd in (master, slave):
        tty.setraw(fd)
    return master, slave


def start_on_pipes(cmd, cwd, env=None):
    """Runs cmd with pipes as its standard input and output."""
    return subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env, bufsize=0)


def start_on_ctty(cmd, cwd, env=None):
    """Runs cmd in a new session whose controlling terminal is the slave of a
    fresh pty; returns (process, master fd)."""
    master, slave = pty_pair()
    name = os.ttyname(slave)

    def child_setup():
        os.setsid()
        fd = os.open(name, os.O_RDWR)
        fcntl.ioctl(fd, termios.TIOCSCTTY, 0)
        os.close(fd)

    proc = subprocess.Popen(cmd, cwd=cwd, stdin=slave, stdout=slave, stderr=subprocess.PIPE,
                            preexec_fn=child_setup, env=env, close_fds=True)
    os.close(slave)
    return proc, master


class Relay(threading.Thread):
    """Copies a_in -> b_out (forward: sender to receiver) and b_in -> a_out
    (backward). Faults apply to the forward direction, and to both when
    both_ways is set. All randomness comes from `seed`, so a failing run can
    be repeated.

    corrupt: probability per byte of replacing it with another value
    drop:    probability per byte of losing it
    stalls:  list of (after_forward_bytes, seconds): stop carrying anything
             once that many bytes went forward, for that long
    bps:     carry at most bps/10 bytes a second each way (0: unthrottled)
    hold:    with bps, take up to this many bytes from the sender at once and
             carry them on at the line's rate, as a modem's buffer or a
             telnet path's socket buffers do: the sender's own queue empties
             long before the receiver has the bytes
    capture: keep a copy of everything that went forward in `captured`
    """

    def __init__(self, a_in, a_out, b_in, b_out, seed=1, corrupt=0.0, drop=0.0,
                 stalls=(), bps=0, both_ways=False, cut_after=None, capture=False, hold=0):
        super().__init__(daemon=True)
        self.a_in, self.a_out, self.b_in, self.b_out = a_in, a_out, b_in, b_out
        self.rng = random.Random(seed)
        self.corrupt, self.drop = corrupt, drop
        self.stalls = sorted(stalls)
        self.bps = bps
        self.hold = hold
        self.both_ways = both_ways
        self.cut_after = cut_after
        self.forward_bytes = 0
        self.backward_bytes = 0
        self.corrupted = 0
        self.dropped = 0
        self._halt = threading.Event()
        self.closed_a = self.closed_b = False
        self.captured = bytearray() if capture else None

    def stop(self):
        self._halt.set()
        self.join(timeout=5)

    def _damage(self, data):
        if not (self.corrupt or self.drop):
            return data
        out = bytearray()
        for b in data:
            r = self.rng.random()
            if r < self.drop:
                self.dropped += 1
                continue
            if r < self.drop + self.corrupt:
                self.corrupted += 1
                b = (b + self.rng.randrange(1, 256)) & 0xFF
            out.append(b)
        return bytes(out)

    def _write(self, fd, data):
        view = memoryview(data)
        while view:
            try:
                n = os.write(fd, view)
            except BlockingIOError:
                select.select([], [fd], [], 0.05)
                continue
            except OSError:
                return False
            view = view[n:]
        return True

    def run(self):
        if self.hold and self.bps:
            return self._run_held()
        chunk = 65536
        budget_time = time.monotonic()
        while not self._halt.is_set():
            fds = []
            if not self.closed_a:
                fds.append(self.a_in)
            if not self.closed_b:
                fds.append(self.b_in)
            if not fds:
                return
            if self.stalls and self.forward_bytes >= self.stalls[0][0]:
                _, secs = self.stalls.pop(0)
                self._halt.wait(secs)
                continue
            r, _, _ = select.select(fds, [], [], 0.05)
            for fd in r:
                n = chunk
                if self.bps:
                    n = max(1, min(chunk, self.bps // 10 // 50))
                try:
                    data = os.read(fd, n)
                except OSError:
                    data = b""
                if fd == self.a_in:
                    if not data:
                        self.closed_a = True
                        continue
                    if self.cut_after is not None and self.forward_bytes + len(data) > self.cut_after:
                        self.closed_a = self.closed_b = True
                        return
                    self.forward_bytes += len(data)
                    if self.captured is not None:
                        self.captured += data
                    self._write(self.b_out, self._damage(data))
                else:
                    if not data:
                        self.closed_b = True
                        continue
                    self.backward_bytes += len(data)
                    self._write(self.a_out, self._damage(data) if self.both_ways else data)
                if self.bps:
                    # Pace to the line rate: each byte is 10 bits on the wire.
                    budget_time = max(budget_time, time.monotonic()) + len(data) * 10.0 / self.bps
                    delay = budget_time - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)


    def _run_held(self):
        """The forward direction through a buffer of `hold` bytes drained at
        the line's rate; the backward direction as it comes."""
        pending = bytearray()
        line_free = time.monotonic()
        while not self._halt.is_set():
            fds = []
            if not self.closed_a and len(pending) < self.hold:
                fds.append(self.a_in)
            if not self.closed_b:
                fds.append(self.b_in)
            if not fds and not pending:
                return
            r, _, _ = select.select(fds, [], [], 0.005 if pending else 0.05)
            for fd in r:
                want = self.hold - len(pending) if fd == self.a_in else 65536
                try:
                    data = os.read(fd, max(1, want))
                except OSError:
                    data = b""
                if fd == self.a_in:
                    if not data:
                        self.closed_a = True
                        continue
                    self.forward_bytes += len(data)
                    if self.captured is not None:
                        self.captured += data
                    pending += self._damage(data)
                else:
                    if not data:
                        self.closed_b = True
                        continue
                    self.backward_bytes += len(data)
                    self._write(self.a_out, data)
            now = time.monotonic()
            if not pending:
                line_free = now
                continue
            # The line runs on while it has bytes; idle time earns nothing.
            line_free = max(line_free, now - 0.02)
            n = min(len(pending), int((now - line_free) * self.bps / 10))
            if n > 0:
                if not self._write(self.b_out, bytes(pending[:n])):
                    return
                del pending[:n]
                line_free += n * 10.0 / self.bps


class Caller:
    """The caller's end of a socket to the door: what arrives is read in
    order, each awaited needle and what precedes it used up."""

    def __init__(self, sock):
        self.sock = sock
        self.seen = b""

    def _receive(self, end, awaited):
        """Takes what the line brings before end, failing at end."""
        assert time.monotonic() < end, (awaited, self.seen[-400:])
        self.sock.settimeout(max(0.01, end - time.monotonic()))
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return
        assert data, ("line closed", awaited, self.seen[-400:])
        self.seen += data

    def until(self, needle, timeout=20):
        end = time.monotonic() + timeout
        while needle not in self.seen:
            self._receive(end, needle)
        head, _, self.seen = self.seen.partition(needle)
        return head

    def until_any(self, needles, timeout=20):
        """Waits for the first of needles to arrive; returns it."""
        end = time.monotonic() + timeout
        while True:
            found = [(self.seen.find(n), n) for n in needles if n in self.seen]
            if found:
                needle = min(found)[1]
                self.until(needle)
                return needle
            self._receive(end, needles)

    def type(self, keys):
        self.sock.sendall(keys)


class SendResult:
    """What one run of send_driver (or another sender) came to; the runners
    of each protocol add their receiver's own findings."""

    def __init__(self):
        self.line = ""          # the sender's result line
        self.stats = ""         # bytes=... blockerrors=... line
        self.returncode = None
        self.seconds = 0.0
        self.received = None    # bytes of the received file, None if absent
        self.received_mtime = None
        self.relay = None

    @property
    def complete(self):
        return self.line == "Upload complete"

    def stat(self, key):
        for part in self.stats.split():
            k, _, v = part.partition("=")
            if k == key:
                return int(v) if v.lstrip("-").isdigit() else v
        return None


def scratch_dirs(prefix):
    """For a pytest fixture: yields (src, dst) in a fresh short-named
    directory under /tmp and removes it afterwards."""
    top = tempfile.mkdtemp(prefix=prefix)
    src = os.path.join(top, "src")
    dst = os.path.join(top, "dst")
    os.mkdir(src)
    os.mkdir(dst)
    yield pathlib.Path(src), pathlib.Path(dst)
    shutil.rmtree(top, ignore_errors=True)


def wait_for_file(path, size, timeout):
    """Waits until path exists with at least `size` bytes."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        try:
            if os.path.getsize(path) >= size:
                return True
        except OSError:
            pass
        time.sleep(0.05)
    return False


def kill(proc):
    if proc and proc.poll() is None:
        proc.kill()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
