#!/usr/bin/env python3
"""Prints a hyperfine JSON export as wall and CPU (user + system) times, with each
command's CPU time relative to the first one ("ours"). The machine is shared with builds,
so the CPU column is the one to compare."""
import json
import sys

results = json.load(open(sys.argv[1]))["results"]
cpu = [r["user"] + r["system"] for r in results]
print(f"{'command':<14} {'wall ms':>9} {'cpu ms':>8}  this / ours (cpu)")
for r, c in zip(results, cpu):
    print(f"{r['command']:<14} {r['mean'] * 1e3:9.1f} {c * 1e3:8.1f}  {c / cpu[0]:5.2f}x")
