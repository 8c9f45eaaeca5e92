// xlsx_floor LOG OUT: the least a program can do to write the cells
// qfconvert --export LOG --output OUT.xlsx writes, with the same library in
// the same mode: an old-layout log read in batches, each field's text as
// its code page 437 glyphs in UTF-8, the header row and one row a record,
// an empty field no cell, libxlsxwriter in constant-memory mode with its
// temporary files in OUT's folder. No widths, no bold, no frozen row, no
// temporary name: the floor qf_bench sets the workbook's figure beside.
#include <xlsxwriter.h>

#include <cstdio>
#include <string>
#include <vector>

#include "records/catch_record.h"
#include "records/record_columns.h"
#include "services/cp437.h"
#include "services/files/drive_folder.h"

int main(int argc, char** argv) {
  using namespace qf;
  if (argc != 3) {
    std::fprintf(stderr, "usage: xlsx_floor LOG OUT\n");
    return 2;
  }
  FILE* log = std::fopen(argv[1], "rb");
  if (log == nullptr) return 1;
  std::string out = argv[2], folder, name;
  splitHostPath(out, folder, name);
  lxw_workbook_options options{};
  options.constant_memory = LXW_TRUE;
  options.tmpdir = folder.data();
  lxw_workbook* book = workbook_new_opt(out.c_str(), &options);
  lxw_worksheet* sheet = workbook_add_worksheet(book, "LOG.DAT");
  std::vector<std::string> labels = columnLabels();
  for (std::size_t c = 0; c < labels.size(); ++c)
    worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), labels[c].c_str(), nullptr);
  std::vector<unsigned char> batch(128 * kOldRecordSize);
  lxw_row_t row = 1;
  for (std::size_t n; (n = std::fread(batch.data(), kOldRecordSize, 128, log)) > 0;) {
    for (std::size_t k = 0; k < n; ++k, ++row) {
      OldCatchRecord record = decodeOld(batch.data() + k * kOldRecordSize);
      lxw_col_t c = 0;
      for (const auto& field : kNewLayout) {
        if (!field.added()) {
          std::string text = cp437ToUtf8(kOldLayout[static_cast<std::size_t>(field.from)].view(record).text());
          if (!text.empty()) worksheet_write_string(sheet, row, c, text.c_str(), nullptr);
        }
        ++c;
      }
    }
  }
  std::fclose(log);
  return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}
