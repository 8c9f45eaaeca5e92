#!/usr/bin/env python3
"""Writes src/services/wide_characters_table.inc, the table of characters a
font draws two columns wide for src/services/utf8.cpp, from the
Unicode data's EastAsianWidth.txt: its W (wide) and F (fullwidth) rows, as
ranges of characters, sorted, neighbours joined.

Run by hand when the Unicode data changes, and commit what it writes:
  tools/wide_characters_table.py [/usr/share/unicode/EastAsianWidth.txt] > src/services/wide_characters_table.inc
(Debian's unicode-data package holds the file.)
"""
import sys

from unicode_data import print_table, read_rows


def main(path):
    version, rows = read_rows(path)
    ranges = []
    for codes, width, *_ in rows:
        if width in ("W", "F"):
            first, _, last = codes.partition("..")
            ranges.append((int(first, 16), int(last or first, 16)))
    ranges.sort()
    joined = []
    for first, last in ranges:
        if joined and first <= joined[-1][1] + 1:
            joined[-1][1] = max(joined[-1][1], last)
        else:
            joined.append([first, last])
    if not joined:
        sys.exit("wide_characters_table.py: %s: no W or F rows" % path)
    print_table("wide_characters_table.py", version or path,
                "Each range of characters a font draws two columns wide (W and F), in order.", joined)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/EastAsianWidth.txt")
