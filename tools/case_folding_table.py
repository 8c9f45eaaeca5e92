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


def main(path):
    version = ""
    pairs = []
    with open(path, encoding="utf-8") as data:
        for line in data:
            if not version and line.startswith("# CaseFolding-"):
                version = line[2:].strip()
            text = line.split("#", 1)[0].strip()
            if not text:
                continue
            code, status, mapping = [part.strip() for part in text.split(";")[:3]]
            if status in ("C", "S"):
                pairs.append((int(code, 16), int(mapping, 16)))
    pairs.sort()
    if not pairs or len({code for code, _ in pairs}) != len(pairs):
        sys.exit("case_folding_table.py: %s: no C and S rows, or one character folded twice" % path)
    print("// Made by tools/case_folding_table.py from %s: do not edit." % (version or path))
    print("// Each character that folds, and the character it folds to, in order.")
    for code, folded in pairs:
        print("{0x%04X, 0x%04X}," % (code, folded))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/CaseFolding.txt")
