#!/usr/bin/python3
"""Render orvane.svg into the raster icons and icon containers the build uses.

Writes, next to this script:
  32x32.png, 128x128.png, 128x128@2x.png  plain 8-bit RGBA PNGs
  icon.ico                                 Windows icon, six PNG-compressed images
  icon.icns                                macOS icon, PNG-based entries

Only the Python standard library plus the `rsvg-convert` tool (Debian package
librsvg2-bin) are needed. The output is deterministic: each PNG is reduced to
its IHDR/IDAT/IEND chunks, so no timestamps or tool metadata leak in and a
rerun reproduces identical bytes for the same rsvg-convert version.

Usage: /usr/bin/python3 icons/make-icons.py   (from any directory)
"""

import os
import shutil
import struct
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "orvane.svg")

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
# Chunks that carry the image itself; everything else (bKGD, tIME, tEXt, ...)
# is dropped so outputs do not depend on when or by which tool they were made.
KEEP_CHUNKS = (b"IHDR", b"IDAT", b"IEND")

# Flat PNGs consumed directly by the build and the packagers.
PNG_OUTPUTS = (
    ("32x32.png", 32),
    ("128x128.png", 128),
    ("128x128@2x.png", 256),
)

# Sizes inside icon.ico: the usual Windows shell sizes, smallest first.
ICO_SIZES = (16, 24, 32, 48, 64, 256)

# (OSType, pixel size) for icon.icns. The "retina" types reuse a larger render
# under the code that macOS looks up for the doubled point size.
ICNS_ENTRIES = (
    (b"icp4", 16),
    (b"icp5", 32),
    (b"ic07", 128),
    (b"ic08", 256),
    (b"ic09", 512),
    (b"ic11", 32),  # 16 pt @2x
    (b"ic12", 64),  # 32 pt @2x
    (b"ic13", 256),  # 128 pt @2x
    (b"ic14", 512),  # 256 pt @2x
    (b"ic10", 1024),  # 512 pt @2x
)


def fail(message):
    sys.stderr.write("make-icons: %s\n" % message)
    sys.exit(1)


def iter_chunks(data):
    """Yield (type, body) for each chunk of a PNG, checking structure and CRCs."""
    if not data.startswith(PNG_SIGNATURE):
        raise ValueError("not a PNG stream")
    pos = len(PNG_SIGNATURE)
    while pos < len(data):
        if pos + 12 > len(data):
            raise ValueError("truncated chunk header")
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        ctype = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if len(body) != length or pos + 12 + length > len(data):
            raise ValueError("truncated %r chunk" % ctype)
        (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
        if zlib.crc32(ctype + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in %r chunk" % ctype)
        yield ctype, body
        pos += 12 + length
        if ctype == b"IEND":
            return
    raise ValueError("missing IEND")


def make_chunk(ctype, body):
    crc = zlib.crc32(ctype + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + ctype + body + struct.pack(">I", crc)


def normalise_png(data, size):
    """Strip ancillary chunks and insist on size x size, 8-bit RGBA, no interlace.

    The app's build decodes 32x32.png with a minimal reader that only handles
    that exact form, so anything else is treated as an error rather than shipped.
    """
    chunks = list(iter_chunks(data))
    if not chunks or chunks[0][0] != b"IHDR":
        raise ValueError("IHDR is not the first chunk")
    width, height, depth, colour, comp, filt, interlace = struct.unpack(
        ">IIBBBBB", chunks[0][1])
    if (width, height) != (size, size):
        raise ValueError("rendered %dx%d, wanted %dx%d" % (width, height, size, size))
    if (depth, colour, comp, filt, interlace) != (8, 6, 0, 0, 0):
        raise ValueError("not 8-bit RGBA non-interlaced (depth %d, colour type %d, "
                         "interlace %d)" % (depth, colour, interlace))
    idat = b"".join(body for ctype, body in chunks if ctype == b"IDAT")
    # Decompress once to prove the pixel data is complete and well formed.
    raw = zlib.decompress(idat)
    if len(raw) != height * (1 + 4 * width):
        raise ValueError("pixel data has %d bytes, expected %d"
                         % (len(raw), height * (1 + 4 * width)))
    out = [PNG_SIGNATURE]
    for ctype, body in chunks:
        if ctype in KEEP_CHUNKS:
            out.append(make_chunk(ctype, body))
    return b"".join(out)


def render(rsvg, size):
    """Render the source SVG to a normalised size x size PNG (bytes)."""
    result = subprocess.run(
        [rsvg, "--format", "png", "--width", str(size), "--height", str(size),
         SOURCE],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        fail("rsvg-convert failed at %d px: %s"
             % (size, result.stderr.decode("utf-8", "replace").strip()))
    try:
        return normalise_png(result.stdout, size)
    except ValueError as err:
        fail("bad render at %d px: %s" % (size, err))


def build_ico(pngs):
    """ICONDIR + one ICONDIRENTRY per image, then the PNG blobs in order."""
    count = len(ICO_SIZES)
    header = struct.pack("<HHH", 0, 1, count)  # reserved, type 1 = icon, count
    offset = len(header) + 16 * count
    entries = []
    blobs = []
    for size in ICO_SIZES:
        blob = pngs[size]
        dim = 0 if size >= 256 else size  # a zero byte stands for 256 px
        entries.append(struct.pack(
            "<BBBBHHII",
            dim, dim,   # width, height
            0,          # palette colours: none
            0,          # reserved
            1,          # colour planes
            32,         # bits per pixel
            len(blob),  # bytes of image data
            offset))    # where the image data starts
        blobs.append(blob)
        offset += len(blob)
    return header + b"".join(entries) + b"".join(blobs)


def build_icns(pngs):
    """'icns' + total length, then (type, length incl. 8-byte header, PNG) entries."""
    body = b"".join(
        ostype + struct.pack(">I", 8 + len(pngs[size])) + pngs[size]
        for ostype, size in ICNS_ENTRIES)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def write(name, data):
    path = os.path.join(HERE, name)
    tmp = path + ".tmp"
    with open(tmp, "wb") as handle:
        handle.write(data)
    os.replace(tmp, path)
    print("wrote %s (%d bytes)" % (os.path.relpath(path, os.path.dirname(HERE)), len(data)))


def main():
    rsvg = shutil.which("rsvg-convert")
    if rsvg is None:
        fail("rsvg-convert not found; install the librsvg2-bin package")
    if not os.path.isfile(SOURCE):
        fail("missing %s" % SOURCE)

    sizes = set(size for _, size in PNG_OUTPUTS)
    sizes.update(ICO_SIZES)
    sizes.update(size for _, size in ICNS_ENTRIES)
    pngs = {size: render(rsvg, size) for size in sorted(sizes)}

    for name, size in PNG_OUTPUTS:
        write(name, pngs[size])
    write("icon.ico", build_ico(pngs))
    write("icon.icns", build_icns(pngs))


if __name__ == "__main__":
    main()
