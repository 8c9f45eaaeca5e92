/*
 * Turns catches written as text into old records, and records into the bytes of whole logs. A
 * table row becomes a record in oldRecord, recordsOf does so for a whole table, and oldLog and
 * newLog lay the encoded records end to end through logOf. convertedFile starts from bytes
 * instead, and decodes, converts and encodes record by record. Only constant tables outlast a
 * call, so the builders need no order between them.
 */
#include "support/sample_logs.h"

#include <span>
#include <string>
#include <string_view>

namespace qf::test {
namespace {

// The members are views, so the text must outlive the Catch; the tables use literals, which last
// as long as the program. Tables without member names rely on the order here: with length and
// weight swapped they would still compile, and fill the wrong fields.
struct Catch {
  std::string_view date = {};
  std::string_view who = {};
  std::string_view species = {};
  std::string_view length = {};
  std::string_view weight = {};
  std::string_view number = {};
  std::string_view lure = {};
  std::string_view lureSize = {};
  std::string_view lureColor = {};
  std::string_view weather = {};
  std::string_view where = {};
  std::string_view clarity = {};
  std::string_view waterTemp = {};
  std::string_view airTemp = {};
  std::string_view humidity = {};
  std::string_view ph = {};
  std::string_view pressure = {};
  std::string_view depth = {};
  std::string_view comments = {};
};

// Rows fill the nineteen members by position, so a value left out in the middle shifts those after
// it.
const Catch kWalleye1991[] = {
    {"05/11/1991", "Ann Lake", "Walleye", "22 in", "3 lb 6 oz", "4", "Jig and minnow", "1/8 oz",
     "Chartreuse", "Cloudy", "North bar, Mille Lacs", "Stained", "52 F", "58 F", "70%", "7.6",
     "29.85 falling", "14 ft", "Opener. Bite picked up at dusk along the gravel edge."},
    {"05/12/1991", "Tom Lake", "Walleye", "19 in", "2 lb 4 oz", "6", "Lindy rig", "#6 hook",
     "Red", "Windy", "Sherman's Flats", "Clear", "53 F", "61 F", "55%", "7.5", "29.92 steady",
     "22 ft", "Leeches outfished minnows two to one."},
    {"06/02/1991", "Ann Lake", "Walleye", "27 in", "6 lb 1 oz", "1", "Shad Rap", "#7",
     "Firetiger", "Overcast", "Third mud flat", "Stained", "64 F", "71 F", "80%", "7.4",
     "29.80 falling", "18 ft", "Biggest of the year, released after photo."},
    {"06/23/1991", "Joe Pike", "Yellow perch", "11 in", "12 oz", "23", "Tube jig", "1/16 oz",
     "Pink/white", "Sunny", "Weed line off Hunters Point", "Clear", "71 F", "84 F", "60%", "7.8",
     "30.05 rising", "9 ft", "Steady action all morning; kept twelve for the pan."},
};

const Catch kBass1990[] = {
    {"04/28/1990", "Joe Pike", "Largemouth bass", "18 in", "3 lb 2 oz", "3", "Spinnerbait",
     "3/8 oz", "White/chartreuse", "Warm", "Lily pads, east bay", "Murky", "61 F", "75 F", "65%",
     "7.2", "29.95 steady", "4 ft", "Slow-rolled past the pad stems."},
    {"07/04/1990", "Ann Lake", "Smallmouth bass", "16 in", "2 lb 9 oz", "8", "Tube", "3 in",
     "Green pumpkin", "Hot", "Rock pile by the island", "Clear", "76 F", "88 F", "75%", "8.0",
     "30.10 steady", "12 ft", "Dragged slowly on the bottom; fish held tight to the rocks."},
    {"09/15/1990", "Tom Lake", "Largemouth bass", "20 in", "4 lb 7 oz", "2", "Plastic worm",
     "7 in", "Black/blue", "Drizzle", "Dock row, south shore", "Stained", "68 F", "62 F", "95%",
     "7.3", "29.70 falling", "6 ft", "Texas-rigged, pitched under the docks."},
};

const Catch kTrout1989[] = {
    {"04/01/1989", "Tom Lake", "Brook trout", "10 in", "8 oz", "5", "Dry fly", "#14",
     "Adams", "Mild", "Upper Kinni, below the bridge", "Clear", "48 F", "55 F", "50%", "7.9",
     "30.00 rising", "2 ft", "Hatch came off at two o'clock."},
    {"05/20/1989", "Ann Lake", "Brown trout", "17 in", "1 lb 14 oz", "2", "Streamer", "#6",
     "Olive woolly bugger", "Rain", "Whitewater bend pool", "Off-color", "54 F", "52 F", "98%",
     "7.7", "29.65 falling", "5 ft", "High water; swung the bugger through the tailout."},
};

// The catch summary's fixture: the fields it reads, and WHERE CAUGHT.
const Catch kLake91[] = {
    {.date = "05/11/91", .who = "Ann Lake", .species = "Walleye", .length = "18 1/2\"", .weight = "3 lb 2 oz",
     .number = "4", .lure = "Jig", .where = "North bar"},
    {.date = "May 11, 1991", .who = "ann lake", .species = "walleye ", .length = "22", .weight = "3-2",
     .number = "2", .lure = "jig", .where = "North bar"},
    {.date = "06/02/1991", .who = "Tom", .species = "WALLEYE", .length = "big", .weight = "",
     .number = "1", .lure = "Shad Rap", .where = "Flats"},
    {.date = "06/23/1991", .who = "Tom", .species = "Yellow perch", .length = "11 in", .weight = "12 oz",
     .number = "23", .lure = "Jig", .where = "Weed line"},
    {.date = "", .who = "Ann Lake", .species = "Walleye", .length = "20 in", .weight = "big one",
     .number = "", .lure = "Jig", .where = ""},
};

// No month is 25, so 25/06/1990 has its day first, which makes 05/07/1990 the fifth of July.
// 13/13/1990 is no date in either order, and May 1990 names no day. The lengths and weights mix
// units, bare numbers and a range.
const Catch kBass90[] = {
    {.date = "25/06/1990", .who = "Joe", .species = "Largemouth bass", .length = "46 cm", .weight = "1.4 kg",
     .number = "3", .lure = "Spinnerbait", .where = "Lily pads"},
    {.date = "05/07/1990", .who = "joe", .species = "Walleye", .length = "40", .weight = "0.9 kg",
     .number = "2", .lure = "Jig", .where = "Dock"},
    {.date = "13/13/1990", .who = "Joe", .species = "largemouth bass", .length = "38cm", .weight = "2",
     .number = "x", .lure = "spinnerbait", .where = "Dock"},
    {.date = "May 1990", .who = "Ann Lake", .species = "Walleye", .length = "18-20 in", .weight = "3-17",
     .number = "1", .lure = "Jig", .where = ""},
};

// 04/01/1989 is a date in both orders and 02/30/1989 in neither, so no slashed date settles the
// order. Of the two weights given, one is in ounces and one in kilograms.
const Catch kTrout89[] = {
    {.date = "04/01/1989", .who = "Tom", .species = "Brook trout", .length = "15 in", .weight = "8 oz",
     .number = "5", .lure = "Dry fly", .where = "Upper Kinni"},
    {.date = "1989-05-20", .who = "ANN LAKE", .species = "Walleye", .length = "2 ft", .weight = "1.4 kg",
     .number = "1", .lure = "JIG", .where = "Whitewater bend"},
    {.date = "02/30/1989", .who = "Tom", .species = "Brook trout", .length = "", .weight = "",
     .number = "", .lure = "", .where = ""},
    {.date = "11 May", .who = "Tom", .species = "", .length = "10 in", .weight = "",
     .number = "2", .lure = "Dry fly", .where = ""},
};

// A member added to Catch needs its own line here, or its text is dropped without a sign.
OldCatchRecord oldRecord(const Catch& c) {
  // The braces give trailingText a defined value, since Catch has no member for it and no line
  // below sets it.
  OldCatchRecord r{};
  assign(r.date, c.date);
  assign(r.caughtBy, c.who);
  assign(r.species, c.species);
  assign(r.length, c.length);
  assign(r.weight, c.weight);
  assign(r.numberCaught, c.number);
  assign(r.lureType, c.lure);
  assign(r.lureSize, c.lureSize);
  assign(r.lureColor, c.lureColor);
  assign(r.weather, c.weather);
  assign(r.whereCaught, c.where);
  assign(r.waterClarity, c.clarity);
  assign(r.waterTemp, c.waterTemp);
  assign(r.airTemp, c.airTemp);
  assign(r.humidity, c.humidity);
  assign(r.waterPh, c.ph);
  assign(r.barometricPressure, c.pressure);
  assign(r.depth, c.depth);
  assign(r.comments, c.comments);
  return r;
}

std::vector<OldCatchRecord> recordsOf(std::span<const Catch> catches) {
  std::vector<OldCatchRecord> records;
  for (const Catch& c : catches) records.push_back(oldRecord(c));
  return records;
}

}  // namespace

OldCatchRecord sampleOldRecord(int number) {
  std::string n = std::to_string(number);
  // Number 3 gives 06/13/1991, Ann Lake 3, 34 in and 3 lb 3 oz. Numbers 0 to 9 make real June
  // dates; number 10 makes 06/110/1991, which is no date.
  std::string date = "06/1" + n + "/1991", who = "Ann Lake " + n, length = n + "4 in",
              weight = "3 lb " + n + " oz", comments = "Slow drift along the break, record " + n;
  // The temporary Catch views the strings above, which must therefore be named locals that live
  // through the call.
  OldCatchRecord r = oldRecord({date, who, "Walleye", length, weight, n, "Jig and minnow", "1/8 oz",
                                "Chartreuse", "Overcast", "North bar, Mille Lacs", "Stained", "64 F", "71 F",
                                "80%", "7.4", "29.92 falling", "18 ft", comments});
  assign(r.trailingText, "tail " + n);
  return r;
}

std::vector<std::uint8_t> oldFile(int records) {
  std::vector<OldCatchRecord> numbered;
  // A count of zero or less skips the loop and gives an empty log.
  for (int i = 0; i < records; ++i) numbered.push_back(sampleOldRecord(i));
  return oldLog(numbered);
}

std::vector<std::uint8_t> convertedFile(const std::vector<std::uint8_t>& old) {
  std::vector<std::uint8_t> out;
  // With 410-byte records, 1000 bytes are read at 0 and 410; at 820 a record would end at 1230, so
  // the last 180 bytes are left. Adding to at, not subtracting from the size, keeps a short input
  // from wrapping round below zero.
  for (std::size_t at = 0; at + kOldRecordSize <= old.size(); at += kOldRecordSize) {
    NewRecordBytes n = encodeNew(convertRecord(decodeOld(old.data() + at)));
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

std::vector<OldCatchRecord> demoCatches(DemoLog log) {
  // The enumerator's number is the index, so the order must match DemoLog's: bass1990 is 1 and
  // picks kBass1990.
  static const std::span<const Catch> kLogs[] = {kWalleye1991, kBass1990, kTrout1989};
  return recordsOf(kLogs[static_cast<std::size_t>(log)]);
}

// Records of either layout back to back, as their encoder gives them.
template <typename Record, typename Encode>
std::vector<std::uint8_t> logOf(const std::vector<Record>& records, Encode encode) {
  std::vector<std::uint8_t> bytes;
  for (const Record& r : records) {
    // Held in a variable so that begin and end belong to one object; encoding twice would give
    // iterators of two.
    auto b = encode(r);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

std::vector<OldCatchRecord> summaryCatches(SummaryLogName log) {
  // The order must match SummaryLogName's, as the enumerator is the index.
  static const std::span<const Catch> kLogs[] = {kLake91, kBass90, kTrout89};
  return recordsOf(kLogs[static_cast<std::size_t>(log)]);
}

std::vector<std::uint8_t> oldLog(const std::vector<OldCatchRecord>& records) { return logOf(records, encodeOld); }

std::vector<std::uint8_t> newLog(const std::vector<NewCatchRecord>& records) { return logOf(records, encodeNew); }

std::vector<std::uint8_t> demoLog(int records) {
  std::vector<OldCatchRecord> pool;
  for (DemoLog log : {DemoLog::walleye1991, DemoLog::bass1990, DemoLog::trout1989})
    for (const OldCatchRecord& r : demoCatches(log)) pool.push_back(r);
  std::vector<OldCatchRecord> chosen;
  // The pool holds 4 + 3 + 2 = 9 catches, so k = 9 starts again at the first walleye, and
  // demoLog(20) is the pool twice and its first two rows.
  for (int k = 0; k < records; ++k) chosen.push_back(pool[static_cast<std::size_t>(k) % pool.size()]);
  return oldLog(chosen);
}

}  // namespace qf::test
