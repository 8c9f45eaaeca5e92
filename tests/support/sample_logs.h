// The catch logs the tests, the benchmarks and the demo drives are made of:
// readable old records, the demo's real-looking catches, and the bytes of
// whole logs in either layout.
#pragma once

#include <cstdint>
#include <vector>

#include "records/catch_record.h"

namespace qf::test {

// An old record with every field filled from a short readable text, the
// record number mixed in so records differ.
OldCatchRecord sampleOldRecord(int number);
// Records 0 to records - 1 of sampleOldRecord, as an old log.
std::vector<std::uint8_t> oldFile(int records);
// What converting an old log must give: each whole 410-byte record
// converted and encoded, a trailing piece dropped.
std::vector<std::uint8_t> convertedFile(const std::vector<std::uint8_t>& old);

// The demo drive's logs: catches whose fields are of every length.
enum class DemoLog { walleye1991, bass1990, trout1989 };
std::vector<OldCatchRecord> demoCatches(DemoLog log);
// Three small logs for the catch summary, of mixed forms and spellings,
// their dates read as of a last change in 1993: LAKE91 (month first, by its
// dates; inches and pounds), BASS90 (day first, by its dates; centimetres
// and kilograms) and TROUT89 (month first, assumed; weights' units tied),
// which its tests hold as a converted log.
enum class SummaryLogName { lake91, bass90, trout89 };
std::vector<OldCatchRecord> summaryCatches(SummaryLogName log);

// Old records back to back, as a log holds them.
std::vector<std::uint8_t> oldLog(const std::vector<OldCatchRecord>& records);
// New records back to back.
std::vector<std::uint8_t> newLog(const std::vector<NewCatchRecord>& records);
// The demo's catches of every log in turn, over and over, to records.
std::vector<std::uint8_t> demoLog(int records);

}  // namespace qf::test
