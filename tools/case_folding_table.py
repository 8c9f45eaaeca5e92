#!/usr/bin/env python3
"""Writes src/services/case_folding_table.inc, the simple case folding
table of src/services/case_folding.cpp, from the Unicode data's
CaseFolding.txt: its C (common) and S (simple) rows, each a character and
the one character it folds to, sorted by the first.

Run by hand when the Unicode data changes, and commit what it writes:
  tools/case_folding_table.py [/usr/share/unicode/CaseFolding.txt] > src/services/case_folding_table.inc
(Debian's unicode-data package holds the file.)
"""
import sys

from unicode_data import print_table, read_rows


def main(path):
    version, rows = read_rows(path)
    pairs = [(int(code, 16), int(mapping, 16)) for code, status, mapping, *_ in rows if status in ("C", "S")]
    pairs.sort()
    if not pairs or len({code for code, _ in pairs}) != len(pairs):
        sys.exit("case_folding_table.py: %s: no C and S rows, or one character folded twice" % path)
    print_table("case_folding_table.py", version or path,
                "Each character that folds, and the character it folds to, in order.", pairs)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/CaseFolding.txt")
