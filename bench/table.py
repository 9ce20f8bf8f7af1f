#!/usr/bin/env python3
"""Prints the frame-throughput table from vyr_bench's JSON output (medians of repetitions).

Arguments: the main run's JSON file, then optionally the run of the instantiate cases with
OpenMP held to one thread. Every time is divided by the memcpy of the same frame measured in
the same run.
"""
import json
import sys

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def medians(path, road_suffix=""):
    """[((road, plugin, size, bits, setting, label, median ms), memcpy ms of that frame)] in
    the run's order; a case that failed has ms None and its error as label."""
    with open(path) as file:
        runs = json.load(file)["benchmarks"]
    rows, memcpy = [], {}
    failed = set()
    for run in runs:
        road, plugin, size, bits, setting = run["run_name"].split("/")[:5]
        if run.get("error_occurred"):
            if run["run_name"] not in failed:
                failed.add(run["run_name"])
                rows.append((road + road_suffix, plugin, size, bits, setting,
                             run["error_message"], None))
            continue
        if run.get("aggregate_name") != "median":
            continue
        ms = run["real_time"] * UNIT_MS[run["time_unit"]]
        if road == "memcpy":
            memcpy[(size, bits)] = ms
        rows.append((road + road_suffix, plugin, size, bits, setting, run.get("label", ""), ms))
    return [(row, memcpy.get(row[2:4])) for row in rows]


def print_table(rows):
    print("| plug-in | road | setting | size | bits | median ms | x memcpy | fps |")
    print("|---|---|---|---|---|---:|---:|---:|")
    for (road, plugin, size, bits, setting, label, ms), yardstick in rows:
        if ms is None:
            print(f"| {plugin} | {road} | {setting} | {size} | {bits} | failed: {label} | | |")
            continue
        ratio = f"{ms / yardstick:.1f}" if yardstick else "n/a"
        print(f"| {plugin} | {road} | {setting} | {size} | {bits} | {ms:.3f} | {ratio} | "
              f"{1000 / ms:.0f} |")


def print_peer(rows):
    """Each sine plug-in's processFrame time over the peer's on the same 32-bit frame."""
    peer = {row[2]: row[6] for row, _ in rows if row[0] == "peer" and row[6] is not None}
    if not peer:
        print("\n(no peer: frei0r-plugins' distort0r was not found)")
        return
    print("\n| sine plug-in | setting | size | median ms | x distort0r |")
    print("|---|---|---|---:|---:|")
    for (road, plugin, size, bits, setting, label, ms), _ in rows:
        sine = road == "processFrame" and label == "sine" and ms is not None
        if sine and bits == "32" and size in peer:
            print(f"| {plugin} | {setting} | {size} | {ms:.3f} | {ms / peer[size]:.2f} |")


def print_context(path):
    with open(path) as file:
        context = json.load(file)["context"]
    load = ", ".join(f"{value:.1f}" for value in context.get("load_avg", []))
    print(f"{context['date']}: {context['num_cpus']} CPUs at {context['mhz_per_cpu']} MHz, "
          f"load average {load}\n")


def main():
    print_context(sys.argv[1])
    rows = medians(sys.argv[1])
    if len(sys.argv) > 2:
        serial = medians(sys.argv[2], " 1 thread")
        rows += [row for row in serial if row[0][0].startswith("instantiate")]
    print_table(rows)
    print_peer(rows)


if __name__ == "__main__":
    main()
