#include "services/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

namespace qf {
namespace {

TEST(KeyDecoder, MapsCursesInputToPcKeys) {
  struct Case {
    bool function;
    unsigned value;
    int code, scan;
  } cases[] = {
      {false, '\r', 13, 0},        {false, '\n', 13, 0},       {true, KEY_ENTER, 13, 0},
      {false, 27, 27, 0},          {false, 127, 8, 0},         {true, KEY_BACKSPACE, 8, 0},
      {false, 8, 8, 0},            {false, 'a', 'a', 0},       {false, 9, 9, 0},
      {true, KEY_UP, 0, 72},       {true, KEY_DOWN, 0, 80},    {true, KEY_LEFT, 0, 75},
      {true, KEY_RIGHT, 0, 77},    {true, KEY_HOME, 0, 71},    {true, KEY_PPAGE, 0, 73},
      {true, KEY_END, 0, 79},      {true, KEY_NPAGE, 0, 81},   {true, KEY_IC, 0, 82},
      {true, KEY_DC, 0, 83},       {true, KEY_F(1), 0, 59},    {true, KEY_F(10), 0, 68},
      {false, 0x00E9, 0x82, 0},    // é is 0x82 in the code page
  };
  for (const Case& c : cases) {
    std::optional<PcKey> key = decodeCursesKey(c.function, c.value);
    ASSERT_TRUE(key.has_value()) << c.value;
    EXPECT_EQ(key->code, c.code) << c.value;
    EXPECT_EQ(key->scan, c.scan) << c.value;
  }
}

TEST(KeyDecoder, DropsWhatThePcHasNoKeyFor) {
  EXPECT_FALSE(decodeCursesKey(true, KEY_RESIZE));
  EXPECT_FALSE(decodeCursesKey(true, KEY_MOUSE));
  EXPECT_FALSE(decodeCursesKey(true, KEY_F(11)));
  EXPECT_FALSE(decodeCursesKey(false, 0x4E2D));  // a CJK character
}

TEST(KeyDecoder, KnowsBothFormsOfTheCursorKeys) {
  for (const char* seq : {"\033[A", "\033OA", "\033[D", "\033OD"}) {
    bool found = false;
    for (int i = 0; i < kKeySequenceCount; ++i)
      if (std::string(kKeySequences[i].sequence) == seq) found = true;
    EXPECT_TRUE(found) << seq + 1;
  }
}

}  // namespace
}  // namespace qf
