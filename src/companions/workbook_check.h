// A written workbook read back, to know that it is whole.
//
// The workbook library writes its parts to temporary files through the C
// library's streams and does not look whether those writes fail: a full
// disk or the file-size limit can leave a part cut short in a file it calls
// good. So the file is read back as a zip archive: its end of central
// directory, the central directory's entries, each entry's local header,
// and each part, stored or deflated, inflated to its end, which must hold
// as many bytes as the directory says and end in its root element's end
// tag (blanks after it aside); and there must be a worksheet part for each
// sheet.
#pragma once

#include <cstddef>
#include <string>

namespace qf {

// Empty when the archive open in fd is whole, with a worksheet part for
// each of sheets; else what is wrong with it ("xl/worksheets/sheet2.xml is
// cut short", "it has no central directory"). Looks for a stop between its
// reads.
std::string workbookFault(int fd, std::size_t sheets);

}  // namespace qf
