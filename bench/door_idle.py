#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Start-up time, idle cost and memory of build/quorvane in local mode.

Runs the door under a pseudo-terminal as the sysop's terminal with a local logon,
measures the time from the start of the process to the first screen (the logon
prompt drawn on the terminal), then leaves it waiting at the prompt for IDLE seconds
and reads its CPU time and wake-ups (context switches) from /proc, and its peak
resident memory (VmHWM).

usage: bench/door_idle.py [path/to/quorvane] [idle seconds]
"""
import fcntl, os, pty, select, signal, struct, sys, tempfile, termios, time

binary = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/quorvane")
idle = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
work = tempfile.mkdtemp(prefix="quorvane-bench-")
with open(os.path.join(work, "door.cfg"), "wb") as f:
    f.write(b"GAP\r\n.\r\n\r\n\r\n0\r\n")


def proc_status(pid):
    fields = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            k, _, v = line.partition(":")
            fields[k] = v.strip()
    return fields


def cpu_seconds(pid):
    # schedstat's first field is the time spent on a CPU in nanoseconds, finer than
    # the 10 ms clock ticks of /proc/PID/stat.
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def switches(status):
    return int(status["voluntary_ctxt_switches"]) + int(status["nonvoluntary_ctxt_switches"])


start = time.perf_counter()
pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.chdir(work)
    os.environ["TERM"] = "xterm-256color"
    os.execv(binary, [binary, "door.cfg", "/L"])
seen = b""
first_screen = None
deadline = time.time() + 10
while time.time() < deadline and first_screen is None:
    if select.select([fd], [], [], 0.5)[0]:
        try:
            seen += os.read(fd, 65536)
        except OSError:
            break
        if b"enter your name" in seen:
            first_screen = time.perf_counter() - start
if first_screen is None:
    print("the logon prompt never appeared", file=sys.stderr)
    os.kill(pid, signal.SIGKILL)
    sys.exit(1)

time.sleep(0.5)  # let the first drawing settle
while select.select([fd], [], [], 0)[0]:
    os.read(fd, 65536)
cpu0, st0, t0 = cpu_seconds(pid), proc_status(pid), time.perf_counter()
end = t0 + idle
while time.perf_counter() < end:
    if select.select([fd], [], [], max(0, end - time.perf_counter()))[0]:
        os.read(fd, 65536)
cpu1, st1, t1 = cpu_seconds(pid), proc_status(pid), time.perf_counter()
elapsed = t1 - t0
wakeups = switches(st1) - switches(st0)
peak_kb = int(st1["VmHWM"].split()[0])
os.kill(pid, signal.SIGTERM)
os.waitpid(pid, 0)

print(f"start-up to first screen: {first_screen * 1000:.1f} ms")
print(f"idle at the logon prompt: {(cpu1 - cpu0) / elapsed * 100:.3f}% of a core over {elapsed:.1f} s")
print(f"wake-ups: {wakeups / elapsed:.2f} a second ({wakeups} in {elapsed:.1f} s)")
print(f"peak resident memory: {peak_kb / 1024:.2f} MB")
