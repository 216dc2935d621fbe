"""Windows .ico files written here from the documented layout: uncompressed 32-bit images and PNG ones."""
import struct
import zlib


def bitmap_image(width, height, colour=(0x20, 0x60, 0xC0), mask=True):
    """A 32-bit icon image: BITMAPINFOHEADER (twice the height: colour rows, then the mask), pixels, mask
    (left out when `mask` is false, as favicon makers write a 32-bit image)."""
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytes([colour[2], colour[1], colour[0], 0xFF]) * (width * height)
    mask_rows = b"\0" * ((width + 31) // 32 * 4 * height) if mask else b""
    return header + pixels + mask_rows


PNG_CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}  # by colour type: grey, RGB, palette, grey and alpha, RGBA


def png_image(width, height, bit_depth=8, colour_type=6):
    """A PNG image of one colour (RGBA, 8 bits a channel, unless told), whose IHDR gives its depth."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    pixel = bytes([0x30, 0x90, 0x30, 0xFF][:PNG_CHANNELS[colour_type]] * (bit_depth // 8))
    rows = b"".join(b"\0" + pixel * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, bit_depth, colour_type, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def tiny_bitmap_image():
    """The smallest image an icon can hold: 1 x 1 pixel at 1 bit, its palette, its row and its mask row."""
    return struct.pack("<IiiHHIIiiII", 40, 1, 2, 1, 1, 0, 0, 0, 0, 0, 0) + b"\0" * 8 + b"\0" * 4 + b"\0" * 4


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
