#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The sysop's chat: idle cost, and the time from a caller's byte to its glyph.

Runs build/quorvane with a pseudo-terminal as the sysop's terminal and a caller on a
loopback telnet connection (DOOR.SYS on COM1 at 38400), waits for the wall's menu,
opens the chat with F10 and then:

- leaves it for IDLE seconds with nobody typing and reads the door's CPU time and
  wake-ups (context switches) from /proc, as bench/door_idle.py does at a prompt;
- has the caller type SAMPLES letters, one every 0.2 s, and times each from the
  write on the caller's socket to the moment the letter arrives on the sysop's
  terminal (the caller's half of the split screen drawn by the door's curses).

With "line" as the fourth argument the drop file says the caller takes no ANSI, so
the chat runs in line mode.

usage: bench/chat_idle.py [path/to/quorvane] [idle seconds] [samples] [line]
"""
import os, pty, re, select, signal, socket, statistics, struct, sys, tempfile, termios, fcntl, time

binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvane")
idle = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
samples = int(sys.argv[3]) if len(sys.argv) > 3 else 50
line_mode = len(sys.argv) > 4 and sys.argv[4] == "line"

work = tempfile.mkdtemp(prefix="quorvane-chat-bench-")
door_sys = ["0"] * 38
door_sys[0], door_sys[1], door_sys[3] = "COM1:", "38400", "1"
door_sys[9], door_sys[10], door_sys[14] = "Jane Q Caller", "Springfield", "110"
door_sys[18], door_sys[19], door_sys[35] = "60", "NG" if line_mode else "GR", "Janie"
with open(os.path.join(work, "DOOR.SYS"), "wb") as f:
    f.write("".join(line + "\r\n" for line in door_sys).encode())
with open(os.path.join(work, "door.cfg"), "wb") as f:
    f.write(f"GAP\r\n{work}\r\n\r\n\r\n0\r\n".encode())

probe = socket.socket()
probe.bind(("127.0.0.1", 0))
port = probe.getsockname()[1]
probe.close()

pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.chdir(work)
    os.environ["TERM"] = "xterm-256color"
    os.environ["QUORVANE_COM1"] = f"tcp:127.0.0.1:{port}"
    os.execv(binary, [binary, "door.cfg"])

caller = None
deadline = time.time() + 10
while caller is None and time.time() < deadline:
    try:
        caller = socket.create_connection(("127.0.0.1", port))
    except OSError:
        time.sleep(0.05)
if caller is None:
    print("the door never listened", file=sys.stderr)
    os.kill(pid, signal.SIGKILL)
    sys.exit(1)
caller.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

CSI = re.compile(rb"\x1b\[[0-9;?]*[ -/]*[@-~]|\x1b[()][0-9A-Za-z]|\x1b[=>78]")
seen_caller = b""
seen_sysop = b""


def pump(timeout):
    """Reads both ends for up to timeout seconds; answers the ANSI probe."""
    global seen_caller, seen_sysop
    ready = select.select([fd, caller], [], [], timeout)[0]
    if caller in ready:
        data = caller.recv(65536)
        if b"\x1b[6n" in data:
            caller.sendall(b"\x1b[1;1R")
        seen_caller += data
    if fd in ready:
        try:
            seen_sysop += os.read(fd, 65536)
        except OSError:
            pass
    return ready


def wait_for(where, text, seconds=15):
    end = time.time() + seconds
    while time.time() < end:
        if text in (seen_caller if where == "caller" else seen_sysop):
            return True
        pump(0.1)
    print(f"never saw {text!r} on the {where}'s side", file=sys.stderr)
    os.kill(pid, signal.SIGKILL)
    sys.exit(1)


def cpu_seconds():
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def switches():
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            k, _, v = line.partition(":")
            fields[k] = v.strip()
    return int(fields["voluntary_ctxt_switches"]) + int(fields["nonvoluntary_ctxt_switches"])


wait_for("caller", b"(Q)uit.")
wait_for("sysop", b"(Q)uit.")
os.write(fd, b"\x1b[21~")  # F10
chat_opened = b"Chat mode entered" if line_mode else b"Chat Mode"
wait_for("sysop", chat_opened, 20)
wait_for("caller", chat_opened, 20)
end = time.time() + 0.5
while time.time() < end:
    pump(0.05)

cpu0, sw0, t0 = cpu_seconds(), switches(), time.perf_counter()
end = t0 + idle
while time.perf_counter() < end:
    pump(max(0, end - time.perf_counter()))
cpu1, sw1, t1 = cpu_seconds(), switches(), time.perf_counter()
elapsed = t1 - t0

letters = b"abcdefghijklmnopqrstuvwxyz"
latencies = []
for i in range(samples):
    letter = letters[i % 26 : i % 26 + 1]
    if i % 26 == 25:
        letter = b"\r"  # a new line now and then keeps the half from wrapping
    mark = len(seen_sysop)
    sent = time.perf_counter()
    caller.sendall(letter)
    if letter == b"\r":
        time.sleep(0.2)
        continue
    got = None
    limit = sent + 5
    while got is None and time.perf_counter() < limit:
        pump(0.05)
        if letter in CSI.sub(b"", seen_sysop[mark:]):
            got = time.perf_counter()
    if got is None:
        print(f"the letter {letter!r} never reached the sysop's terminal", file=sys.stderr)
        break
    latencies.append((got - sent) * 1000)
    time.sleep(0.2)
    while pump(0):
        pass

os.write(fd, b"\x1b")  # ESC ends the chat
caller.sendall(b"q")
end = time.time() + 10
while time.time() < end:
    try:
        if os.waitpid(pid, os.WNOHANG)[0] == pid:
            break
    except ChildProcessError:
        break
    pump(0.1)
else:
    os.kill(pid, signal.SIGKILL)

print(f"{'line mode' if line_mode else 'split screen'} chat idle, nobody typing: {(cpu1 - cpu0) / elapsed * 100:.3f}% of a core over {elapsed:.1f} s")
print(f"wake-ups: {(sw1 - sw0) / elapsed:.2f} a second ({sw1 - sw0} in {elapsed:.1f} s)")
if latencies:
    latencies.sort()
    print(f"caller's byte to its glyph on the sysop's terminal, {len(latencies)} letters: "
          f"median {statistics.median(latencies):.2f} ms, 90th percentile "
          f"{latencies[int(len(latencies) * 0.9) - 1]:.2f} ms, max {latencies[-1]:.2f} ms")
