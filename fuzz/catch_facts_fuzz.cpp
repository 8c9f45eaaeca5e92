// Fuzz target: arbitrary bytes as a log of old records (the first byte
// picks the year of its last change) read for facts in both passes. A
// blank field must be empty and no other; a day read must be a calendar
// day of the log's years; a length or weight read zero or more; a grouping
// key its own folding; the tally must count every record once in each
// field and keep the first ten not read.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "records/catch_facts.h"

namespace {

using namespace qf;

void require(bool ok) {
  if (!ok) std::abort();
}

bool blank(std::string_view bytes) {
  for (char ch : bytes)
    if (ch != ' ' && ch != '\0' && ch != '\xFF') return false;
  return true;
}

void requireGroup(const Reading<GroupText>& group, std::string_view text) {
  require((group.state == FieldState::Empty) == blank(text));
  require(group.state != FieldState::NotRead);
  require(group.value.key.empty() == blank(text));
  require(foldForGrouping(group.value.key) == group.value.key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  int lastChangeYear = 1980 + data[0] % 50;
  std::vector<OldCatchRecord> olds;
  for (std::size_t at = 1; at < size; at += kOldRecordSize) {
    OldRecordBytes bytes{};
    std::memcpy(bytes.data(), data + at, std::min(size - at, bytes.size()));
    olds.push_back(decodeOld(bytes.data()));
  }
  std::vector<CatchFields> records;
  for (const OldCatchRecord& old : olds) records.push_back(catchFieldsOf(old));
  LogFacts facts = readLogFacts(records, lastChangeYear);

  require(facts.choices.dayOrder == DayOrder::MonthFirst || facts.choices.dayOrderBasis == OrderBasis::Dates);
  std::uint64_t lengthsNotRead = 0;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const CatchFields& f = records[k];
    const RecordFacts& r = facts.records[k];
    require((r.day.state == FieldState::Empty) == blank(f.date));
    require((r.length.state == FieldState::Empty) == blank(f.length));
    require((r.weight.state == FieldState::Empty) == blank(f.weight));
    require((r.fish.state == FieldState::Empty) == blank(f.numberCaught));
    if (r.day.read()) {
      const Day& d = r.day.value;
      require(d.year >= 1900 && d.year <= lastChangeYear && d.month >= 1 && d.month <= 12);
      require(d.day >= 0 && d.day <= 31);
    }
    if (r.length.read()) require(std::isfinite(r.length.value.inches) && r.length.value.inches >= 0);
    if (r.weight.read()) require(std::isfinite(r.weight.value.pounds) && r.weight.value.pounds >= 0);
    requireGroup(r.species, f.species);
    requireGroup(r.angler, f.caughtBy);
    requireGroup(r.lure, f.lureType);
    if (r.length.state == FieldState::NotRead) {
      std::size_t sample = static_cast<std::size_t>(lengthsNotRead++);
      const FieldTally& length = facts.tally.of(FactField::Length);
      if (sample < kNotReadSamples) require(sample < length.samples.size() && length.samples[sample].record == k + 1);
    }
  }
  for (const FieldTally& field : facts.tally.fields) {
    require(field.empty + field.read + field.notRead == records.size());
    require(field.samples.size() == std::min<std::uint64_t>(field.notRead, kNotReadSamples));
  }
  require(facts.tally.of(FactField::Length).notRead == lengthsNotRead);
  return 0;
}
