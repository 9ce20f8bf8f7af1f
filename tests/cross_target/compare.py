#!/usr/bin/env python3
"""Renders the same cases with ffhost on every given target and compares the frames byte for
byte, and the info text line for line, against the first target not skipped.

usage: compare.py KIND[:KERNEL]=BUILD_DIR...
KIND is native, linux-i386 (run under qemu-i386), windows-x86_64 or windows-i686 (both run
under wine through wine.sh, in the prefix BUILD_DIR/wineprefix, started before the target's
runs and stopped after). KERNEL (avx512, avx2, sse2 or scalar) caps the plug-ins' kernels for
that target's processes through VYR_KERNEL; without it they run the widest the processor has.
A native target whose KERNEL the processor cannot run is skipped. Every target must hold every
plug-in. Each target renders its cases with `ffhost batch`, a few lists side by side.
"""
import concurrent.futures
import contextlib
import itertools
import os
import re
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

SIZES = [(37, 23), (160, 120)]
DEPTHS = [24, 32]
FRAMES = 4
ROADS = ["frame", "copy", "multi"]
KERNELS = ["avx512", "avx2", "sse2", "scalar"]
KERNEL_VARIABLE = "VYR_KERNEL"
WINE_SH = Path(__file__).resolve().with_name("wine.sh")
# A batch process costs seconds to start under wine: no list is cut shorter than this.
MIN_BATCH_LINES = 8


# Parameter sets as functions of the parameter's index: the defaults, and two spreads over
# 0..1 in tenths (0 and 1 included) that give each parameter a different value.
def spread(step, offset):
    return lambda index: ((index * step + offset) % 11) / 10


PARAMETER_SETS = {"defaults": None, "spreadA": spread(7, 3), "spreadB": spread(4, 6)}


@dataclass
class Target:
    name: str
    kind: str
    build: Path
    command: list
    suffix: str
    env: dict
    wine_arch: str = ""

    # Windows programs get Windows paths: Z: is the Unix root in every wine prefix.
    def path(self, path):
        return "Z:" + str(path).replace("/", "\\") if self.wine_arch else str(path)

    def library(self, plugin):
        return self.path(self.build / "plugins" / (plugin + self.suffix))

    # The wine server, where the target needs one, for the runs inside.
    @contextlib.contextmanager
    def session(self):
        def wine(verb):
            subprocess.run(["bash", str(WINE_SH), self.wine_arch, str(self.build / "wineprefix"),
                            verb], env=self.env, stdin=subprocess.DEVNULL, check=verb == "start")

        if not self.wine_arch:
            yield
            return
        wine("start")
        try:
            yield
        finally:
            wine("stop")


def make_target(target_arg):
    name, _, build = target_arg.partition("=")
    kind, _, kernel = name.partition(":")
    build = Path(build).resolve()
    if not build.is_dir():
        sys.exit(f"compare: {name}: no build folder {build}")
    # Many runs share the cores: idle OpenMP workers should sleep, not spin (more so under qemu).
    env = dict(os.environ, OMP_WAIT_POLICY="passive")
    env.pop(KERNEL_VARIABLE, None)
    if kernel:
        if kernel not in KERNELS:
            sys.exit(f"compare: {name}: unknown kernel '{kernel}' (want {', '.join(KERNELS)})")
        env[KERNEL_VARIABLE] = kernel
    ffhost = str(build / "bin/ffhost")
    if kind == "native":
        return Target(name, kind, build, [ffhost], ".so", env)
    if kind == "linux-i386":
        return Target(name, kind, build, ["qemu-i386", ffhost], ".so", env)
    if kind in ("windows-x86_64", "windows-i686"):
        arch = kind.removeprefix("windows-")
        wine_run = ["bash", str(WINE_SH), arch, str(build / "wineprefix"), "run"]
        return Target(name, kind, build, wine_run + [ffhost + ".exe"], ".dll", env, arch)
    sys.exit(f"compare: unknown target '{kind}' in '{target_arg}'")


# A native target capped at a kernel this processor lacks would quietly run narrower ones and
# repeat another target's check under a false name.
def runs_here(target):
    if target.kind != "native" or KERNEL_VARIABLE not in target.env:
        return True
    kernel = target.env[KERNEL_VARIABLE]
    listed = subprocess.run(target.command + ["kernels"], env=target.env,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if listed.returncode != 0:
        sys.exit(f"compare: {target.name}: ffhost kernels failed: {listed.stderr.strip()}")
    if kernel in listed.stdout.split():
        return True
    print(f"compare: skipping {target.name}: this processor cannot run the {kernel} kernels")
    return False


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


@dataclass
class Job:
    plugin: str
    label: str  # "info" or the case's
    frame_bytes: int  # 0 for info
    args: list  # after the library


def info_jobs(plugins):
    return [Job(plugin, "info", 0, []) for plugin in plugins]


def case_jobs(plugins, names):
    return [Job(plugin, *case) for plugin in plugins for case in cases(names[plugin])]


def batch_count(lines):
    return max(1, min(len(os.sched_getaffinity(0)), lines // MIN_BATCH_LINES))


# Runs the jobs at `members` in one batch process, each job's output in its own file. Returns
# each one's output bytes or its failure as a string, and the members left to run when the
# process crashed in the middle.
def run_list(target, jobs, members, folder, name):
    list_path = folder / f"{name}.list"
    with open(list_path, "w", encoding="utf-8", newline="\n") as listing:
        for index in members:
            job = jobs[index]
            command = "info" if job.frame_bytes == 0 else "run"
            words = [target.path(folder / f"{index}.out"), command,
                     target.library(job.plugin)] + job.args
            assert not any(c in word for word in words for c in "\t\r\n"), words
            listing.write("\t".join(words) + "\n")
    # Files, not pipes: a process that wine starts on the side may inherit them and would hold
    # a pipe open long after ffhost has ended.
    with open(folder / f"{name}.stdout", "wb") as out, \
            open(folder / f"{name}.stderr", "wb") as err:
        code = subprocess.run(target.command + ["batch", target.path(list_path)], env=target.env,
                              stdin=subprocess.DEVNULL, stdout=out, stderr=err).returncode
    heading = re.escape(f"ffhost: {target.path(list_path)}:")
    messages, other = {}, []
    for line in (folder / f"{name}.stderr").read_bytes().decode(errors="replace").splitlines():
        if found := re.match(heading + r"(\d+): (.*)", line):
            messages[int(found.group(1)) - 1] = "ffhost: " + found.group(2)
        elif line.strip():
            other.append(line.strip())
    made = [(folder / f"{index}.out").exists() for index in members]
    results = {index: messages.get(line) or (folder / f"{index}.out").read_bytes()
               for line, index in enumerate(members) if made[line] or line in messages}
    # A batch ends with its worst line's status; any other status is a crash, in the last line
    # that made its output file.
    if code in (0, 1, 2):
        return results, []
    crash = f"the batch ended with status {code}" + "".join(f": {o}" for o in other[-3:])
    crashed = max((line for line, was in enumerate(made) if was), default=None)
    if crashed is None:
        return {index: "did not run: " + crash for index in members}, []
    results[members[crashed]] = messages.get(crashed) or crash + " while this line ran"
    return results, members[crashed + 1:]


# Runs the jobs on the target in batch lists side by side; a list whose process crashed goes on
# from the line after. Returns per job its output bytes or its failure, and the process count.
def render(target, jobs, folder):
    folder.mkdir()
    count = batch_count(len(jobs))

    def run_batch(number):
        # Dealt round-robin: neighbouring jobs (one plug-in's cases, large and small) spread out.
        members, results, runs = list(range(number, len(jobs), count)), {}, 0
        while members:
            done, members = run_list(target, jobs, members, folder, f"batch{number}-{runs}")
            results.update(done)
            runs += 1
        return results, runs

    with concurrent.futures.ThreadPoolExecutor(count) as pool:
        batches = list(pool.map(run_batch, range(count)))
    results = {index: result for done, _ in batches for index, result in done.items()}
    return [results[index] for index in range(len(jobs))], sum(runs for _, runs in batches)


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def compare_frames(where, frame_bytes, outputs):
    reference_name, reference = outputs[0]
    if len(reference) != frame_bytes * FRAMES:
        return [f"{where}: {reference_name} wrote {len(reference)} bytes, "
                f"want {frame_bytes * FRAMES}"]
    found = []
    for name, output in outputs[1:]:
        if output != reference:
            offset = first_difference(reference, output)
            found.append(f"{where}: {name} differs from {reference_name} at byte "
                         f"{offset} (frame {offset // frame_bytes}, byte {offset % frame_bytes}"
                         f"; {len(output)} bytes against {len(reference)})")
    return found


def compare_info(where, texts):
    reference_name, reference = texts[0]
    found = []
    for name, text in texts[1:]:
        if text != reference:
            line = first_difference(reference, text)
            found.append(f"{where}: {name} differs from {reference_name} at line {line + 1}")
    return found


# Each job's results on every target: failures are reported as they are, and the targets that
# rendered are compared against the first of them.
def compare_job(job, named_results):
    where = f"{job.plugin} [{job.label}]"
    problems = [f"{where}: {name}: {result}" for name, result in named_results
                if isinstance(result, str)]
    rendered = [(name, result) for name, result in named_results if not isinstance(result, str)]
    if not rendered:
        return problems
    if job.frame_bytes == 0:
        return problems + compare_info(where, [(n, info_lines(r)) for n, r in rendered])
    return problems + compare_frames(where, job.frame_bytes, rendered)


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


def info_lines(output):
    return output.decode(errors="replace").split("\n")


# The results of the info jobs, then of the case jobs, on the target. The cases set parameters
# by name: without names given (the reference target), its info lists them, in a first round.
def render_target(target, plugins, names=None):
    with target.session(), tempfile.TemporaryDirectory(prefix="compare-") as folder:
        started = time.monotonic()
        if names is None:
            info, rounds = render(target, info_jobs(plugins), Path(folder, "info"))
            names = {plugin: parameter_names(info_lines(output)) if isinstance(output, bytes)
                     else [] for plugin, output in zip(plugins, info)}
            cases, more = render(target, case_jobs(plugins, names), Path(folder, "cases"))
            results, count = info + cases, rounds + more
        else:
            results, count = render(target, info_jobs(plugins) + case_jobs(plugins, names),
                                    Path(folder, "all"))
        seconds = time.monotonic() - started
    print(f"compare: {target.name}: {len(results)} lines in {count} batches, {seconds:.1f} s",
          flush=True)
    return results, names


def main(target_args):
    targets = [make_target(target_arg) for target_arg in target_args]
    plugins = plugins_of(targets)
    kept = [t for t in targets if runs_here(t)]
    if len(kept) < 2:
        sys.exit("compare: give at least two targets that run here")
    reference, names = render_target(kept[0], plugins)
    per_target = [reference] + [render_target(t, plugins, names)[0] for t in kept[1:]]
    jobs = info_jobs(plugins) + case_jobs(plugins, names)
    problems = []
    for number, job in enumerate(jobs):
        problems += compare_job(job, [(t.name, r[number]) for t, r in zip(kept, per_target)])
    for problem in problems:
        print(problem)
    skipped = len(targets) - len(kept)
    print(f"compare: {len(plugins)} plug-ins, {len(jobs) - len(plugins)} cases of {FRAMES} "
          f"frames on {', '.join(t.name for t in kept)}: {len(problems)} differences, "
          f"{skipped} target{'' if skipped == 1 else 's'} skipped")
    return 1 if problems or not plugins else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
