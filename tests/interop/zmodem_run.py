"""Runs one ZMODEM transfer from our sender (send_driver, menu key 5) to
lrzsz's rz and reports what happened. Shared by the ZMODEM interop tests
and the benchmark.

The sender sits on a pty (or, with telnet, on a TCP loopback socket); rz
gets pipes, since on a pty it would lose its own last bytes when it flushes.
"""
import os
import shutil
import subprocess
import threading
import time

import linekit
import telnet_relay

RZ = shutil.which("rz")


class Result(linekit.SendResult):
    def __init__(self):
        super().__init__()
        self.rz_returncode = None


def run(src, dst_dir, rz_opts=(), sender=None, driver_opts=(), telnet=False, tcp=False, timeout=60,
        during=None, rz_wait=0.5, **relay_faults):
    """Sends src into dst_dir. `sender` replaces our driver with another
    command (the benchmark runs sz this way); relay_faults go to
    linekit.Relay (corrupt, drop, stalls, bps, seed). `during` = (seconds,
    fn): fn(rz process) runs that long after the sender started. rz gets
    `rz_wait` seconds to end by itself after the sender has ended. With
    telnet the sender's line is a TCP socket to a telnet client; with tcp a
    plain TCP socket (the seeded relay at the far end)."""
    res = Result()
    name = os.path.basename(src)
    rx = linekit.start_on_pipes([RZ, "-b", "-q", "-y", *rz_opts], cwd=dst_dir)
    master = slave = server = client = None
    try:
        if telnet:
            server, client = telnet_relay.tcp_pair()
            relay = telnet_relay.TelnetRelay(client, rx.stdout.fileno(), rx.stdin.fileno())
            std = server.fileno()
        elif tcp:
            server, client = telnet_relay.tcp_pair()
            relay = linekit.Relay(client.fileno(), client.fileno(), rx.stdout.fileno(), rx.stdin.fileno(),
                                  **relay_faults)
            std = server.fileno()
        else:
            master, slave = linekit.pty_pair()
            relay = linekit.Relay(master, master, rx.stdout.fileno(), rx.stdin.fileno(), **relay_faults)
            std = slave
        res.relay = relay
        relay.start()
        cmd = sender + [src] if sender else [linekit.SEND_DRIVER, "5", src, *driver_opts]
        if telnet and not sender:
            cmd.append("--telnet")
        t0 = time.monotonic()
        snd = subprocess.Popen(cmd, stdin=std, stdout=std, stderr=subprocess.PIPE)
        if during:
            timer = threading.Timer(during[0], during[1], args=(rx,))
            timer.daemon = True
            timer.start()
        if server is not None:
            server.close()
        try:
            _, err = snd.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            linekit.kill(snd)
            err = snd.stderr.read() if snd.stderr else b""
        res.seconds = time.monotonic() - t0
        res.returncode = snd.returncode
        lines = err.decode("latin-1").splitlines()
        for ln in lines:
            if ln.startswith("Upload "):
                res.line = ln
            elif ln.startswith("bytes="):
                res.stats = ln
        path = os.path.join(dst_dir, name)
        if sender:
            # Another sender prints no result line; its file is done when rz
            # has all of it.
            linekit.wait_for_file(path, os.path.getsize(src), 5)
        try:
            with open(path, "rb") as f:
                res.received = f.read()
            res.received_mtime = int(os.stat(path).st_mtime)
        except OSError:
            pass
    finally:
        # rz may wait a long time for a last "OO"; the outcome is known.
        try:
            rx.wait(timeout=rz_wait)
        except subprocess.TimeoutExpired:
            linekit.kill(rx)
        res.rz_returncode = rx.returncode
        if res.relay is not None:
            res.relay.stop()
        for fd in (master, slave):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        if client is not None:
            client.close()
        for f in (rx.stdin, rx.stdout, rx.stderr):
            try:
                f.close()
            except OSError:
                pass
    return res
