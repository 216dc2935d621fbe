"""Windows .ico files written here from the documented layout: uncompressed 32-bit images and PNG ones."""
import struct
import zlib


def bitmap_image(width, height, colour=(0x20, 0x60, 0xC0)):
    """A 32-bit icon image: BITMAPINFOHEADER (twice the height: colour rows, then the mask), pixels, mask."""
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytes([colour[2], colour[1], colour[0], 0xFF]) * (width * height)
    mask = b"\0" * ((width + 31) // 32 * 4 * height)
    return header + pixels + mask


def png_image(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes([0x30, 0x90, 0x30, 0xFF]) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def ico(images, planes=1, bit_count=32):
    """An .ico of [(width, height, image bytes)]; `planes` and `bit_count` go into every directory entry."""
    offset = 6 + 16 * len(images)
    directory, data = b"", b""
    for width, height, image in images:
        directory += struct.pack("<BBBBHHII", width & 0xFF, height & 0xFF, 0, 0, planes, bit_count, len(image),
                                 offset + len(data))
        data += image
    return struct.pack("<HHH", 0, 1, len(images)) + directory + data


def standard_icon():
    """32 x 32 and 16 x 16 uncompressed, and a PNG 256 x 256."""
    return ico([(32, 32, bitmap_image(32, 32)), (16, 16, bitmap_image(16, 16, (0xC0, 0x20, 0x20))),
                (256, 256, png_image(256, 256))])
