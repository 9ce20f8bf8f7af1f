#!/usr/bin/env python3
"""Renders every plug-in with ffhost on ffhost's built-in test pattern, at 24 and 32 bits, at its
defaults and at one setting that shows what it does, and lays the last frame of each run side
by side on one labelled contact sheet.

usage: contact_sheet.py FFHOST PLUGIN_DIR OUT_DIR
Frames go to OUT_DIR/<plug-in>-<depth>-<defaults|shown>-<frame>.png, the sheet to
OUT_DIR/contact-sheet.png, whose path is printed.
"""
import concurrent.futures
import os
import subprocess
import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFont

# Per plug-in, a setting under which its effect is plain on the test pattern: where the defaults
# leave the picture alone (no rotation, 32-bit frames copied, a faint FX Amount) or to show
# another side of it. The sheet shows colour only, so no setting here changes alpha alone.
SHOWN = {
    "VyrKelvaron3A": {"FX Amount": 1},
    "VyrKelvaron3": {"Rotation": 0.25},
    "VyrKelvaron2A": {"Rotation": 0},
    "VyrKelvaron2": {"Multiply": 0.5},
    "VyrKelvaron1A": {"FX Amount": 1},
    "VyrKelvaron1": {"Rotation": 0.25},
    "VyrMIKelvaron1": {"Rotation": 0.25},
    "VyrDorvenna1": {"Sine Strength Y": 0.5},
    "VyrDorvenna2": {"Sine Strength Y": 1},
    "VyrDorvenna3": {"Horiz Step Y": 0.9},
    "VyrDorvenna4": {"X Y Blend": 0.5},
    "VyrDorvenna5": {"Vert Step X": 0.9},
    "VyrMovra1": {"Alpha Mode": 1, "Rotate Auto": 0, "Rotate": 0.5},
}
DEPTHS = (24, 32)
FRAMES = 3  # the automatic phases move between frames; the sheet shows the last
THUMB = (256, 192)
GAP = 8
SCALE = 2  # the default bitmap font, enlarged with its pixels kept sharp
FONT = ImageFont.load_default()
LINE = FONT.getbbox("Ay")[3] * SCALE + GAP // 2
# Any plug-in at FX Amount 0 gives back its input: the test pattern.
INPUT_RUN = ("VyrMovra1", 24, "input")


def settings(plugin):
    return (("defaults", {}), ("shown", SHOWN[plugin]))


def setting_text(params):
    return ", ".join(f"{name}={value:g}" for name, value in params.items())


def render(ffhost, library, depth, params, out_pattern):
    args = [ffhost, "run", str(library), "--depth", str(depth), "--frames", str(FRAMES),
            "--out", str(out_pattern)]
    for name, value in params.items():
        args += ["--param", f"{name}={value:g}"]
    # Many runs share the cores: idle OpenMP workers should sleep, not spin.
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, OMP_WAIT_POLICY="passive"))


def render_all(ffhost, plugin_dir, out):
    """The last frame of every run, {(plug-in, depth, "defaults" or "shown"): path}, and of
    INPUT_RUN."""
    runs = {(plugin, depth, tag): params
            for plugin in SHOWN for depth in DEPTHS for tag, params in settings(plugin)}
    runs[INPUT_RUN] = {"FX Amount": 0}
    frames = {key: out / f"{key[0]}-{key[1]}-{key[2]}-{FRAMES - 1}.png" for key in runs}
    with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
        futures = [pool.submit(render, ffhost, plugin_dir / f"{key[0]}.so", key[1], params,
                               out / f"{key[0]}-{key[1]}-{key[2]}-%d.png")
                   for key, params in runs.items()]
        for future in futures:
            future.result()
    return frames


def draw_text(image, xy, text, fill):
    _, _, right, bottom = FONT.getbbox(text)
    mask = Image.new("L", (right, bottom))
    ImageDraw.Draw(mask).text((0, 0), text, fill=255, font=FONT)
    mask = mask.resize((right * SCALE, bottom * SCALE), Image.NEAREST)
    image.paste(fill, (xy[0], xy[1], xy[0] + mask.width, xy[1] + mask.height), mask)


def thumbnail(path, caption, input_rgb=None):
    """The frame's colour, shrunk, over its caption; a frame that is the input says so."""
    with Image.open(path) as frame:
        rgb = frame.convert("RGB")
    if input_rgb is not None and ImageChops.difference(rgb, input_rgb).getbbox() is None:
        caption += " = input"
    cell = Image.new("RGB", (THUMB[0], THUMB[1] + LINE))
    cell.paste(rgb.resize(THUMB, Image.LANCZOS))
    draw_text(cell, (0, THUMB[1] + GAP // 2), caption, (255, 255, 255))
    return cell


def block(title, groups):
    """A titled block of groups, each a heading over thumbnails side by side."""
    group_widths = [len(cells) * (THUMB[0] + GAP) for _, cells in groups]
    image = Image.new("RGB", (sum(group_widths) + GAP * (len(groups) - 1),
                              2 * LINE + THUMB[1] + LINE))
    draw_text(image, (0, 0), title, (255, 220, 0))
    x = 0
    for (heading, cells), width in zip(groups, group_widths):
        draw_text(image, (x, LINE), heading, (150, 200, 255))
        for index, cell in enumerate(cells):
            image.paste(cell, (x + index * (THUMB[0] + GAP), 2 * LINE))
        x += width + GAP
    return image


def sheet(frames):
    with Image.open(frames[INPUT_RUN]) as frame:
        input_rgb = frame.convert("RGB")
    blocks = [block("Input", [("test pattern", [thumbnail(frames[INPUT_RUN], "640x480")])])]
    for plugin in SHOWN:
        groups = [(setting_text(params) or tag,
                   [thumbnail(frames[plugin, depth, tag], f"{depth}-bit", input_rgb)
                    for depth in DEPTHS])
                  for tag, params in settings(plugin)]
        blocks.append(block(plugin, groups))
    columns = 2
    width = max(part.width for part in blocks) + 4 * GAP
    height = max(part.height for part in blocks) + 2 * GAP
    rows = (len(blocks) + columns - 1) // columns
    image = Image.new("RGB", (columns * width, 2 * LINE + rows * height), (24, 24, 24))
    draw_text(image, (GAP, GAP), f"Vyr FreeFrame plug-ins on ffhost's test pattern: frame "
              f"{FRAMES} of each run, colour only (32-bit frames without their alpha)",
              (255, 255, 255))
    for index, part in enumerate(blocks):
        image.paste(part, (2 * GAP + (index % columns) * width,
                           2 * LINE + (index // columns) * height))
    return image


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    ffhost, plugin_dir, out = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
    out.mkdir(parents=True, exist_ok=True)
    path = out / "contact-sheet.png"
    sheet(render_all(ffhost, plugin_dir, out)).save(path)
    print(f"contact sheet: {path.resolve()}")


if __name__ == "__main__":
    main()
