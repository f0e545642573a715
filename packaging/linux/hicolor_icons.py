#!/usr/bin/python3
"""Lay out the application's icons as a hicolor icon theme tree.

The Windows icon already carries the 16..256 px renders as PNG images; they are taken from it
unchanged, with the 128 px render beside it and the SVG, so every size stays the one rendering
the other builds use.

Usage: hicolor_icons.py ICON.ico 128x128.png ICON.svg NAME OUT_DIR
"""

import os
import shutil
import struct
import sys

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def ico_pngs(data):
    """(size, png bytes) for every PNG-compressed image of an .ico file."""
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        raise ValueError("not an icon file")
    for index in range(count):
        width, _, _, _, _, _, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * index)
        image = data[offset:offset + length]
        if len(image) != length or not image.startswith(PNG_SIGNATURE):
            raise ValueError("image %d is not a whole PNG" % index)
        yield width or 256, image


def place(out_dir, subdir, name, write):
    folder = os.path.join(out_dir, subdir, "apps")
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, name))


def main(ico, png128, svg, name, out_dir):
    with open(ico, "rb") as source:
        images = dict(ico_pngs(source.read()))
    for size, image in images.items():
        def write(path, image=image):
            with open(path, "wb") as target:
                target.write(image)
        place(out_dir, "%dx%d" % (size, size), name + ".png", write)
    place(out_dir, "128x128", name + ".png", lambda path: shutil.copyfile(png128, path))
    place(out_dir, "scalable", name + ".svg", lambda path: shutil.copyfile(svg, path))


if __name__ == "__main__":
    if len(sys.argv) != 6:
        sys.exit(__doc__.strip().splitlines()[-1])
    try:
        main(*sys.argv[1:])
    except (OSError, ValueError, struct.error) as error:
        sys.exit("hicolor_icons: %s" % error)
