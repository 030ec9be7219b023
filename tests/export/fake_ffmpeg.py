#!/usr/bin/env python3
# A stand-in for ffmpeg that misbehaves on purpose, for the faults the real one
# shows only now and then. Usage: fake_ffmpeg.py MODE PORT OUT [MORE...]
#   fail     creates OUT, then exits 1 without listening
#   copy     listens, writes what it receives to OUT as it comes, exits 0
#   child    like copy, but first starts a child that keeps the error output
#            open (its pid goes to OUT.pid)
#   stall    listens, accepts, never reads
#   trickle  listens, reads a little now and then, never the whole frame in time
#   slow     like copy, at a few hundred kilobytes a second
#   linger   like copy, then never exits and says nothing
import os
import socket
import subprocess
import sys
import time

mode, port, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
if mode == "fail":
    open(out, "wb").write(b"half a video")
    sys.stderr.write("Unrecognized option 'bogusoption'.\n")
    sys.exit(1)
if mode == "child":
    child = subprocess.Popen(["sleep", "600"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    open(out + ".pid", "w").write(str(child.pid))
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", port))
listener.listen(1)
conn, _ = listener.accept()
if mode == "stall":
    time.sleep(600)
if mode == "trickle":
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    while conn.recv(512):
        time.sleep(0.02)
with open(out, "wb") as f:
    while True:
        data = conn.recv(65536)
        if not data:
            break
        f.write(data)
        f.flush()
        if mode == "slow":
            time.sleep(0.01)
sys.stderr.write("done\n")
if mode == "linger":
    time.sleep(600)
