"""Runs one Kermit transfer from our sender (send_driver, menu key 6) to
C-Kermit or G-Kermit and reports what happened. Shared by the Kermit
interop tests and the benchmark.

Our sender sits on a pty; between it and the receiver runs linekit's relay
(which can damage, stall or throttle the line). C-Kermit receives in remote
mode on a controlling terminal of its own, with its settings in a command
file; G-Kermit receives on pipes.
"""
import os
import shutil
import subprocess
import tempfile
import time

import linekit

CKERMIT = shutil.which("kermit")
GKERMIT = shutil.which("gkermit")

# What C-Kermit is told before it receives: binary files, overwrite, and
# windows that matter (no streaming).
WINDOWED = ["set file type binary", "set file collision overwrite", "set window 15",
            "set receive packet-length 1024", "set streaming off"]
# C-Kermit's own defaults apart from what a byte-exact test needs.
DEFAULTS = ["set file type binary", "set file collision overwrite"]


class Result(linekit.SendResult):
    def __init__(self):
        super().__init__()
        self.message = ""       # the receiver's error text, when it sent one
        self.window = []        # the status window's rows (--show-window)
        self.received_name = None
        self.receiver_returncode = None


def _receiver(kind, dst_dir, settings, work):
    if kind == "gkermit":
        rx = linekit.start_on_pipes([GKERMIT, "-q", "-i", "-r"], cwd=dst_dir)
        return rx, rx.stdout.fileno(), rx.stdin.fileno(), None
    cmd = os.path.join(work, "receive.ksc")
    with open(cmd, "w") as f:
        f.write("\n".join(list(settings) + ["receive", "exit \\v(status)", ""]))
    rx, master = linekit.start_on_ctty([CKERMIT, cmd, "-Y", "-q"], cwd=dst_dir)
    return rx, master, master, master


def run(src, dst_dir, receiver="ckermit", settings=WINDOWED, sender_settings=None, driver_opts=(), timeout=60,
        receiver_wait=5, gkermit_sender=False, **relay_faults):
    """Sends src into dst_dir (which should hold nothing else).
    `sender_settings` replaces our sender with C-Kermit's, told these
    settings before it sends, and `gkermit_sender` with G-Kermit's on pipes
    (the benchmark compares them this way); relay_faults go to
    linekit.Relay (corrupt, drop, stalls, bps, seed)."""
    res = Result()
    work = tempfile.mkdtemp(prefix="kw")
    rx, rx_in, rx_out, rx_master = _receiver(receiver, dst_dir, settings, work)
    master = slave = None
    try:
        t0 = time.monotonic()
        snd_in = snd_out = None
        if gkermit_sender:
            snd = linekit.start_on_pipes([GKERMIT, "-q", "-i", "-s", src], cwd=work)
            snd_in, snd_out = snd.stdout.fileno(), snd.stdin.fileno()
        elif sender_settings is not None:
            cmd = os.path.join(work, "send.ksc")
            with open(cmd, "w") as f:
                f.write("\n".join(list(sender_settings) + ["send " + src, "exit \\v(status)", ""]))
            snd, master = linekit.start_on_ctty([CKERMIT, cmd, "-Y", "-q"], cwd=work)
        else:
            master, slave = linekit.pty_pair()
            snd = subprocess.Popen([linekit.SEND_DRIVER, "6", src, *driver_opts], stdin=slave, stdout=slave,
                                   stderr=subprocess.PIPE)
        if snd_in is None:
            snd_in = snd_out = master
        relay = linekit.Relay(snd_in, snd_out, rx_in, rx_out, **relay_faults)
        res.relay = relay
        relay.start()
        if gkermit_sender:
            # Its line is the pipes the relay serves: only wait for it.
            try:
                snd.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                snd.kill()
                snd.wait()
            err = snd.stderr.read()
        else:
            try:
                _, err = snd.communicate(timeout=timeout)
            except subprocess.TimeoutExpired:
                snd.kill()
                # What the sender wrote before it was stopped.
                _, err = snd.communicate()
        res.seconds = time.monotonic() - t0
        res.returncode = snd.returncode
        if (sender_settings is not None or gkermit_sender) and snd.returncode == 0:
            res.line = "Upload complete"
        for ln in err.decode("utf-8", "replace").splitlines():
            if ln.startswith("Upload "):
                res.line = ln
            elif ln.startswith("bytes="):
                res.stats = ln
            elif ln.startswith("window|"):
                res.window.append(ln[len("window|"):])
            elif ln.startswith("message="):
                res.message = ln[len("message="):]
        try:
            rx.wait(timeout=receiver_wait)
        except subprocess.TimeoutExpired:
            linekit.kill(rx)
        res.receiver_returncode = rx.returncode
        names = [n for n in os.listdir(dst_dir) if os.path.isfile(os.path.join(dst_dir, n))]
        if len(names) == 1:
            path = os.path.join(dst_dir, names[0])
            res.received_name = names[0]
            with open(path, "rb") as f:
                res.received = f.read()
            res.received_mtime = int(os.stat(path).st_mtime)
    finally:
        linekit.kill(rx)
        if res.relay is not None:
            res.relay.stop()
        for fd in (master, slave, rx_master):
            if fd is not None:
                try:
                    os.close(fd)
                except OSError:
                    pass
        shutil.rmtree(work, ignore_errors=True)
    return res
