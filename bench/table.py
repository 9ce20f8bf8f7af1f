#!/usr/bin/env python3
"""Prints the frame-throughput table from vyr_bench's JSON output (medians of repetitions).

Arguments: the main run's JSON file, then optionally the run of the instantiate cases with
OpenMP held to one thread, and --kernels-32bit with the run of a build made with
VYR_KERNELS_32BIT. Every time is divided by the memcpy of the same frame measured in the same
run; each plug-in's full setting also by its family's peer on the same frame; every case at
3840x2160 is set against itself at 1280x720, per pixel; and each processFrame case the 32-bit
kernels' run timed against the main run's.
"""
import argparse
import json

UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
# The peer each family is set against, by the label its processFrame cases carry.
PEERS = {"zoom": "warpAffine", "twirl": "warpAffine", "sine": "distort0r"}
GROWTH_SIZES = ("1280x720", "3840x2160")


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


def pixels(size):
    width, height = size.split("x")
    return int(width) * int(height)


def peer_ratios(rows):
    """A function giving a row's time over its peer's, or None where it has none: only the full
    setting of processFrame moves every pixel as the peers do."""
    peers = {(plugin, size, bits): ms for (road, plugin, size, bits, _, _, ms), _ in rows
             if road == "peer" and ms is not None}

    def ratio(road, size, bits, setting, label, ms):
        peer = peers.get((PEERS.get(label), size, bits))
        if road != "processFrame" or setting != "full" or peer is None:
            return None
        return ms / peer

    return ratio


def growths(rows):
    """A function giving a 4K row's time per pixel over the same case's at 720p, or None."""
    small, large = GROWTH_SIZES
    times = {(road, plugin, size, bits, setting): ms
             for (road, plugin, size, bits, setting, _, ms), _ in rows if ms is not None}

    def growth(road, plugin, size, bits, setting, ms):
        base = times.get((road, plugin, small, bits, setting))
        if size != large or base is None:
            return None
        return ms / base * pixels(small) / pixels(large)

    return growth


def kernel_ratios(rows_32bit):
    """A function giving a processFrame row's time with the 32-bit builds' kernels over its own,
    or None where that run has no such case."""
    times = {row[:5]: row[6] for row, _ in rows_32bit
             if row[0] == "processFrame" and row[6] is not None}

    def ratio(road, plugin, size, bits, setting, ms):
        other = times.get((road, plugin, size, bits, setting))
        return None if other is None else other / ms

    return ratio


def cell(value, digits):
    return "" if value is None else f"{value:.{digits}f}"


def print_table(rows, rows_32bit):
    ratio, growth = peer_ratios(rows), growths(rows)
    kernels = kernel_ratios(rows_32bit)
    print("| plug-in | road | setting | size | bits | median ms | x memcpy | x peer | "
          "per pixel 4K / 720p | 32-bit kernels x 64-bit | fps |")
    print("|---|---|---|---|---|---:|---:|---:|---:|---:|---:|")
    for (road, plugin, size, bits, setting, label, ms), yardstick in rows:
        if ms is None:
            print(f"| {plugin} | {road} | {setting} | {size} | {bits} | failed: {label} "
                  "| | | | | |")
            continue
        memcpy = f"{ms / yardstick:.1f}" if yardstick else "n/a"
        print(f"| {plugin} | {road} | {setting} | {size} | {bits} | {ms:.3f} | {memcpy} | "
              f"{cell(ratio(road, size, bits, setting, label, ms), 2)} | "
              f"{cell(growth(road, plugin, size, bits, setting, ms), 2)} | "
              f"{cell(kernels(road, plugin, size, bits, setting, ms), 2)} | {1000 / ms:.0f} |")


def print_missing_peers(rows):
    timed = {row[1] for row, _ in rows if row[0] == "peer"}
    reasons = {"warpAffine": "the build found no OpenCV",
               "distort0r": "frei0r-plugins' distort0r was not found"}
    for peer, reason in reasons.items():
        if peer not in timed:
            print(f"\n(no {peer} peer: {reason})")


def print_context(path):
    with open(path) as file:
        context = json.load(file)["context"]
    load = ", ".join(f"{value:.1f}" for value in context.get("load_avg", []))
    print(f"{context['date']}: {context['num_cpus']} CPUs at {context['mhz_per_cpu']} MHz, "
          f"load average {load}; frame: {context.get('frame', 'test pattern')}\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("main")
    parser.add_argument("serial", nargs="?")
    parser.add_argument("--kernels-32bit")
    args = parser.parse_args()
    print_context(args.main)
    rows = medians(args.main)
    if args.serial:
        serial = medians(args.serial, " 1 thread")
        rows += [row for row in serial if row[0][0].startswith("instantiate")]
    print_table(rows, medians(args.kernels_32bit) if args.kernels_32bit else [])
    print_missing_peers(rows)


if __name__ == "__main__":
    main()
