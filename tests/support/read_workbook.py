"""Prints what a reader of workbooks (openpyxl) finds in an .xlsx file, one
thing a line, for the tests to compare with what they wrote:

  sheet <TAB> name <TAB> the cell the panes are frozen at ("-" for none)
  rows <TAB> the sheet's max_row <TAB> how many rows iterating over it gives
  ignored <TAB> 1 when the sheet switches the "number stored as text" mark off
  filter <TAB> the range the filter covers ("-" for none)
  print <TAB> the rows printed on every page ("-" for none) <TAB> how they
        are named in the workbook's list of names <TAB> orientation <TAB>
        fit to pages (0, 1) <TAB> pages wide <TAB> pages tall
  footer <TAB> left <TAB> centre <TAB> right ("-" for a section not there)
  width <TAB> column (from 0) <TAB> width
  cell <TAB> row (from 0) <TAB> column <TAB> type <TAB> bold (0, 1) <TAB>
       columns the text is drawn in <TAB> text <TAB> number format
  breaks <TAB> the rows a page break comes before (from 0, comma-separated)
  chart <TAB> its sheet <TAB> kind (bar, col) <TAB> grouping <TAB> row <TAB> column of its top left
  series <TAB> its name's cell <TAB> its categories' cells <TAB> its values' cells

A date cell's text is its day, YYYY-MM-DD (with its time when it has one).

Pages wide and tall are the format's defaults (1) where the file leaves
them out, as openpyxl gives None for them. A cell's text is written as the
hex digits of its UTF-8 bytes, after the format's escapes _xHHHH_ are read
as the characters they stand for, as the standard has every reader do
(openpyxl leaves them); the columns it is drawn in are two for each East
Asian wide or fullwidth character (Python's unicodedata), one for any other.
Empty cells are left out. Usage: read_workbook.py FILE.xlsx
"""
import datetime
import re
import sys
import unicodedata
import zipfile
from xml.etree import ElementTree

import openpyxl
from openpyxl.utils import column_index_from_string

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def text_of(value):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), value)


def columns_of(text):
    return sum(2 if unicodedata.east_asian_width(c) in ("W", "F") else 1 for c in text)


def or_default(value, default):
    return default if value is None else value


def print_titles_named(archive):
    """Each sheet's print titles (by its index from 0) as the workbook's
    list of names holds them."""
    names = ElementTree.fromstring(archive.read("xl/workbook.xml"))
    space = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
    return {int(name.get("localSheetId")): name.text for name in names.iter(space + "definedName")
            if name.get("name") == "_xlnm.Print_Titles"}


def main(path):
    book = openpyxl.load_workbook(path)
    with zipfile.ZipFile(path) as archive:
        titles = print_titles_named(archive)
        for index, sheet in enumerate(book.worksheets, start=1):
            print("sheet\t%s\t%s" % (sheet.title, sheet.freeze_panes or "-"))
            print("rows\t%d\t%d" % (sheet.max_row, sum(1 for _ in sheet.iter_rows())))
            print("filter\t%s" % (sheet.auto_filter.ref or "-"))
            setup, fit = sheet.page_setup, sheet.sheet_properties.pageSetUpPr
            print("print\t%s\t%s\t%s\t%d\t%s\t%s" % (sheet.print_title_rows or "-", titles.get(index - 1, "-"),
                                                   setup.orientation, 1 if fit is not None and fit.fitToPage else 0,
                                                   or_default(setup.fitToWidth, 1), or_default(setup.fitToHeight, 1)))
            foot = sheet.oddFooter
            print("footer\t%s" % "\t".join(part.text or "-" for part in (foot.left, foot.center, foot.right)))
            xml = archive.read("xl/worksheets/sheet%d.xml" % index).decode("utf-8")
            if re.search(r'<ignoredError [^>]*numberStoredAsText="1"', xml):
                print("ignored\t1")
            for letter, dimension in sheet.column_dimensions.items():
                if dimension.customWidth:
                    low = dimension.min or column_index_from_string(letter)
                    for column in range(low, (dimension.max or low) + 1):
                        print("width\t%d\t%.4f" % (column - 1, dimension.width))
            print("breaks\t%s" % ",".join(str(b.id) for b in sheet.row_breaks.brk))
            for chart in sheet._charts:
                anchor = chart.anchor._from
                print("chart\t%s\t%s\t%s\t%d\t%d" % (sheet.title, chart.type, chart.grouping, anchor.row, anchor.col))
                for series in chart.series:
                    categories = series.cat.numRef or series.cat.strRef
                    print("series\t%s\t%s\t%s" % (series.tx.strRef.f, categories.f, series.val.numRef.f))
            for row in sheet.iter_rows():
                for cell in row:
                    if cell.value is None:
                        continue
                    value = cell.value
                    if isinstance(value, datetime.datetime):
                        value = value.date().isoformat() if value.time() == datetime.time() else value.isoformat()
                    elif not isinstance(value, str):
                        value = str(value)
                    text = text_of(value)
                    print("cell\t%d\t%d\t%s\t%d\t%d\t%s\t%s" % (cell.row - 1, cell.column - 1, cell.data_type,
                                                               1 if cell.font and cell.font.b else 0, columns_of(text),
                                                               text.encode("utf-8").hex(), cell.number_format))


if __name__ == "__main__":
    main(sys.argv[1])
