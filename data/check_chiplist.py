#!/usr/bin/env python3
"""Reads a ChipList.dat on its own (zlib and the data packet layout, nothing of the program's
reader) and checks it against the chip table source: date, version, columns and every row.

usage: check_chiplist.py ChipList.dat chips.csv YYYY-MM-DD VERSION
"""
import csv
import datetime
import struct
import sys
import zlib

COLUMNS = ["CHIPTEXT", "CHIPID", "CHIPSIZE", "PAGESIZE", "ERTIME", "MANUF", "SIGNATURE", "FREQUENCY"]
TEXT_COLUMNS = {"CHIPTEXT", "CHIPID", "MANUF", "SIGNATURE"}


class Packet:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("packet ends at %d, %d bytes wanted at %d" % (len(self.data), n, self.pos))
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u(self, n):
        return int.from_bytes(self.take(n), "little")

    def value(self, type_word):
        size = type_word & 0xFFFF
        code = (type_word >> 16) & 0x3F
        if type_word & 0x00800000:
            raise ValueError("array value not expected")
        if type_word & 0x00400000:
            return self.take(self.u(size))
        if code == 4 and size == 8:
            return struct.unpack("<d", self.take(8))[0]
        if code in (1, 2) and size in (1, 2, 4, 8):
            return self.u(size)
        raise ValueError("unexpected type word 0x%08X" % type_word)


def read_chiplist(path):
    raw = open(path, "rb").read()
    inflater = zlib.decompressobj()
    content = inflater.decompress(raw) + inflater.flush()
    if not inflater.eof:
        raise ValueError("the zlib stream does not end")
    date, version = struct.unpack_from("<di", content, 0)
    p = Packet(content[12:])
    signature, major, minor, header_size, ncols, nrows, flags, row_offset = struct.unpack(
        "<IHHIHiIH", p.take(24))
    assert signature == 0xBDE01996, hex(signature)
    assert (major, minor, header_size, flags) == (1, 0, 24, 3), (major, minor, header_size, flags)
    columns = []
    for _ in range(ncols):
        name = p.take(p.u(1)).decode("ascii")
        type_word, attributes, nparams = struct.unpack("<IHH", p.take(8))
        params = {}
        for _ in range(nparams):
            pname = p.take(p.u(1)).decode("ascii")
            ptype = p.u(4)
            params[pname] = p.value(ptype)
        columns.append((name, type_word, attributes, params))
    assert p.u(2) == 0, "the chip table has no dataset params"
    assert p.pos == row_offset, (p.pos, row_offset)
    rows = []
    for _ in range(nrows):
        state = p.u(1)
        assert state == 0, state
        status = p.take((ncols + 3) // 4)
        row = {}
        for j, (name, type_word, _, params) in enumerate(columns):
            bits = (status[j // 4] >> ((j % 4) * 2)) & 3
            if bits & 1:
                row[name] = None
            elif bits & 2:
                raise ValueError("unchanged value in a table without a change log")
            else:
                v = p.value(type_word)
                if isinstance(v, bytes):
                    v = v.split(b"\0", 1)[0].decode("cp1251")
                row[name] = v
        rows.append(row)
    assert p.pos == len(p.data), "bytes after the last row"
    return date, version, columns, rows


def main():
    dat, source, date_text, version_text = sys.argv[1:5]
    date, version, columns, rows = read_chiplist(dat)
    days = (datetime.date.fromisoformat(date_text) - datetime.date(1899, 12, 30)).days
    errors = []
    if date != float(days):
        errors.append("date %r, expected %r" % (date, float(days)))
    if version != int(version_text):
        errors.append("version %d, expected %s" % (version, version_text))
    if [c[0] for c in columns] != COLUMNS:
        errors.append("columns %r" % [c[0] for c in columns])
    for name, type_word, attributes, params in columns:
        expected = (0x00490001, {"WIDTH": 22}) if name in TEXT_COLUMNS else (0x00040008, {})
        if (type_word, params) != expected or attributes != 0:
            errors.append("column %s: type 0x%08X params %r" % (name, type_word, params))
    with open(source, newline="") as f:
        wanted = list(csv.DictReader(f))
    if len(rows) != len(wanted):
        errors.append("%d rows, expected %d" % (len(rows), len(wanted)))
    for got, want in zip(rows, wanted):
        for name in COLUMNS:
            w = want[name] if name in TEXT_COLUMNS else float(want[name])
            if got[name] != w:
                errors.append("%s.%s: %r, expected %r" % (want["CHIPTEXT"], name, got[name], w))
    if errors:
        print("\n".join(errors[:20]))
        return 1
    print("ChipList.dat: %d rows, date %s, version %d, as in %s" % (len(rows), date_text, version, source))
    return 0


if __name__ == "__main__":
    sys.exit(main())
