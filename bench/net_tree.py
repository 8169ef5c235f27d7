#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A shared wall over a tree of boards, without a mailer: the time of one
`quorvane --net` per board, and the bytes the bundles take per entry and per link.

N boards form a tree (board 0 the root; board i > 0 hangs below board (i-1)//FANOUT),
each linked to its parent and its children. One entry is written on each board, then
rounds follow until the network is quiet: `quorvane --net` on every board in turn,
then every file a flow file lists is moved to the receiver's inbound, as the mailer
would move it (the flow file goes, "^" files are deleted from the sender).

usage: bench/net_tree.py [path/to/quorvane] [N ...]   (default: 10 100 1000)
"""
import os, shutil, statistics, subprocess, sys, tempfile, time

FANOUT = 10
args = sys.argv[1:]
binary = os.path.abspath(args.pop(0) if args and not args[0].isdigit() else "build/quorvane")
sizes = [int(a) for a in args] or [10, 100, 1000]


def address(i):
    return f"21:{1 + i // 1000}/{1 + i % 1000}"


def flow_base(i):
    net, node = 1 + i // 1000, 1 + i % 1000
    return f"{net:04x}{node:04x}"


def build(root, n):
    links = [[] for _ in range(n)]
    for i in range(1, n):
        parent = (i - 1) // FANOUT
        links[i].append(parent)
        links[parent].append(i)
    for i in range(n):
        d = os.path.join(root, str(i))
        os.makedirs(os.path.join(d, "in"))
        os.makedirs(os.path.join(d, "out"))
        with open(os.path.join(d, "qvane.net"), "w") as f:
            f.write(f"address = {address(i)}\nname = Board {i}\noutbound = out\ninbound = in\n")
            for j in links[i]:
                f.write(f"link = {address(j)}{' moderator' if j == (i - 1) // FANOUT and i else ''}\n")
        # A caller's entry, as a visit saves it; the first exchange gives it its identity.
        with open(os.path.join(d, "Wall.dat"), "wb") as f:
            f.write(f"Entry of board {i}\r\n\r\n\r\n\r\n\r\nCaller {i}\r\n".encode())
    return links


def deliver(root, n, links, stats):
    moved = 0
    for i in range(n):
        out = os.path.join(root, str(i), "out")
        for j in links[i]:
            flow = os.path.join(out, flow_base(j) + ".flo")
            if not os.path.exists(flow):
                continue
            with open(flow) as f:
                names = [line.strip() for line in f if line.strip()]
            for line in names:
                path = line[1:] if line[0] == "^" else line
                with open(path, "rb") as f:
                    data = f.read()
                stats["bytes"] += len(data)
                stats["entries"] += data.count(b"\r\nentry ")
                stats["bundles"] += 1
                shutil.copyfile(path, os.path.join(root, str(j), "in", os.path.basename(path)))
                if line[0] == "^":
                    os.remove(path)
                moved += 1
            os.remove(flow)
    return moved


def run(n):
    root = tempfile.mkdtemp(prefix="quorvane-net-bench-")
    links = build(root, n)
    times, rounds = [], 0
    stats = {"bytes": 0, "entries": 0, "bundles": 0}
    while True:
        rounds += 1
        for i in range(n):
            start = time.perf_counter()
            r = subprocess.run([binary, "--net", os.path.join(root, str(i))], capture_output=True)
            times.append(time.perf_counter() - start)
            if r.returncode != 0:
                sys.exit(f"board {i}: {r.stderr.decode()}")
        if deliver(root, n, links, stats) == 0:
            break
    edges = n - 1
    walls = [open(os.path.join(root, str(i), "Wall.dat"), "rb").read().split(b"\r\n") for i in range(n)]
    held = [len(w) // 6 for w in walls]
    # The entries' first lines in the wall's order: the same on every board once quiet.
    distinct = len({tuple(w[k] for k in range(0, len(w) - 1, 6)) for w in walls})
    shutil.rmtree(root)
    times.sort()
    print(f"{n:5d} boards: {rounds} rounds, --net median {statistics.median(times) * 1000:.2f} ms, "
          f"p95 {times[int(len(times) * 0.95)] * 1000:.2f} ms, max {times[-1] * 1000:.2f} ms; "
          f"{stats['bundles']} bundles, {stats['bytes']} bytes, {stats['entries']} entries carried over "
          f"{edges} links: {stats['bytes'] / max(stats['entries'], 1):.0f} bytes per entry per link, "
          f"{stats['entries'] / edges:.1f} entries per link; walls hold {min(held)}-{max(held)} entries, "
          f"{distinct} different wall(s)")


for n in sizes:
    run(n)
