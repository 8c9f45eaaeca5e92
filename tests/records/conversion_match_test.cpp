#include "records/conversion_match.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "records/catch_record.h"
#include "support/test_files.h"

namespace qf {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::prefix;

struct ConversionMatchTest : ::testing::Test {
  test::TempDir dir;
  ConversionMatch match(const Bytes& old, const Bytes& candidate) {
    test::writeBytes(dir.file("old"), old);
    test::writeBytes(dir.file("new"), candidate);
    int o = ::open(dir.file("old").c_str(), O_RDONLY);
    int c = ::open(dir.file("new").c_str(), O_RDONLY);
    ConversionMatch m;
    EXPECT_EQ(matchConversion(o, c, m), 0);
    ::close(o);
    ::close(c);
    return m;
  }
};

TEST_F(ConversionMatchTest, OnlyAPrefixOfTheConversionOrItsZeroTailIsRemakeable) {
  Bytes old = test::oldFile(3);
  Bytes full = test::convertedFile(old);
  Bytes otherOld = old;
  otherOld[5] ^= 1;  // another catch on the first date
  Bytes other = test::convertedFile(otherOld);
  Bytes changed = full;
  changed[564 + 40] ^= 1;  // record 1 edited since: a character of its species
  // Bytes past a field's length, which no reader reads: record 1's number
  // caught is one character long, its slot 20.
  Bytes padded = full;
  padded[564 + 100] = 'x';
  Bytes lengthChanged = full;
  lengthChanged[564 + 35] = 6;  // record 1's species cut to "Walley"
  // A date whose length byte reads 200 converts to its 19 characters; the
  // same characters under the byte 200 are another value.
  Bytes overOld = old;
  overOld[410] = 200;
  Bytes overFull = test::convertedFile(overOld), overKept = overFull;
  overKept[564] = 200;
  Bytes tornPadded = prefix(padded, 1128 + 400);
  tornPadded[1128 + 100] = 'x';  // record 2, cut short: its bytes as they are
  struct Case {
    const char* what;
    Bytes old, candidate;
    bool remakeable, exact;
    std::int64_t wholeRecords;
  } cases[] = {
      {"empty", old, {}, true, false, 0},
      {"the whole conversion", old, full, true, true, 3},
      {"two whole records", old, prefix(full, 1128), true, false, 2},
      {"cut inside record 1", old, prefix(full, 800), true, false, 1},
      {"cut inside record 1, zero tail to record end", old, test::joined(prefix(full, 800), Bytes(328, 0)), true, false, 1},
      {"one record, then zeros to the full length", old, test::joined(prefix(full, 564), Bytes(1128, 0)), true, false, 1},
      {"zeros only", old, Bytes(564, 0), true, false, 0},
      {"zero tail past the full length", old, test::joined(full, Bytes(564, 0)), false, false, 3},
      {"a record added since", old, test::joined(full, prefix(full, 564)), false, false, 3},
      {"record 1 changed", old, changed, false, false, 1},
      {"a byte past a field's length", old, padded, true, true, 3},
      {"a byte past a field's length, cut after that record", old, prefix(padded, 1128), true, false, 2},
      {"a byte past a field's length, then a zero tail", old, test::joined(prefix(padded, 1128), Bytes(564, 0)),
       true, false, 2},
      {"a length byte changed", old, lengthChanged, false, false, 1},
      {"a length byte above the capacity, the same characters", overOld, overKept, false, false, 1},
      {"the same, the conversion's length byte", overOld, overFull, true, true, 3},
      {"a byte past a field's length in a piece shorter than a record", old, tornPadded, false, false, 2},
      {"record 1 changed, cut there", old, prefix(changed, 700), false, false, 1},
      {"another log", old, other, false, false, 0},
      {"the old log itself", old, old, false, false, 0},
      {"an old log with a trailing piece", test::joined(old, Bytes(100, 'x')), full, true, true, 3},
      {"an empty old log, an empty file", {}, {}, true, true, 0},
      {"an empty old log, a record", {}, prefix(full, 564), false, false, 0},
  };
  for (const Case& c : cases) {
    ConversionMatch m = match(c.old, c.candidate);
    EXPECT_EQ(m.remakeable(), c.remakeable) << c.what;
    EXPECT_EQ(m.exact(), c.exact) << c.what;
    EXPECT_EQ(m.wholeRecords(), c.wholeRecords) << c.what;
    EXPECT_EQ(m.length, static_cast<std::int64_t>(c.candidate.size())) << c.what;
    EXPECT_EQ(m.expectedLength, static_cast<std::int64_t>(c.old.size() / 410 * 564)) << c.what;
  }
}

// Asked only whether the file may be replaced, a file longer than the whole
// conversion is refused on its length: opened write-only, any read of it
// would fail. Asked how it stands, it is read (and so fails here), and so
// is a file no longer than the conversion, whatever is asked.
TEST_F(ConversionMatchTest, AFileLongerThanTheConversionIsRefusedOnItsLengthUnread) {
  Bytes old = test::oldFile(3), full = test::convertedFile(old);
  test::writeBytes(dir.file("old"), old);
  int o = ::open(dir.file("old").c_str(), O_RDONLY);
  struct Case {
    const char* what;
    Bytes candidate;
    MatchNeed need;
    bool read;
  } cases[] = {
      {"a record added, replaceable?", test::joined(full, prefix(full, 564)), MatchNeed::remakeable, false},
      {"one byte more, replaceable?", test::joined(full, Bytes(1, 0)), MatchNeed::remakeable, false},
      {"a record added, how it stands", test::joined(full, prefix(full, 564)), MatchNeed::standing, true},
      {"the whole conversion, replaceable?", full, MatchNeed::remakeable, true},
  };
  for (const Case& c : cases) {
    test::writeBytes(dir.file("new"), c.candidate);
    int unreadable = ::open(dir.file("new").c_str(), O_WRONLY);
    ConversionMatch m;
    int failure = matchConversion(o, unreadable, m, c.need);
    ::close(unreadable);
    EXPECT_EQ(failure != 0, c.read) << c.what;
    if (c.read) continue;
    EXPECT_FALSE(m.remakeable()) << c.what;
    EXPECT_EQ(m.length, static_cast<std::int64_t>(c.candidate.size())) << c.what;
    EXPECT_EQ(m.expectedLength, 1692) << c.what;
  }
  ::close(o);
}

TEST_F(ConversionMatchTest, ReadsWithoutMovingEitherFilePosition) {
  Bytes old = test::oldFile(600);  // more than one batch of records
  Bytes full = test::convertedFile(old);
  test::writeBytes(dir.file("old"), old);
  test::writeBytes(dir.file("new"), full);
  int o = ::open(dir.file("old").c_str(), O_RDONLY);
  int c = ::open(dir.file("new").c_str(), O_RDONLY);
  ASSERT_EQ(::lseek(o, 7, SEEK_SET), 7);
  ConversionMatch m;
  ASSERT_EQ(matchConversion(o, c, m), 0);
  EXPECT_TRUE(m.exact());
  EXPECT_EQ(m.wholeRecords(), 600);
  EXPECT_EQ(::lseek(o, 0, SEEK_CUR), 7);
  EXPECT_EQ(::lseek(c, 0, SEEK_CUR), 0);
  ::close(o);
  ::close(c);
  EXPECT_NE(matchConversion(-1, -1, m), 0) << "a file that is not open";
}

}  // namespace
}  // namespace qf
