"""Reads a file of the Unicode data (/usr/share/unicode, Debian's
unicode-data package) for the tools that make the program's tables from
one: its version, and its rows, each a list of its fields without the
comment.
"""


def read_rows(path):
    """The file's version (from its first line, "# Name-15.0.0.txt"; "" when
    it has none) and its rows, each a list of its fields, stripped."""
    version = ""
    rows = []
    with open(path, encoding="utf-8") as data:
        for number, line in enumerate(data):
            if number == 0 and line.startswith("# ") and line.rstrip().endswith(".txt"):
                version = line[2:].strip()
            text = line.split("#", 1)[0].strip()
            if text:
                rows.append([field.strip() for field in text.split(";")])
    return version, rows


def print_table(tool, source, what, pairs):
    """Prints a table of pairs of characters for a C++ array's braces: a
    line that tool made it from source, a line of what it holds, then
    {0xFROM, 0xTO}, a pair a line."""
    print("// Made by tools/%s from %s: do not edit." % (tool, source))
    print("// %s" % what)
    for first, second in pairs:
        print("{0x%04X, 0x%04X}," % (first, second))
