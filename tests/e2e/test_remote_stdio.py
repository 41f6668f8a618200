"""The caller on standard input and output (-h0) through pipes, and port
set-up failures: what the caller gets on standard output is the caller's
stream alone; the door's own report lines go to standard error."""
import os
import socket
import subprocess
import sys
import time

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "fixtures", "remote"))
import remotekit  # noqa: E402
from remotekit import CATALOG_PROMPT, CLEAR_COLOUR  # noqa: E402

pytestmark = pytest.mark.skipif(not (remotekit.LEAFBIND and remotekit.LEAFDOOR),
                                reason="LEAFBIND and LEAFDOOR name the built programs")


world = remotekit.world_fixture("stdio")


def run_door(cwd, args, keys, timeout=20):
    return subprocess.run([remotekit.LEAFDOOR, *args], cwd=cwd, input=keys,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def test_caller_on_pipes_gets_only_the_caller_stream(world):
    r = run_door(world[0], ["-h0"], b"q\r")
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(CLEAR_COLOUR)
    assert CATALOG_PROMPT.encode() in r.stdout
    # Neither the banner nor any report line of the door is mixed into it.
    assert b"Leafdoor v" not in r.stdout.split(b"\x1b[2J", 1)[0]
    assert b"Carrier Lost" not in r.stdout
    assert b"Error" not in r.stdout


def test_end_of_input_is_a_lost_carrier(world):
    start = time.time()
    r = run_door(world[0], ["-h0"], b"1\r")
    assert time.time() - start < 5
    assert r.returncode == 0
    assert b"Carrier Lost" in r.stderr
    assert b"Carrier Lost" not in r.stdout
    assert b"Welcome to Far Line (colour)" in r.stdout


def test_a_caller_who_stops_reading_does_not_kill_the_door(world):
    # Standard output closed by the far side: a write error, not a signal.
    p = subprocess.Popen([remotekit.LEAFDOOR, "-h0"], cwd=world[0], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    p.stdout.read(10)
    p.stdout.close()
    p.stdin.write(b"1\r")
    p.stdin.close()
    err = p.stderr.read()
    assert p.wait(timeout=20) == 0
    assert b"Carrier Lost" in err


@pytest.mark.parametrize("args", [["-p8"], ["-h77"]], ids=["absent-com8", "closed-handle"])
def test_port_that_cannot_be_opened_is_a_fatal_error(world, args):
    if args == ["-p8"] and os.path.exists("/dev/ttyS7"):
        pytest.skip("this machine has a COM8")
    r = run_door(world[0], args, b"")
    assert r.returncode == 1
    assert b"Leafdoor Error : Error initializing communications port" in r.stdout + r.stderr


def test_one_tcp_connection_on_standard_io_speaks_telnet(world):
    # A super-server hands the door its caller's connection as standard
    # input and output: telnet commands get their answers and never reach
    # the menus as keys.
    listener = socket.create_server(("127.0.0.1", 0))
    caller = socket.create_connection(listener.getsockname())
    conn, _ = listener.accept()
    listener.close()
    p = subprocess.Popen([remotekit.LEAFDOOR, "-h0"], cwd=world[0], stdin=conn, stdout=conn,
                         stderr=subprocess.PIPE)
    conn.close()
    try:
        seen = b""
        caller.settimeout(20)
        while CATALOG_PROMPT.encode() not in seen:
            data = caller.recv(65536)
            assert data, seen[-300:]
            seen += data
        caller.sendall(b"\xff\xfd\x01q\r\x00")  # DO ECHO, then quit
        while True:
            data = caller.recv(65536)
            if not data:
                break
            seen += data
        assert p.wait(timeout=20) == 0, p.stderr.read()
        assert b"\xff\xfb\x01" in seen  # WILL ECHO
    finally:
        p.kill()
        caller.close()
