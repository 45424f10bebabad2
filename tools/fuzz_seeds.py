#!/usr/bin/env python3
"""fuzz_seeds.py: writes the binary seed inputs of the fuzz targets.

    tools/fuzz_seeds.py [kind ...]

Each kind's seeds go to tests/<folder>/fuzz/corpus/<kind>/gen-<name>, made
the same way on every run: disc images, memory cards, savestate container
edits, thumbnails, pictures, capture stores and netplay records that reach
their readers' branches. A fuzz run grows each corpus from them; a
minimised corpus (libFuzzer's -merge=1) keeps what adds coverage. Without
arguments every kind is written.
"""

import os
import struct
import sys
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

KINDS = {}


def kind(folder, name):
    def register(fn):
        KINDS[name] = (folder, fn)
        return fn
    return register


def u16(v):
    return struct.pack("<H", v & 0xFFFF)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def both32(v):
    return struct.pack("<I", v) + struct.pack(">I", v)


def both16(v):
    return struct.pack("<H", v) + struct.pack(">H", v)


# ---- ISO9660 images (the ISO target prepends LBAs 0-15) -------------------

SECTOR = 2048


def dir_record(name, lba, size, directory=False, length=None, id_length=None):
    ident = name if isinstance(name, bytes) else name.encode("latin-1")
    n = 33 + len(ident)
    n += n & 1
    if length is not None:
        n = length
    rec = bytearray(max(n, 33 + len(ident)))
    rec[0] = n & 0xFF
    rec[2:10] = both32(lba)
    rec[10:18] = both32(size)
    rec[25] = 0x02 if directory else 0x00
    rec[28:32] = both16(1)
    rec[32] = len(ident) if id_length is None else id_length
    rec[33:33 + len(ident)] = ident
    return bytes(rec[:n]) if n <= len(rec) else bytes(rec) + bytes(n - len(rec))


def pvd(root_lba, root_size, volume_sectors, volume_id=b"KORVANE"):
    s = bytearray(SECTOR)
    s[0] = 1
    s[1:6] = b"CD001"
    s[6] = 1
    s[40:72] = volume_id.ljust(32, b" ")
    s[80:88] = both32(volume_sectors)
    s[156:156 + 34] = dir_record(b"\x00", root_lba, root_size, True)
    return bytes(s)


def sector(*records, pad=SECTOR):
    data = b"".join(records)
    return data + bytes(pad - len(data) % pad) if len(data) % pad else data


def iso(sectors):
    """LBAs 16.. as the input (the entry adds 0-15)."""
    return b"".join(sectors)


@kind("devices", "iso")
def iso_seeds():
    cnf = b"BOOT = cdrom:\\SLUS_000.01;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFF00\r\n"
    dot = [dir_record(b"\x00", 17, SECTOR, True), dir_record(b"\x01", 17, SECTOR, True)]
    # A root with SYSTEM.CNF, the executable and a folder with two files.
    root = sector(*dot, dir_record("SYSTEM.CNF;1", 19, len(cnf)), dir_record("SLUS_000.01;1", 20, 4096),
                  dir_record("DATA", 18, SECTOR, True))
    sub = sector(dir_record(b"\x00", 18, SECTOR, True), dir_record(b"\x01", 17, SECTOR, True),
                 dir_record("MOVIE.STR;1", 22, 3000), dir_record("sound.vb;1", 21, 10))
    yield "layout", iso([pvd(17, SECTOR, 23), root, sub, sector(cnf), sector(b"PS-X EXE" + bytes(4088)),
                         sector(b"\x55" * 10), sector(b"\x77" * 3000)])
    # Records that break their rules: too short, no identifier, an
    # identifier longer than the record, a zero length mid-sector.
    odd = sector(*dot, dir_record("SHORT", 19, 4, length=20), dir_record("NOID", 19, 4, id_length=0),
                 dir_record("LONGNAME;1", 19, 4, length=36, id_length=200), b"\x00" * 7,
                 dir_record("SYSTEM.CNF", 19, len(cnf)))
    yield "odd-records", iso([pvd(17, SECTOR, 20), odd, sector(b""), sector(cnf)])
    # A root of two sectors whose second holds the files; the first ends in
    # padding.
    first = dot + [dir_record("PAD%02d;1" % i, 20, 1) for i in range(40)]
    two = sector(*first[:45]) + sector(dir_record("SYSTEM.CNF;1", 20, len(cnf)), dir_record("SUB", 21, 0, True))
    yield "two-sector-root", iso([pvd(17, 2 * SECTOR, 40), two, sector(cnf), sector(*dot)])
    # Extents past the image and past the volume, a folder of size 0.
    far = sector(*dot, dir_record("SYSTEM.CNF;1", 900000, len(cnf)), dir_record("BIG", 18, 0xFFFFFFF0, True),
                 dir_record("OUT", 0x7FFFFFFF, SECTOR, True))
    yield "far-extents", iso([pvd(17, 0x7FFFFFFF, 19), far, sector(*dot)])
    # Not a volume descriptor, and one whose root is LBA 0.
    yield "no-cd001", iso([b"\x01CD002" + bytes(SECTOR - 6)])
    yield "root-at-zero", iso([pvd(0, SECTOR, 0)])
    # The same volume in raw sectors: mode 1, mode 2 form 1 (data after the
    # subheader) and form 2, and a last sector cut short.
    sync = b"\x00" + b"\xFF" * 10 + b"\x00"
    def raw(sectors, mode, subheader=b"\x00\x00\x08\x00"):
        out = b""
        for i, data in enumerate(sectors):
            lba = 16 + i + 150
            header = sync + bytes([lba // 4500 // 10 * 16 + lba // 4500 % 10, 0, 0, mode])
            if mode == 1:
                out += header + data + bytes(288)
            else:
                out += header + subheader * 2 + data + bytes(280)
        return out
    volume = [pvd(17, SECTOR, 20), root, sub, sector(cnf)]
    yield "raw-mode1", raw(volume, 1)
    yield "raw-mode2-form1", raw(volume, 2)
    yield "raw-mode2-form2", raw(volume, 2, b"\x00\x00\x20\x00")
    yield "raw-cut-short", raw(volume, 2)[:-1000]
    # Lower-case names and a file that is only its name.
    lower = sector(*dot, dir_record("system.cnf;1", 18, len(cnf)), dir_record("data", 19, SECTOR, True))
    yield "lower-case", iso([pvd(17, SECTOR, 0), lower, sector(cnf), sector(dir_record("X", 18, 1))])


# ---- Memory cards --------------------------------------------------------

FRAME = 128
CARD = 128 * 1024


def seal(frame):
    x = 0
    for b in frame[:127]:
        x ^= b
    frame[127] = x


def formatted_card():
    card = bytearray(b"\xFF" * CARD)
    card[:64 * FRAME] = bytes(64 * FRAME)
    card[0:2] = b"MC"
    header = card[0:FRAME]
    seal(header)
    card[0:FRAME] = header
    for f in range(1, 16):
        d = bytearray(FRAME)
        d[0] = 0xA0
        d[8] = d[9] = 0xFF
        seal(d)
        card[f * FRAME:(f + 1) * FRAME] = d
    for f in range(16, 36):
        card[f * FRAME:f * FRAME + 4] = b"\xFF" * 4
        card[f * FRAME + 8] = card[f * FRAME + 9] = 0xFF
    card[63 * FRAME:64 * FRAME] = header
    return card


def directory(card, block, state, size, next_block, name):
    d = bytearray(FRAME)
    d[0] = state
    d[4:8] = u32(size)
    d[8:10] = u16(next_block)
    d[10:10 + len(name)] = name
    seal(d)
    card[block * FRAME:(block + 1) * FRAME] = d


@kind("devices", "memcard")
def memcard_seeds():
    yield "formatted", bytes(formatted_card())
    card = formatted_card()
    # A save of three linked blocks, one of one block, a deleted one.
    directory(card, 1, 0x51, 3 * 8192, 1, b"BASLUS-00001GAME0")
    directory(card, 2, 0x52, 0, 2, b"")
    directory(card, 3, 0x53, 0, 0xFFFF, b"")
    directory(card, 4, 0x51, 8192, 0xFFFF, b"BASLUS-00001OPT")
    directory(card, 5, 0xA1, 8192, 0xFFFF, b"BASLUS-00001OLD")
    title = bytearray(FRAME)
    title[0:2] = b"SC"
    title[2] = 0x11
    title[3] = 1
    title[4:4 + 8] = "\x82\x60\x82\x61".encode("latin-1") * 2
    card[64 * FRAME:65 * FRAME] = title  # the first frame of block 1
    yield "saves", bytes(card)
    yield "unformatted", bytes(CARD)
    yield "header-only", b"MC" + bytes(126)
    yield "one-byte-short", bytes(formatted_card()[:-1])
    yield "one-byte-long", bytes(formatted_card()) + b"\x00"
    yield "empty", b""


# ---- Savestate container edits -------------------------------------------

def edit(op, section, arg=0, data=b""):
    return bytes([op, section]) + u32(arg) + bytes([len(data)]) + data


@kind("state", "container")
def container_seeds():
    yield "unchanged", b"\x00"
    # Every section of the container with its length off by one word either
    # way, and stored compressed with a raw length that lies.
    for sid in range(1, 17):
        yield "section%02d-shorter" % sid, b"\x00" + edit(0, sid, -4)
        yield "section%02d-longer" % sid, b"\x00" + edit(0, sid, 4, b"\xAB" * 4)
        yield "section%02d-compressed-lie" % sid, b"\x00" + edit(2, sid, 0, u32(0x100))
    yield "section08-compressed", b"\x00" + edit(2, 8)
    yield "cpu-pc-changed", b"\x00" + edit(1, 1, 32 * 4, u32(0x80020000))
    yield "timers-garbage", b"\x00" + edit(1, 5, 0, b"\xFF" * 48)
    yield "interrupts-old-form", b"\x00" + edit(0, 4, -4)
    yield "dirty-words-many", b"\x00" + edit(0, 14, 4096, b"\x01" * 64)
    yield "dirty-empty", b"\x00" + edit(0, 14, -64)
    yield "sio-without-rumble", b"\x00" + edit(0, 13, -16)
    yield "icache-dropped", b"\x00" + edit(5, 16)
    yield "ram-dropped", b"\x00" + edit(5, 2)
    yield "gpu-repeated", b"\x00" + edit(6, 7) + edit(1, 7, 0, b"\xFF" * 16)
    yield "unknown-ids", b"\x00" + edit(0, 20, 12, b"x" * 12) + edit(0, 40, 8) + edit(0, 0, 4)
    yield "length-field-lies", b"\x00" + edit(3, 9, 0xFFFFFFF0, u32(0))
    yield "length-past-limit", b"\x00" + edit(3, 10, 0x04000001)
    yield "flag-two", b"\x00" + edit(4, 12, 2)
    yield "id-renamed", b"\x00" + edit(7, 15, 3)
    yield "count-short", b"\x00" + edit(8, 0, 7, u32(5))
    yield "version-old", b"\x00" + edit(8, 0, 1, u32(6))
    # Whole containers behind this build's header (byte 0 = 3): sections of
    # every id with lengths that fit no device, a repeated id, a zlib stream
    # cut short, and a count past the sections.
    def plain(sid, payload, flag=0):
        return u32(sid) + u32(flag) + struct.pack("<Q", len(payload)) + payload
    header = bytes(28) + u32(4) + u32(0)
    yield "raw-sections", b"\x03" + header + plain(1, bytes(12)) + plain(2, b"") + plain(14, bytes(8)) + plain(31, b"x")
    stream = zlib.compress(bytes(4096), 1)
    yield "raw-cut-stream", b"\x03" + bytes(28) + u32(2) + u32(0) + plain(3, u32(4096) + stream[:-6], 1) + plain(3, b"")
    yield "raw-count-past-end", b"\x03" + bytes(28) + u32(900) + u32(0) + plain(16, bytes(4096))
    yield "raw-no-stamp", b"\x01" + u32(0x50535842) + u32(7) + bytes(28)


# ---- Thumbnails ----------------------------------------------------------

@kind("state", "thumb")
def thumb_seeds():
    pixels = b"".join(u32(0xFF000000 | (x * 2) << 16 | (y * 2) << 8 | (x ^ y))
                      for y in range(96) for x in range(128))
    head = u32(0x48545350) + u32(128) + u32(96)
    yield "picture", head + pixels
    yield "short", head + pixels[:-4]
    yield "longer", head + pixels + b"tail"
    yield "wrong-size", u32(0x48545350) + u32(96) + u32(128) + pixels
    yield "wrong-magic", u32(0x48545351) + u32(128) + u32(96) + pixels
    yield "empty", b""


# ---- Pictures ------------------------------------------------------------

def png(width, height, colour_type, rows, depth=8, interlace=0, palette=None, trns=None):
    def chunk(tag, body):
        return u32be(len(body)) + tag + body + u32be(zlib.crc32(tag + body))
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", u32be(width) + u32be(height) + bytes([depth, colour_type, 0, 0, interlace]))
    if palette:
        out += chunk(b"PLTE", palette)
    if trns:
        out += chunk(b"tRNS", trns)
    out += chunk(b"IDAT", zlib.compress(rows))
    return out + chunk(b"IEND", b"")


def u32be(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def tga(width, height, bpp, pixels, image_type=2, descriptor=0, colour_map=None):
    cmap = colour_map or b""
    header = bytes([0, 1 if cmap else 0, image_type]) + u16(0) + u16(len(cmap) // 3 if cmap else 0)
    header += bytes([24 if cmap else 0]) + u16(0) + u16(0) + u16(width) + u16(height)
    header += bytes([bpp, descriptor])
    return header + cmap + pixels


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, length):
        for i in range(length - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i) & 1
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                if self.acc == 0xFF:
                    self.out.append(0)
                self.acc = self.n = 0

    def flush(self):
        while self.n:
            self.put(1, 1)
        return bytes(self.out)


# The standard luminance tables (ITU T.81 annex K).
DC_BITS = [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]
DC_VALS = list(range(12))
AC_BITS = [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D]
AC_VALS = bytes.fromhex(
    "01020300041105122131410613516107227114328191a1082342b1c11552d1f02433627282090a161718191a25262728292a3435363738"
    "393a434445464748494a535455565758595a636465666768696a737475767778797a838485868788898a92939495969798999aa2a3a4a5"
    "a6a7a8a9aab2b3b4b5b6b7b8b9bac2c3c4c5c6c7c8c9cad2d3d4d5d6d7d8d9dae1e2e3e4e5e6e7e8e9eaf1f2f3f4f5f6f7f8f9fa")


def huffman_codes(bits, values):
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


def jpeg(width, height, components, blocks_dc, progressive=False, restart=0):
    """A baseline JPEG whose blocks carry only DC values (every AC is zero)."""
    def segment(marker, body):
        return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body
    out = b"\xFF\xD8"
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += segment(0xDB, b"\x00" + bytes([1] * 64))
    sampling = [0x22 if components == 3 else 0x11] + [0x11] * (components - 1)
    sof = bytes([8]) + struct.pack(">HH", height, width) + bytes([components])
    for c in range(components):
        sof += bytes([c + 1, sampling[c], 0])
    out += segment(0xC2 if progressive else 0xC0, sof)
    out += segment(0xC4, b"\x00" + bytes(DC_BITS) + bytes(DC_VALS))
    out += segment(0xC4, b"\x10" + bytes(AC_BITS) + AC_VALS)
    if restart:
        out += segment(0xDD, struct.pack(">H", restart))
    sos = bytes([components])
    for c in range(components):
        sos += bytes([c + 1, 0x00])
    sos += bytes([0, 63, 0])
    out += segment(0xDA, sos)
    dc, ac = huffman_codes(DC_BITS, DC_VALS), huffman_codes(AC_BITS, list(AC_VALS))
    bits = Bits()
    previous = [0] * components
    tail = b""
    for index, (value, c) in enumerate(blocks_dc):
        if restart and index and components == 1 and index % restart == 0:
            tail += bits.flush() + bytes([0xFF, 0xD0 + (index // restart - 1) % 8])
            bits = Bits()
            previous = [0] * components
        diff = value - previous[c]
        previous[c] = value
        size = abs(diff).bit_length()
        bits.put(*dc[size])
        if size:
            bits.put(diff if diff > 0 else diff + (1 << size) - 1, size)
        bits.put(*ac[0])
    return out + tail + bits.flush() + b"\xFF\xD9"


@kind("launcher", "picture")
def picture_seeds():
    grey = b"".join(b"\x00" + bytes((x * 16 + y) & 0xFF for x in range(8)) for y in range(8))
    yield "png-grey", png(8, 8, 0, grey)
    rgba = b"".join(b"\x04" + b"".join(bytes([x * 60, y * 60, 128, 255 * (x & 1)]) for x in range(4))
                    for y in range(4))
    yield "png-rgba-paeth", png(4, 4, 6, rgba)
    pal = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255])
    yield "png-palette-trns", png(4, 2, 3, b"\x00" + bytes([0x01, 0x23]) + b"\x02" + bytes([0x32, 0x10]), depth=4,
                                  palette=pal, trns=b"\x00\xFF")
    yield "png-interlaced", png(8, 8, 2, b"".join(b"\x00" + bytes(range(24)) for _ in range(15)), interlace=1)
    yield "png-16bit", png(2, 2, 2, b"".join(b"\x00" + bytes(range(12)) for _ in range(2)), depth=16)
    # A flag sheet: 26 x 26 cells of 2 x 2 pixels, every other cell drawn.
    sheet = b"".join(b"\x00" + b"".join(bytes([200, 0, 0, 255 if ((x // 2) + (y // 2)) % 2 else 0])
                                        for x in range(52)) for y in range(52))
    yield "png-flag-sheet", png(52, 52, 6, sheet)
    yield "tga-rgb", tga(4, 2, 24, bytes(range(24)))
    yield "tga-rgba-top-left", tga(2, 2, 32, bytes(range(16)), descriptor=0x28)
    rle = bytes([0x83]) + bytes([10, 20, 30]) + bytes([0x03]) + bytes(range(12))
    yield "tga-rle", tga(4, 2, 24, rle, image_type=10)
    yield "tga-colour-mapped", tga(2, 2, 8, bytes([0, 1, 1, 0]), image_type=1, colour_map=bytes(range(6)))
    yield "tga-grey", tga(2, 2, 8, bytes([0, 64, 128, 255]), image_type=3)
    yield "jpeg-grey", jpeg(8, 8, 1, [(40, 0)])
    blocks = []
    for mcu in range(2):
        blocks += [(10 * k + mcu, 0) for k in range(4)] + [(-5, 1), (7, 2)]
    yield "jpeg-colour-420", jpeg(32, 16, 3, blocks)
    yield "jpeg-progressive-header", jpeg(8, 8, 1, [(3, 0)], progressive=True)
    yield "jpeg-restart", jpeg(16, 8, 1, [(1, 0), (2, 0)], restart=1)
    yield "tga-huge-header", tga(0xFFFF, 0xFFFF, 32, b"")
    yield "png-huge-header", png(60000, 60000, 6, b"\x00" * 16)


# ---- Capture store -------------------------------------------------------

@kind("dispatch", "capture_store")
def capture_store_seeds():
    pages = bytes([0x10, 0x11, 0x12, 0x80, 0x81, 0xF0, 0x05, 0x06])
    capture = b'[\n  {\n    "schema": "korvane overlay capture v2"\n  }\n]\n'
    log = b'{"schema":"korvane overlay capture addendum v1","captures":[]}\n'
    for name, flags in (("history", 1), ("immutable", 3), ("taken-name", 5), ("all", 7), ("off", 0)):
        yield name, bytes([flags]) + pages + b"\x55" + u16(len(capture)) + capture + u16(9) + b'["other"]' + log
    yield "log-without-newline", b"\x05" + pages + b"\x01" + u16(0) + u16(2) + b"[]" + b'{"a":1}'
    yield "no-pages", b"\x01" + bytes([0x00] * 8) + b"\x00" + u16(0) + u16(0)


# ---- Netplay records -----------------------------------------------------

def cstr(text, size):
    raw = text.encode("utf-8")[:size - 1]
    return raw + bytes(size - len(raw))


def i32(v):
    return struct.pack("<i", v)


@kind("launcher", "netplay_records")
def netplay_seeds():
    def lobby(ident, name, players, seats, locked=0, latency=40, country="de"):
        return (cstr(ident, 40) + cstr(name, 160) + i32(players) + i32(seats) + i32(locked) + i32(latency) + i32(0)
                + cstr(country, 4) + i32(1) + i32(2) + i32(0))

    def member(seat, name, host=0, is_self=0, latency=30, spectator=0):
        return (i32(seat) + cstr(name, 64) + i32(1) + i32(host) + i32(latency) + i32(is_self) + i32(1) + i32(1)
                + i32(0) + i32(spectator) + i32(1) + i32(1) + i32(0) + cstr("fr", 4))

    def chat(sender, text, seq, own=0, system=0):
        return cstr(sender, 64) + cstr(text, 256) + i32(own) + i32(system) + i32(seq)

    def mod(ident, name):
        return cstr(ident, 96) + cstr("1.0.0", 64) + cstr(name, 64) + i32(1) + cstr("", 96) + i32(0) + cstr("", 192)

    def text(t):
        raw = t.encode("utf-8")
        return bytes([len(raw)]) + raw

    launch = i32(1) + i32(0) + bytes(16) + i32(0) + bytes(36) + i32(2) + i32(2) + u32(3) + i32(-1) + i32(3) + i32(6)
    launch += bytes(20) + u32(7) + cstr("0.0.0.0:7777", 64) + cstr("10.0.0.2:7778", 64)

    def seed(flags, seats, members, lobbies=(), chats=(), mods=(), extra=b""):
        out = bytes([flags]) + bytes([seats, 0, 1, 2, 8, 0, 3, 6, 0, 1, 100]) + i32(1) + bytes([0, 1, 0])
        out += bytes([len(lobbies)]) + b"".join(lobbies)
        out += bytes([len(members)]) + b"".join(members)
        out += bytes([len(chats)]) + b"".join(chats) + bytes([len(chats)]) + b"".join(chats)
        out += bytes([len(mods)]) + b"".join(mods) + bytes(len(mods))
        out += b"\x00" + b"\x01" + cstr("192.168.1.2", 64) + cstr("Local network", 64)
        return out + launch + extra

    lobbies = [lobby("lan:192.168.1.9:7777", "Friday night", 1, 2), lobby("abc", "\u30ed\u30d3\u30fc", 7, 8, 1)]
    members = [member(0, "Ada", host=1, is_self=1), member(1, "Bob"), member(64, "Watcher", spectator=1)]
    chats = [chat("Bob", "hi %s %n", 1), chat("", "Bob joined", 2, system=1)]
    mods = [mod("brolt.enhancement.widescreen", "Widescreen")]
    yield "netplay-view", seed(0x01, 2, [], lobbies, chats)
    yield "lobby-host", seed(0x85, 2, members, (), chats, mods)
    yield "lobby-guest-swap", seed(0x91, 4, members, (), (), (), text("name_rejected") + text("Bob"))
    yield "lobby-launch", seed(0x89, 2, members[:2], (), (), mods)
    yield "seats-out-of-range", seed(0x81, 0xF0, [member(-3, "Neg"), member(200, "Far"), member(7, "Last")])


# ---- Translation tables (byte 0: language and capture) --------------------

def halfword_hex(values):
    return "".join("%02x%02x" % (v & 0xFF, v >> 8) for v in values)


@kind("enhance", "xlate_tables")
def xlate_seeds():
    def uploaded(x, y):
        return (x * 7 + y * 131) & 0x7FFF
    expected = [uploaded(100 + c, 36 + r) for r in range(2) for c in range(4)]
    replacement = [0x7C00 | (i * 3) for i in range(8)]
    full = (
        '[[entry]]\nsrc_hex = "82a082a282a4"\nen = "Hello"\nfr = "Salut"\n'
        '[[entry]]\nsrc_hex = "83418343"\nterm = "ffff"\nen = "Go"\n'
        '[[entry]]\nsrc_hex = "814081408140"\nterm = "none"\nen = "\\u3000 \\n\\f\\r"\n'
        '[[entry]]\nsrc_hex = "5354415254"\nen = "\u30b9\u30bf\u30fc\u30c8"\n'
        '[[entry]]\nsrc_hex = "889f88a088a188a2"\nram_addr = 0x80031100\nen = "Line one\\nLine two"\n'
        '[[glyph_label]]\naddr = 0x80031000\nsrc_hex = "82a082a282a482a6"\nwidth = 8\nen = "Label"\n'
        '[[msg_sep]]\naddr = 0x80031200\n'
        '[[vram_patch]]\nx = 100\ny = 36\nw = 4\nh = 2\nsrc_hex = "%s"\nen_hex = "%s"\n'
        % (halfword_hex(expected), halfword_hex(replacement)))
    yield "all-kinds-en", b"\x00" + full.encode()
    yield "all-kinds-fr-capture", b"\x05" + full.encode()
    yield "all-kinds-jp", b"\x02" + full.encode()
    edge = (
        '[[vram_patch]]\nx = 1\ny = 1\nw = 9223372036854775807\nh = 9223372036854775807\nsrc_hex = "0000"\nen_hex = "0000"\n'
        '[[vram_patch]]\nx = -9223372036854775808\ny = 0\nw = 1\nh = 1\nsrc_hex = "0000"\nen_hex = "0000"\n'
        '[[vram_patch]]\nx = 1023\ny = 511\nw = 2\nh = 1\nsrc_hex = "00000000"\nen_hex = "00000000"\n'
        '[[glyph_label]]\naddr = 0x807FFFFE\nsrc_hex = "82a0"\nwidth = 9223372036854775807\nen = "x"\n'
        '[[glyph_label]]\naddr = -1\nsrc_hex = "82a0"\nen = "x"\n'
        '[[entry]]\nsrc_hex = "82a0"\nram_addr = -9223372036854775808\nen = "x"\n'
        '[[msg_sep]]\naddr = 0xFFFFFFFFFFFF\n')
    yield "integers-at-their-limits", b"\x00" + edge.encode()
    odd = (
        'entry = 7\n[[entry]]\nsrc_hex = "zz"\nen = "x"\n[[entry]]\nsrc_hex = "82a"\nen = "odd"\n'
        '[[entry]]\nsrc_hex = "82a0"\nen = 5\n[[glyph_label]]\nsrc_hex = "82a0"\n'
        '[[vram_patch]]\nx = "1"\nsrc_hex = "00"\n')
    yield "wrong-types", b"\x00" + odd.encode()
    yield "not-toml", b"\x00[[entry\nsrc_hex = \n"


# ---- Mod archives, manifests, state files --------------------------------

FEATURE_MANIFEST = """format_version = 6
id = "fuzz.example"
version = "1.2.0"
name = "Example"
author = "Someone"
description = "Every kind of element."

[[target]]
game_id = "SLUS-00001"

[[feature]]
id = "gfx"
name = "Graphics"
default_enabled = true

[[feature]]
id = "extra"
name = "Extra"

[[option]]
feature = "gfx"
id = "level"
label = "Level"
type = "integer"
default = 2
min = 0
max = 8
step = 2

[[option]]
feature = "gfx"
id = "mode"
label = "Mode"
type = "choice"
default = "a"
choices = [{ value = "a", label = "A" }, { value = "b", label = "B" }]

[[patch]]
feature = "gfx"
target = "main_exe"
address = 0x80010000
expected = "00000000"
replacement = "01000000"

[[resource]]
feature = "extra"
id = "art"
label = "Art"
format = "file"
"""

LEGACY_MANIFEST = """format_version = 1
id = "fuzz.legacy"
version = "0.1.0"
name = "Legacy"

[[target]]
game_id = "*"

[[option]]
id = "on"
label = "On"
type = "boolean"
default = "true"
"""


def zip_archive(entries, comment=b""):
    """entries: (name, data, method, flags); method 0 stored or 8 deflate."""
    local, central = b"", b""
    for name, data, method, flags in entries:
        raw = name.encode("utf-8") if isinstance(name, str) else name
        body = data
        if method == 8:
            c = zlib.compressobj(6, zlib.DEFLATED, -15)
            body = c.compress(data) + c.flush()
        crc = zlib.crc32(data)
        offset = len(local)
        local += b"PK\x03\x04" + u16(20) + u16(flags) + u16(method) + u32(0) + u32(crc) + u32(len(body))
        local += u32(len(data)) + u16(len(raw)) + u16(0) + raw + body
        central += b"PK\x01\x02" + u16(20) + u16(20) + u16(flags) + u16(method) + u32(0) + u32(crc)
        central += u32(len(body)) + u32(len(data)) + u16(len(raw)) + u16(0) + u16(0) + u16(0) + u16(0)
        central += u32(0) + u32(offset) + raw
    end = b"PK\x05\x06" + u16(0) + u16(0) + u16(len(entries)) + u16(len(entries)) + u32(len(central))
    end += u32(len(local)) + u16(len(comment)) + comment
    return local + central + end


@kind("mods", "mod_zip")
def mod_zip_seeds():
    manifest = FEATURE_MANIFEST.encode()
    yield "package-deflated", zip_archive([("manifest.toml", manifest, 8, 0), ("data/", b"", 0, 0),
                                           ("data/art.png", b"\x89PNG" + bytes(20), 8, 0)])
    yield "package-stored", zip_archive([("manifest.toml", LEGACY_MANIFEST.encode(), 0, 0)], b"comment")
    yield "package-in-folder", zip_archive([("pkg/manifest.toml", manifest, 8, 8), ("pkg/readme.txt", b"hi", 0, 0)])
    yield "traversal", zip_archive([("../evil.txt", b"x", 0, 0), ("manifest.toml", manifest, 0, 0)])
    yield "encrypted", zip_archive([("manifest.toml", manifest, 0, 1)])
    yield "backslashes", zip_archive([("a\\manifest.toml", manifest, 8, 0)])
    yield "two-manifests", zip_archive([("manifest.toml", manifest, 8, 0), ("b/manifest.toml", manifest, 8, 0)])
    yield "empty-archive", zip_archive([])
    yield "not-a-zip", b"PK\x03\x04" + bytes(40)


@kind("mods", "mod_manifest")
def mod_manifest_seeds():
    yield "features", FEATURE_MANIFEST.encode()
    yield "legacy", LEGACY_MANIFEST.encode()
    for name in sorted(os.listdir(os.path.join(ROOT, "mods", "bundled"))):
        for version in sorted(os.listdir(os.path.join(ROOT, "mods", "bundled", name))):
            with open(os.path.join(ROOT, "mods", "bundled", name, version, "manifest.toml"), "rb") as f:
                yield "bundled-" + name, f.read()
    yield "dependencies", (FEATURE_MANIFEST.replace('version = "1.2.0"', 'version = "1.2.0"\nconflicts = ["x.y"]')
                           + '\n[[dependency]]\nid = "psx.enhancement.cd-speed"\nversion = ">=1.0.0"\n').encode()


@kind("mods", "mod_state_toml")
def mod_state_seeds():
    yield "format-2", (b'format_version = 2\n\n[[package]]\nid = "legacy"\nversion = "1.0.0"\nenabled = true\n'
                       b'[package.values]\nfast = "true"\n\n[[package]]\nid = "feat"\n\n'
                       b'[[feature]]\npackage_id = "feat"\nid = "gfx"\nenabled = true\n[feature.values]\nlevel = "4"\n'
                       b'\n[[feature]]\npackage_id = "feat"\nid = "sound"\nenabled = false\n'
                       b'[feature.resources]\nbank = "/data/bank.bin"\n')
    yield "format-1", (b'format_version = 1\n[[package]]\nid = "legacy"\nenabled = 1\nversion = 3\n'
                       b'[package.values]\nn = 7\nb = true\ns = "x"\n')
    yield "missing-packages", (b'format_version = 2\n[[package]]\nid = "gone"\nversion = "0.9.0"\nenabled = true\n'
                               b'[package.values]\nx = "1"\n[[feature]]\npackage_id = "gone"\nid = "f"\nenabled = true\n')
    yield "awkward-texts", ('format_version = 2\n[[feature]]\npackage_id = "feat"\nid = "gfx"\nenabled = true\n'
                            '[feature.values]\n"cd.speed" = "q\\" b\\\\ lf\\n ctl\\u0001"\n"\u00e9" = "\u30ed"\n'
                            '[feature.resources]\nbank = "C:/games/psx:bios.bin"\n').encode()
    yield "refused", b'format_version = 3\n'


# ---- Debug commands: one request a line ----------------------------------

def debug_commands():
    table = os.path.join(ROOT, "debug", "debug_command_table.cpp")
    names = []
    with open(table) as f:
        for line in f:
            line = line.strip()
            if line.startswith('{"'):
                names.append(line[2:line.index('"', 2)])
    return names


@kind("debug", "debug_command")
def debug_seeds():
    names = debug_commands()
    args = [',"id":7}', ',"id":8,"addr":"0x80010000","len":64,"count":4}',
            ',"id":9,"on":1,"enable":1,"n":3,"frame":2,"path":"out.json"}',
            ',"id":10,"addr_lo":"0x80000000","addr_hi":"0x80200000","max_entries":8,"set":"static","top":3}',
            ',"id":11,"slot":1,"offset":128,"lo":0,"hi":16,"x":0,"y":0,"w":16,"h":16,"mode":"on"}']
    per_seed = 40
    for first in range(0, len(names), per_seed):
        lines = []
        for index in range(first, min(first + per_seed, len(names))):
            if names[index] == "quit":
                continue
            lines.append(u16(index) + args[(index // per_seed + index) % len(args)].encode())
        yield "rows-%03d" % first, b"\n".join(lines)
    yield "broken-lines", b"\n".join([u16(9) + b'}', u16(29) + b',"addr":"0x","len":-1}', u16(29) + b',,,}',
                                      u16(9) + b',"id":99999999999999999999}', u16(9) + b'\xff\xfe"}'])


SEED_PREFIX = "gen-"


def write_kind(name):
    folder, fn = KINDS[name]
    out = os.path.join(ROOT, "tests", folder, "fuzz", "corpus", name)
    os.makedirs(out, exist_ok=True)
    for entry in os.listdir(out):
        if entry.startswith(SEED_PREFIX):
            os.remove(os.path.join(out, entry))
    count = 0
    for seed_name, data in fn():
        with open(os.path.join(out, SEED_PREFIX + seed_name), "wb") as f:
            f.write(data)
        count += 1
    print("%s: %d seeds in %s" % (name, count, os.path.relpath(out, ROOT)))


def main(argv):
    names = argv or sorted(KINDS)
    for name in names:
        if name not in KINDS:
            sys.exit("unknown kind %s (known: %s)" % (name, ", ".join(sorted(KINDS))))
        write_kind(name)


if __name__ == "__main__":
    main(sys.argv[1:])
