/*
 * Tests the conversion of old catch records into the longer new layout, one record at a time. Many
 * tests take the same path: build old bytes, pass them through decodeOld, convertRecord and
 * encodeNew, then compare bytes or fields. convertRecordBytes skips the record structs, so it is
 * held to the byte result of that path. The last tests cover CountedText alone, its equality and
 * its cutting.
 */
#include "records/catch_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/test_files.h"

namespace qf {
namespace {

// Zero bytes mean length 0 in each old field. Carried fields stay empty, while the four that the
// old layout lacks each become one space. looksConverted goes by those spaces, so even an empty
// record counts as converted.
TEST(CatchRecord, AllEmptyOldRecordGetsSpacesInAddedFieldsOnly) {
  OldRecordBytes zero{};
  NewCatchRecord n = convertRecord(decodeOld(zero.data()));
  EXPECT_TRUE(n.date == "");
  EXPECT_TRUE(n.depth == "");
  EXPECT_TRUE(n.comments1 == "");
  EXPECT_TRUE(n.trailingText == "");
  EXPECT_TRUE(n.time == " ");
  EXPECT_TRUE(n.tide == " ");
  EXPECT_TRUE(n.comments2 == " ");
  EXPECT_TRUE(n.comments3 == " ");
  EXPECT_TRUE(looksConverted(n));
}

// The fast conversion straight from bytes writes what the conversion
// through the records writes, for any bytes: length bytes above their
// field's capacity and stray bytes beyond a length included.
TEST(CatchRecord, ConvertingTheBytesGivesTheEncodedConversion) {
  std::mt19937 random(410564);
  std::vector<OldRecordBytes> olds{OldRecordBytes{}, encodeOld(test::sampleOldRecord(3))};
  for (int k = 0; k < 300; ++k) {
    OldRecordBytes bytes;
    // Random length bytes mostly exceed the capacity: for a field of 19 characters, 236 of the 256
    // values do, so cutting is well exercised.
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    olds.push_back(bytes);
  }
  for (const OldRecordBytes& old : olds) {
    NewRecordBytes direct;
    // A nonzero fill first, so that a byte convertRecordBytes fails to write shows up where
    // encodeNew puts zero.
    direct.fill(0xAA);
    convertRecordBytes(old.data(), direct.data());
    EXPECT_EQ(direct, encodeNew(convertRecord(decodeOld(old.data()))));
  }
}

// Offsets written out as numbers, apart from the layout tables.
TEST(CatchRecord, EveryCarriedFieldLandsAtItsNewOffset) {
  OldRecordBytes oldBytes = encodeOld(test::sampleOldRecord(7));
  NewRecordBytes newBytes = encodeNew(convertRecord(decodeOld(oldBytes.data())));
  // Offsets are those of the length bytes; text starts one byte later. Old and new agree up to
  // 292. Then two added fields of 11 bytes move 308 to 330, and two more of 66 bytes move 384 to
  // 538 (384 + 22 + 132).
  struct Carried {
    std::size_t oldOffset, newOffset;
  } carried[] = {{0, 0},     {20, 20},   {35, 35},   {51, 51},   {69, 69},   {85, 85},   {106, 106},
                 {137, 137}, {153, 153}, {176, 176}, {186, 186}, {224, 224}, {235, 235}, {248, 248},
                 {262, 262}, {277, 277}, {292, 292}, {308, 330}, {318, 340}, {384, 538}};
  for (const Carried& c : carried) {
    std::size_t length = oldBytes[c.oldOffset];
    // An empty field would make the comparison below pass without comparing a single character.
    ASSERT_GT(length, 0u) << c.oldOffset;
    EXPECT_EQ(newBytes[c.newOffset], length) << c.oldOffset;
    EXPECT_TRUE(std::equal(oldBytes.begin() + static_cast<long>(c.oldOffset) + 1,
                           oldBytes.begin() + static_cast<long>(c.oldOffset + 1 + length),
                           newBytes.begin() + static_cast<long>(c.newOffset) + 1))
        << c.oldOffset;
  }
  // The added fields hold one space at 308, 319, 406 and 472.
  for (std::size_t offset : {308u, 319u, 406u, 472u}) {
    EXPECT_EQ(newBytes[offset], 1) << offset;
    EXPECT_EQ(newBytes[offset + 1], ' ') << offset;
  }
}

// A converted record's every byte, written out apart from the layout
// tables: each old field at its new offset, a length byte above its field's
// capacity cut to it, the bytes beyond each length zero (stray bytes in the
// old record left behind), and one space in each added field.
TEST(CatchRecord, AConvertedRecordHasExactlyTheseBytes) {
  // Capacity counts characters only, so a field takes one byte more: 0 + 19 + 1 = 20, where the
  // next begins. The lengths cover one above capacity (200 in 19), full fields, partly filled ones
  // and an empty one.
  struct Field {
    std::size_t oldOffset, newOffset, capacity;
    std::uint8_t length;  // the old length byte
  } fields[] = {{0, 0, 19, 200},  {20, 20, 14, 3},   {35, 35, 15, 15},  {51, 51, 17, 1},
                {69, 69, 15, 0},  {85, 85, 20, 20},  {106, 106, 30, 7}, {137, 137, 15, 2},
                {153, 153, 22, 9}, {176, 176, 9, 9},  {186, 186, 37, 36}, {224, 224, 10, 4},
                {235, 235, 12, 5}, {248, 248, 13, 6}, {262, 262, 14, 14}, {277, 277, 14, 3},
                {292, 292, 15, 8}, {308, 330, 9, 2},  {318, 340, 65, 65}, {384, 538, 25, 25}};
  OldRecordBytes old;
  old.fill(0xEE);  // stray bytes everywhere a length does not reach
  NewRecordBytes expected{};
  for (const Field& f : fields) {
    old[f.oldOffset] = f.length;
    std::size_t kept = std::min<std::size_t>(f.length, f.capacity);
    expected[f.newOffset] = static_cast<std::uint8_t>(kept);
    for (std::size_t i = 0; i < kept; ++i) {
      // The letter depends on the old offset, so text taken from the wrong place does not match:
      // the field at 20 starts with 'A' + 20, 'U', and the one at 318 with 'A' + 318 % 26, 'G'.
      auto c = static_cast<std::uint8_t>('A' + (f.oldOffset + i) % 26);
      old[f.oldOffset + 1 + i] = c;
      expected[f.newOffset + 1 + i] = c;
    }
  }
  for (std::size_t added : {308u, 319u, 406u, 472u}) {
    expected[added] = 1;
    expected[added + 1] = ' ';
  }
  EXPECT_EQ(encodeNew(convertRecord(decodeOld(old.data()))), expected);
  NewRecordBytes direct;
  direct.fill(0x55);
  convertRecordBytes(old.data(), direct.data());
  EXPECT_EQ(direct, expected);
}

// The line fills the capacity of 65 exactly, so nothing may be cut. Distinct end letters reveal a
// shift that a run of x would hide.
TEST(CatchRecord, FullCommentLineArrivesWhole) {
  OldCatchRecord old{};
  std::string line(65, 'x');
  line[0] = 'A';
  line[64] = 'Z';
  assign(old.comments, line);
  NewCatchRecord n = convertRecord(old);
  EXPECT_EQ(n.comments1.length, 65);
  EXPECT_EQ(n.comments1.text(), line);
}

// The 19 bytes of date hold the letters a to s. Taking 200 literally would read on into byte 20,
// the next field's length, and then its B.
TEST(CatchRecord, OverlongLengthByteIsCutToCapacityFromTheFieldsOwnBytes) {
  OldRecordBytes bytes{};
  bytes[0] = 200;  // date's length byte
  for (int i = 1; i <= 19; ++i) bytes[i] = static_cast<std::uint8_t>('a' + i - 1);
  bytes[20] = 3;  // caughtBy follows; must not leak into date
  bytes[21] = 'B';
  NewCatchRecord n = convertRecord(decodeOld(bytes.data()));
  EXPECT_EQ(n.date.length, 19);
  EXPECT_EQ(n.date.text(), "abcdefghijklmnopqrs");
}

// Each case spoils one mark in an otherwise converted record. Two spaces spoil it as much as none,
// and the struct and byte checks have to agree.
TEST(CatchRecord, LooksConvertedNeedsAllFourMarksExactly) {
  NewCatchRecord marked = convertRecord(OldCatchRecord{});
  struct Case {
    const char* what;
    void (*spoil)(NewCatchRecord&);
  } cases[] = {
      {"time empty", [](NewCatchRecord& r) { assign(r.time, ""); }},
      {"tide other", [](NewCatchRecord& r) { assign(r.tide, "x"); }},
      {"comments2 empty", [](NewCatchRecord& r) { assign(r.comments2, ""); }},
      {"comments3 empty", [](NewCatchRecord& r) { assign(r.comments3, ""); }},
      {"time two spaces", [](NewCatchRecord& r) { assign(r.time, "  "); }},
  };
  EXPECT_TRUE(looksConverted(marked));
  EXPECT_TRUE(bytesLookConverted(encodeNew(marked).data()));
  for (const Case& c : cases) {
    NewCatchRecord r = marked;
    c.spoil(r);
    EXPECT_FALSE(looksConverted(r)) << c.what;
    EXPECT_FALSE(bytesLookConverted(encodeNew(r).data())) << c.what;
  }
}

TEST(CatchRecord, EncodeDecodeRoundTripKeepsValuesAndZeroesTheRest) {
  NewCatchRecord r = convertRecord(test::sampleOldRecord(3));
  r.date.chars[18] = 'q';  // a stale byte beyond the length
  NewRecordBytes bytes = encodeNew(r);
  EXPECT_EQ(bytes[19], 0) << "bytes beyond a field's length are written as zero";
  NewCatchRecord back = decodeNew(bytes.data());
  for (const auto& f : kNewLayout) {
    EXPECT_EQ(f.view(r).length, f.view(back).length) << f.name;
    EXPECT_EQ(f.view(r).text(), f.view(back).text()) << f.name;
  }
  EXPECT_EQ(encodeNew(back), bytes);
}

// Two records' bytes are equal exactly when every field's value is, as
// CountedText equality has it; record 3's date is "06/13/1991", 10 of its
// 19 characters.
TEST(CatchRecord, RecordBytesAreEqualWhenEveryFieldsValueIs) {
  const NewRecordBytes base = encodeNew(convertRecord(test::sampleOldRecord(3)));
  NewRecordBytes overlong = base;
  overlong[0] = 200;
  // The other side of each comparison is a copy of from with changes, pairs of offset and value,
  // applied. Byte 19 shows the rule: with date's length at 10 it lies outside the value and is
  // ignored, but with a length byte of 200, cut to 19, it is the last character and counts.
  struct Case {
    const char* what;
    NewRecordBytes from;
    std::vector<std::pair<std::size_t, std::uint8_t>> changes;
    bool equal;
  } cases[] = {
      {"the same bytes", base, {}, true},
      {"a byte past date's length", base, {{15, 'q'}}, true},
      {"every byte past every length", base, {{15, 'q'}, {19, 1}, {563, 0xFF}, {310, ' '}}, true},
      {"a character of date", base, {{3, 'q'}}, false},
      {"date's length byte", base, {{0, 11}}, false},
      {"date's length byte above its capacity", base, {{0, 200}}, false},
      {"both above the capacity, the same characters", overlong, {}, true},
      {"both above the capacity, the last character", overlong, {{19, 'q'}}, false},
      {"an added field's mark", base, {{309, 'x'}}, false},
  };
  for (const Case& c : cases) {
    NewRecordBytes other = c.from;
    for (auto [offset, value] : c.changes) other[offset] = value;
    EXPECT_EQ(newRecordBytesEqual(c.from.data(), other.data()), c.equal) << c.what;
    NewCatchRecord a = decodeNew(c.from.data()), b = decodeNew(other.data());
    bool valuesEqual = true;
    for (const auto& f : kNewLayout)
      valuesEqual = valuesEqual && f.view(a).length == f.view(b).length && f.view(a).text() == f.view(b).text();
    EXPECT_EQ(valuesEqual, c.equal) << c.what << ": as the decoded fields compare";
  }
}

TEST(CountedText, EqualityIgnoresCapacityAndBytesBeyondLength) {
  CountedText<5> a;
  CountedText<9> b;
  assign(a, "abc");
  assign(b, "abc");
  b.chars[4] = 'z';
  EXPECT_TRUE(a == b);
  assign(b, "abcd");
  EXPECT_FALSE(a == b);
}

// Seven characters into a capacity of 3 leave the first three; the rest is dropped without an
// error.
TEST(CountedText, AssignmentTruncatesToDestination) {
  CountedText<3> small;
  CountedText<10> big;
  assign(big, "abcdefg");
  assign(small, big);
  EXPECT_EQ(small.length, 3);
  EXPECT_EQ(small.text(), "abc");
}

}  // namespace
}  // namespace qf
