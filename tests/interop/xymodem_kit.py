"""Shared steps of the XMODEM-family interop tests: one transfer from our
sender (send_driver on the slave of a pty) to a receiver on pipes, through
linekit's relay, with the outcome gathered for the assertions."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import linekit  # noqa: E402

G_RECEIVER = [sys.executable if sys.executable else "/usr/bin/python3",
              os.path.join(HERE, "ymodem_g_receiver.py")]

# A CP437 article: box drawing, accented letters, CR LF line ends, a Ctrl-Z.
ARTICLE = ("\xc9\xcd\xcd\xcd\xbb\r\n\xba Caf\x82 na\x8bve \xba\r\n\xc8\xcd\xcd\xcd\xbc\r\n"
           + "".join("Line %03d: \x80\x81\x82 \xb0\xb1\xb2 \xdb\xdc\xdd\r\n" % i for i in range(200))
           + "\x1a").encode("latin-1")


class Line:
    """The file to send (src) in `work` and an empty directory for the
    receiver (rdir); the receiver on pipes, joined by linekit's relay to the
    master of a pty whose slave is the sender's line."""

    def __init__(self, work, data, name, receiver, relay=None):
        self.src = os.path.join(work, name)
        with open(self.src, "wb") as f:
            f.write(data)
        self.rdir = os.path.join(work, "rx")
        os.mkdir(self.rdir)
        self.master, self.slave = linekit.pty_pair()
        self.rx = linekit.start_on_pipes(receiver, cwd=self.rdir)
        self.relay = linekit.Relay(self.master, self.master, self.rx.stdout.fileno(), self.rx.stdin.fileno(),
                                   **(relay or {}))
        self.relay.start()

    def close(self):
        """Stops the relay and closes both ends of the pty."""
        self.relay.stop()
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def received(self, out_name):
        """The bytes of the receiver's file, or None."""
        path = os.path.join(self.rdir, out_name)
        if not os.path.exists(path):
            return None
        with open(path, "rb") as f:
            return f.read()


def need(*programs):
    import pytest
    for p in programs:
        if shutil.which(p) is None:
            pytest.skip("%s is not installed (tools/deps.sh)" % p)
    if not os.path.exists(linekit.SEND_DRIVER):
        pytest.skip("send_driver not built")


class Outcome:
    def __init__(self):
        self.result = None      # "Upload complete" or "Upload failed: ..."
        self.stderr = ""
        self.received = None    # bytes of the receiver's file, or None
        self.receiver_rc = None
        self.receiver_err = ""
        self.window = []
        self.relay = None
        self.seconds = 0.0

    def window_row(self, label):
        for line in self.window:
            if label in line:
                return line
        return None


def transfer(key, data, receiver, out_name="ARTICLE1.TXT", name="ARTICLE1.TXT", relay=None,
             driver_args=(), timeout=90, receiver_grace=5):
    """Sends `data` as file `name` with menu key `key`; `receiver` is the
    command (run in an empty directory) and out_name the file it writes."""
    work = tempfile.mkdtemp(prefix="xymodem_")
    try:
        wire = Line(work, data, name, receiver, relay)
        rx = wire.rx
        out = Outcome()
        start = time.monotonic()
        snd = subprocess.Popen([linekit.SEND_DRIVER, key, wire.src, "--show-window"] + list(driver_args),
                               stdin=wire.slave, stdout=wire.slave, stderr=subprocess.PIPE)
        try:
            err = snd.communicate(timeout=timeout)[1]
        except subprocess.TimeoutExpired:
            linekit.kill(snd)
            err = b"(sender timed out)"
        out.seconds = time.monotonic() - start
        out.stderr = err.decode("utf-8", "replace")
        for line in out.stderr.splitlines():
            if line.startswith("window|"):
                out.window.append(line[len("window|"):])
            elif line.startswith("Upload "):
                out.result = line
        # Not communicate(): that would close the receiver's input while the
        # relay may still be carrying the last bytes to it.
        try:
            rx.wait(timeout=receiver_grace)
        except subprocess.TimeoutExpired:
            # lrzsz may linger after the file is complete.
            linekit.kill(rx)
        out.receiver_rc = rx.returncode
        out.receiver_err = rx.stderr.read().decode("utf-8", "replace")
        wire.close()
        out.relay = wire.relay
        out.received = wire.received(out_name)
        return out
    finally:
        shutil.rmtree(work, ignore_errors=True)


def in_parallel(jobs, workers=6):
    """Runs callables at once (transfers spend most time waiting on the
    receivers' own timers) and returns their results in order."""
    with ThreadPoolExecutor(max_workers=workers) as pool:
        return list(pool.map(lambda j: j(), jobs))


def assert_padded_copy(received, data, block):
    """XMODEM receivers keep the padding of the last block: the data, then
    0x1A up to a block boundary."""
    assert received is not None, "no file received"
    assert received[:len(data)] == data
    pad = received[len(data):]
    assert set(pad) <= {0x1A}
    assert len(pad) < block


def assert_complete_window(out, size):
    bar = out.window_row("Progress:")
    assert bar is not None, out.stderr
    if size:
        assert bar.count("\u2593") == 40, bar
    remaining = out.window_row("Bytes remaining:")
    assert remaining[remaining.index("Bytes remaining:") + 16:].strip(" \u2502") == "", remaining
    # The counts end at the file's totals: every byte, and every block the
    # file took (its short last one too).
    sent = out.window_row("Bytes sent:")
    assert sent[sent.index("Bytes sent:") + 11:].strip(" \u2502") == str(size), sent
    if size:
        block = int(out.window_row("Block size:").split("Block size:")[1].split()[0])
        blocks = out.window_row("Blocks sent:")
        assert blocks[blocks.index("Blocks sent:") + 12:].strip(" \u2502") == str(-(-size // block)), blocks
        left = out.window_row("Blocks remaining:")
        assert left[left.index("Blocks remaining:") + 17:].strip(" \u2502") == "", left
    efficiency = out.window_row("Efficiency:")
    assert int(efficiency.split("Efficiency:")[1].split("%")[0]) <= 100, efficiency


def assert_sound_failure_or_copy(out, data, block=None):
    """A damaged line ends either in a true copy reported complete, or in a
    failure line with a status text; never a wrong file called complete."""
    assert out.result is not None, out.stderr
    if out.result == "Upload complete":
        if block is None:
            assert out.received == data
        else:
            assert_padded_copy(out.received, data, block)
    else:
        assert out.result.startswith("Upload failed: ") and len(out.result) > len("Upload failed: ")
