/*
 * Checks the rules for DOS names by tables of accepted and refused text: validity, canonical form,
 * the packed 64-bit form, wildcards and drive letters. Canonical form is the measure of sameness,
 * and packed names must agree with it for each pair. Host names that are no DOS names have a
 * looser match of their own, by extension alone.
 */
#include "services/files/dos_path.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace qf {
namespace {

TEST(DosPath, NamesAreEightAndThreeOfTheDosCharacters) {
  // 12345678.123 fills both parts to their limits, and CATCH91. shows that a dot with nothing
  // after it is allowed.
  for (const char* name : {"CATCH91.DAT", "a", "A.B", "12345678.123", "CATCH91.", "{~}!#$%&.'()",
                           "X-@^_.DAT"})
    EXPECT_TRUE(isDosName(name)) << name;
  // A base is required, and the last name holds two bytes above ASCII, which are refused.
  for (const char* name : {"", ".DAT", "123456789.DAT", "A.DATA", "A B.DAT", "../X.DAT", "A/B",
                           "A\\B", "..", ".", "A.B.C", "A*.DAT", "\x1b.DAT", "\xc3\xa9.DAT"})
    EXPECT_FALSE(isDosName(name)) << name;
}

TEST(DosPath, CanonicalNameIgnoresCaseAndEmptyExtension) {
  EXPECT_EQ(canonicalDosName("catch91.dat"), "CATCH91.DAT");
  EXPECT_EQ(canonicalDosName("catch91."), "CATCH91");
}

TEST(DosPath, PackedNamesAreOneExactlyWhenDosTakesThemForOne) {
  // CATCH91.DAT and CATCH91D.AT have the same characters with the dot elsewhere, as do A.B and AB,
  // so packing must keep the two parts apart.
  const char* names[] = {"CATCH91.DAT", "catch91.dat", "A", "a.", "A.B", "AB", "12345678.123", "{~}!#$%&.'()",
                         "X-@^_.DAT", "~~~~~~~~.~~~", "0", "CATCH91D.AT", "CATCH9.1DA"};
  for (const char* name : names) {
    EXPECT_EQ(unpackDosName(packDosName(name)), canonicalDosName(name)) << name;
    EXPECT_LT(packDosName(name), std::uint64_t{1} << 63) << name << ": the top bit is free";
    // The inner loop runs over the whole list, so each name is also compared with itself.
    for (const char* other : names)
      EXPECT_EQ(packDosName(name) == packDosName(other), canonicalDosName(name) == canonicalDosName(other))
          << name << " " << other;
  }
}

TEST(DosPath, WildcardsMatchBaseAndExtensionApartInAnyCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.DAT", "CATCH91.DAT", true}, {"*.DAT", "catch91.dat", true}, {"*.DAT", "X.DA", false},
      {"*.DAT", "X.DATA", false},     {"*.DAT", "DAT", false},        {"*.*", "QF.EXE", true},
      {"CATCH??.*", "CATCH9.X", true}, {"CATCH??.*", "CATCH912.X", false},
      {"?.DAT", "AB.DAT", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchesWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DosPath, HostNamesMatchAStarPatternByTheirLastExtension) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.DAT", "fishing log.dat", true}, {"*.DAT", "verylongname.DAT", true}, {"*.DAT", ".dat", true},
      {"*.DAT", "a.b.Dat", true},         {"*.DAT", "notes.data", false},      {"*.DAT", "dat", false},
      {"*.DAT", "log.dat.txt", false},    {"*.D?T", "a b.dot", true},          {"*.*", "a b", true},
      {"*.*", "a b.c", true},             {"CATCH*.DAT", "catch 91.dat", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(matchesByExtension(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(DosPath, DriveLettersLeadToTheirFoldersOrTheCurrentOne) {
  test::DriveMapping a('A', "/tmp/drive-a");
  EXPECT_EQ(driveFolder("A:"), "/tmp/drive-a");
  EXPECT_EQ(driveFolder("a:"), "/tmp/drive-a");
  EXPECT_EQ(driveFolder("C:"), ".") << "an unmapped drive is the current directory";
  EXPECT_EQ(driveFolder(""), ".");
  // A drive is one letter and a colon; anything else but the empty text gives no folder, which
  // differs from the current directory that an unmapped letter gives.
  for (const char* none : {":", "AB", "1:", "::", "/:", "A"})
    EXPECT_FALSE(driveFolder(none).has_value()) << none;
}

}  // namespace
}  // namespace qf
