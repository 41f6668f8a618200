#!/usr/bin/python3
"""A strict receiver of the XMODEM family for tests, written from the
published descriptions. The line is standard input and output (pipes).

Modes:
  g  YMODEM-G: asks with "G"; blocks stream without ACK; any damaged or
     out-of-order block ends the batch with CAN CAN (there is no retry).
  y  YMODEM batch: asks with "C", ACKs each good block, NAKs a bad one.
  x  XMODEM with CRC: asks with "C"; the file goes to --out.

Options:
  --out NAME             file name for mode x
  --cancel-after N       send the cancel sequence after N data blocks
  --timeout SECS         silence that ends the receive (default 15)

Files are written into the current directory under their base name only.
Exit 0 when the batch ended cleanly, 1 on any error (reason on stderr).
"""
import os
import select
import sys
import time

SOH, STX, EOT, ACK, NAK, CAN = 0x01, 0x02, 0x04, 0x06, 0x15, 0x18


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) if crc & 0x8000 else crc << 1
            crc &= 0xFFFF
    return crc


class Failure(Exception):
    pass


class Line:
    def __init__(self, rfd, wfd, timeout):
        self.rfd, self.wfd, self.timeout = rfd, wfd, timeout
        self.buf = bytearray()

    def send(self, data):
        os.write(self.wfd, bytes(data))

    def _fill(self, timeout):
        r, _, _ = select.select([self.rfd], [], [], timeout)
        if not r:
            return False
        chunk = os.read(self.rfd, 65536)
        if not chunk:
            raise Failure("line closed")
        self.buf += chunk
        return True

    def byte(self, timeout=None):
        """One byte, or None after `timeout` seconds of silence."""
        end = time.monotonic() + (self.timeout if timeout is None else timeout)
        while not self.buf:
            left = end - time.monotonic()
            if left <= 0 or not self._fill(left):
                return None
        b = self.buf[0]
        del self.buf[0]
        return b

    def take(self, n):
        while len(self.buf) < n:
            if not self._fill(self.timeout):
                raise Failure("time-out inside a block")
        out = bytes(self.buf[:n])
        del self.buf[:n]
        return out

    def purge(self):
        while self._fill(0):
            pass
        self.buf.clear()


class Receiver:
    def __init__(self, line, mode, out=None, cancel_after=None):
        self.line, self.mode, self.out = line, mode, out
        self.cancel_after = cancel_after
        self.data_blocks = 0
        self.cancelled = False
        self.start = b"G" if mode == "g" else b"C"

    def cancel(self, why):
        self.cancelled = True
        self.line.send(bytes([CAN] * 8))
        raise Failure(why)

    def read_block(self, first_wait):
        """(number, data) of the next block, "EOT", or raises. In mode g a
        damaged block cancels; in the others it is answered with NAK and
        None is returned."""
        while True:
            h = self.line.byte(first_wait)
            if h is None:
                raise Failure("time-out waiting for a block")
            if h == EOT:
                return "EOT"
            if h == CAN:
                if self.line.byte(1) == CAN:
                    raise Failure("sender cancelled")
                continue
            if h in (SOH, STX):
                break
            if self.mode == "g":
                self.cancel("unexpected byte 0x%02x between blocks" % h)
        size = 1024 if h == STX else 128
        try:
            rest = self.line.take(2 + size + 2)
        except Failure:
            if self.mode == "g":
                self.cancel("short block")
            raise
        num, comp, data, crc = rest[0], rest[1], rest[2:2 + size], rest[2 + size:]
        good = (num ^ comp) == 0xFF and crc16(data) == (crc[0] << 8 | crc[1])
        if not good:
            if self.mode == "g":
                self.cancel("damaged block")
            self.line.purge()
            self.line.send(bytes([NAK]))
            return None
        return num, data

    def ask(self):
        """Sends the start request until the sender answers."""
        for _ in range(10):
            self.line.send(self.start)
            h = self.line.byte(3)
            if h is not None:
                self.line.buf[0:0] = bytes([h])
                return
        raise Failure("no sender")

    def receive_file(self, name, size):
        expect = 1
        got = bytearray()
        if self.mode != "x":
            self.line.send(self.start)
        while True:
            blk = self.read_block(None)
            if blk is None:
                continue
            if blk == "EOT":
                if self.mode == "y" and not getattr(self, "_eot_nak", False):
                    self._eot_nak = True
                    self.line.send(bytes([NAK]))
                    continue
                self._eot_nak = False
                self.line.send(bytes([ACK]))
                break
            num, data = blk
            if num == (expect - 1) & 0xFF and self.mode != "g":
                self.line.send(bytes([ACK]))  # a repeat of the last block
                continue
            if num != expect & 0xFF:
                self.cancel("block %d where %d was due" % (num, expect & 0xFF))
            got += data
            expect += 1
            self.data_blocks += 1
            if self.cancel_after is not None and self.data_blocks >= self.cancel_after:
                self.cancel("cancelled on purpose after %d blocks" % self.data_blocks)
            if self.mode != "g":
                self.line.send(bytes([ACK]))
        if size is not None:
            if len(got) < size:
                raise Failure("file shorter than its header: %d < %d" % (len(got), size))
            got = got[:size]
        safe = os.path.basename(name.replace("\\", "/"))
        if safe in ("", ".", ".."):
            raise Failure("bad file name %r" % name)
        with open(safe, "wb") as f:
            f.write(got)
        sys.stderr.write("received %s %d\n" % (safe, len(got)))
        sys.stderr.flush()
        return safe, len(got)

    def run(self):
        if self.mode == "x":
            self.ask()
            return [self.receive_file(self.out, None)]
        files = []
        self.ask()
        while True:
            blk = self.read_block(None)
            if blk is None or blk == "EOT":
                if blk == "EOT":
                    self.line.send(bytes([ACK]))
                continue
            num, data = blk
            if num != 0:
                self.cancel("header block numbered %d" % num)
            if data[0] == 0:
                self.line.send(bytes([ACK]))
                return files
            name, _, rest = bytes(data).partition(b"\0")
            fields = rest.split(b"\0")[0].split()
            size = int(fields[0]) if fields else None
            if self.mode == "y":
                self.line.send(bytes([ACK]))
            files.append(self.receive_file(name.decode("latin-1"), size))
            self.line.send(self.start)


def main(argv):
    mode = argv[1] if len(argv) > 1 else "g"
    out, cancel_after, timeout = None, None, 15.0
    i = 2
    while i < len(argv):
        if argv[i] == "--out":
            out = argv[i + 1]
            i += 1
        elif argv[i] == "--cancel-after":
            cancel_after = int(argv[i + 1])
            i += 1
        elif argv[i] == "--timeout":
            timeout = float(argv[i + 1])
            i += 1
        i += 1
    line = Line(0, 1, timeout)
    rx = Receiver(line, mode, out, cancel_after)
    try:
        files = rx.run()
    except Failure as e:
        if not rx.cancelled:
            # A strict receiver never leaves the sender waiting.
            try:
                line.send(bytes([CAN] * 8))
            except OSError:
                pass
        sys.stderr.write("receiver failed: %s\n" % e)
        return 1
    sys.stderr.write("batch complete, %d file(s)\n" % len(files))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
