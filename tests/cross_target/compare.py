#!/usr/bin/env python3
"""Renders the same cases with ffhost on every given target and compares the frames byte for
byte, and the info text line for line, against the first target.

usage: compare.py TARGET=BUILD_DIR...
TARGET is native, linux-i386 (run under qemu-i386) or windows-x86_64 (run under wine). Every
target must hold every plug-in.
"""
import concurrent.futures
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

SIZES = [(37, 23), (160, 120)]
DEPTHS = [24, 32]
FRAMES = 4
ROADS = ["frame", "copy", "multi"]


# Parameter sets as functions of the parameter's index: the defaults, and two spreads over
# 0..1 in tenths (0 and 1 included) that give each parameter a different value.
def spread(step, offset):
    return lambda index: ((index * step + offset) % 11) / 10


PARAMETER_SETS = {"defaults": None, "spreadA": spread(7, 3), "spreadB": spread(4, 6)}


@dataclass
class Target:
    name: str
    build: Path
    command: list
    suffix: str
    env: dict

    def library(self, plugin):
        path = self.build / "plugins" / (plugin + self.suffix)
        return "Z:" + str(path).replace("/", "\\") if self.suffix == ".dll" else str(path)

    # Output goes through files, not pipes: a process that wine starts on the side may inherit
    # them and would hold a pipe open long after ffhost has ended.
    def run(self, args):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run(self.command + args, stdin=subprocess.DEVNULL, stdout=out,
                                  stderr=err, env=self.env).returncode
            out.seek(0)
            err.seek(0)
            if code != 0:
                raise RuntimeError(f"{self.name}: ffhost {' '.join(args)} exited {code}: "
                                   f"{err.read().decode(errors='replace').strip()}")
            return out.read()


def make_target(target_arg):
    name, _, build = target_arg.partition("=")
    build = Path(build).resolve()
    # Many runs share the cores: idle OpenMP workers should sleep, not spin (more so under qemu).
    env = dict(os.environ, OMP_WAIT_POLICY="passive")
    if name == "native":
        return Target(name, build, [str(build / "bin/ffhost")], ".so", env)
    if name == "linux-i386":
        return Target(name, build, ["qemu-i386", str(build / "bin/ffhost")], ".so", env)
    if name == "windows-x86_64":
        env.update(WINEPREFIX=str(build / "wineprefix"), WINEDEBUG="-all", WINEARCH="win64")
        return Target(name, build, ["wine", str(build / "bin/ffhost.exe")], ".dll", env)
    sys.exit(f"compare: unknown target '{name}'")


def start_wine(target):
    # A fresh prefix per run. The services wineboot starts stay up for all the runs, so each
    # ffhost.exe starts quickly.
    shutil.rmtree(target.env["WINEPREFIX"], ignore_errors=True)
    subprocess.run(["wineboot", "-i"], env=target.env, check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def stop_wine(target):
    subprocess.run(["wineserver", "-k"], env=target.env, check=False)


def parameter_names(info_lines):
    found = (re.match(r"^  \d+: (.+?) default ", line) for line in info_lines)
    return [m.group(1).rstrip() for m in found if m]


def cases(names):
    combos = itertools.product(PARAMETER_SETS.items(), SIZES, DEPTHS)
    for number, ((set_name, value_of), (width, height), depth) in enumerate(combos):
        road = ROADS[number % len(ROADS)]
        args = ["--size", f"{width}x{height}", "--depth", str(depth), "--frames", str(FRAMES),
                "--road", road, "--out-raw", "-"]
        for index, name in enumerate(names if value_of else []):
            args += ["--param", f"{name}={value_of(index):.1f}"]
        label = f"{width}x{height} {depth}-bit {set_name} road={road}"
        yield label, width * height * depth // 8, args


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def compare_frames(plugin, label, frame_bytes, outputs):
    reference_name, reference = outputs[0]
    if len(reference) != frame_bytes * FRAMES:
        return [f"{plugin} [{label}]: {reference_name} wrote {len(reference)} bytes, "
                f"want {frame_bytes * FRAMES}"]
    found = []
    for name, output in outputs[1:]:
        if output != reference:
            offset = first_difference(reference, output)
            found.append(f"{plugin} [{label}]: {name} differs from {reference_name} at byte "
                         f"{offset} (frame {offset // frame_bytes}, byte {offset % frame_bytes}"
                         f"; {len(output)} bytes against {len(reference)})")
    return found


def compare_info(plugin, texts):
    reference_name, reference = texts[0]
    found = []
    for name, text in texts[1:]:
        if text != reference:
            line = first_difference(reference, text)
            found.append(f"{plugin} [info]: {name} differs from {reference_name} at line "
                         f"{line + 1}")
    return found


def check_plugin(pool, targets, plugin):
    def info_lines(target):
        return target.run(["info", target.library(plugin)]).decode().replace("\r", "").split("\n")

    texts = list(zip([t.name for t in targets], pool.map(info_lines, targets)))
    problems = compare_info(plugin, texts)
    jobs = []
    for label, frame_bytes, args in cases(parameter_names(texts[0][1])):
        futures = [pool.submit(t.run, ["run", t.library(plugin)] + args) for t in targets]
        jobs.append((label, frame_bytes, futures))
    for label, frame_bytes, futures in jobs:
        outputs = []
        for target, future in zip(targets, futures):
            try:
                outputs.append((target.name, future.result()))
            except RuntimeError as error:
                problems.append(f"{plugin} [{label}]: {error}")
        if len(outputs) == len(targets):
            problems += compare_frames(plugin, label, frame_bytes, outputs)
    return problems, len(jobs)


# Each plug-in is built from its own effects/FAMILY/NAME.cpp; the build folders also hold the
# test suite's modules, which are not compared.
def plugins_of(targets):
    sources = Path(__file__).resolve().parents[2] / "effects"
    reference = sorted(p.stem for p in sources.glob("*/Vyr*.cpp"))
    for target in targets:
        missing = [p for p in reference
                   if not (target.build / "plugins" / (p + target.suffix)).exists()]
        if missing:
            sys.exit(f"compare: {target.name} lacks {missing}")
    return reference


def main(target_args):
    targets = [make_target(target_arg) for target_arg in target_args]
    if len(targets) < 2:
        sys.exit("compare: give at least two targets")
    plugins = plugins_of(targets)
    wine = [t for t in targets if t.suffix == ".dll"]
    for target in wine:
        start_wine(target)
    problems, count = [], 0
    try:
        with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
            for plugin in plugins:
                found, cases_run = check_plugin(pool, targets, plugin)
                problems += found
                count += cases_run
    finally:
        for target in wine:
            stop_wine(target)
    for problem in problems:
        print(problem)
    names = ", ".join(t.name for t in targets)
    print(f"compare: {len(plugins)} plug-ins, {count} cases of {FRAMES} frames on {names}: "
          f"{len(problems)} differences")
    return 1 if problems or not plugins else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
