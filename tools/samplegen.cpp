// samplegen: lays out demo drives for qfconvert.
//
//   samplegen FOLDER
//
// makes FOLDER/qf.exe (an empty stand-in: only its time stamp is read),
// FOLDER/A with a few old-format catch logs, one log already in the new
// layout and one .DAT that is no catch log, and an empty FOLDER/B.
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/catch_record.h"

namespace {

using qf::assign;

struct Catch {
  const char* date;
  const char* who;
  const char* species;
  const char* length;
  const char* weight;
  const char* number;
  const char* lure;
  const char* lureSize;
  const char* lureColor;
  const char* weather;
  const char* where;
  const char* clarity;
  const char* waterTemp;
  const char* airTemp;
  const char* humidity;
  const char* ph;
  const char* pressure;
  const char* depth;
  const char* comments;
};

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

qf::OldCatchRecord oldRecord(const Catch& c) {
  qf::OldCatchRecord r{};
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

template <std::size_t N>
std::vector<std::uint8_t> oldLog(const Catch (&catches)[N]) {
  std::vector<std::uint8_t> bytes;
  for (const Catch& c : catches) {
    qf::OldRecordBytes b = qf::encodeOld(oldRecord(c));
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

template <std::size_t N>
std::vector<std::uint8_t> newLog(const Catch (&catches)[N]) {
  std::vector<std::uint8_t> bytes;
  for (const Catch& c : catches) {
    qf::NewRecordBytes b = qf::encodeNew(qf::convertRecord(oldRecord(c)));
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
  return bytes;
}

bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::time_t stamp) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return false;
  if (stamp == 0) return true;
  utimbuf times{stamp, stamp};
  return ::utime(path.c_str(), &times) == 0;
}

std::time_t localTime(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: samplegen FOLDER\n");
    return 2;
  }
  std::string root = argv[1];
  std::error_code error;
  std::filesystem::create_directories(root + "/A", error);
  std::filesystem::create_directories(root + "/B", error);
  if (error) {
    std::fprintf(stderr, "samplegen: cannot make %s: %s\n", root.c_str(), error.message().c_str());
    return 1;
  }
  std::time_t installed = localTime(1991, 3, 1);  // when qf.exe was installed
  std::string notes =
      "Things to bring: leeches, spare line, rain gear.\r\nCheck the trailer lights.\r\n";
  bool ok = writeFile(root + "/qf.exe", {}, installed) &&
            writeFile(root + "/A/CATCH91.DAT", oldLog(kWalleye1991), 0) &&
            writeFile(root + "/A/BASS90.DAT", oldLog(kBass1990), localTime(1990, 10, 2)) &&
            writeFile(root + "/A/TROUT89.DAT", oldLog(kTrout1989), localTime(1989, 6, 1)) &&
            writeFile(root + "/A/NEWLOG.DAT", newLog(kBass1990), localTime(1991, 2, 1)) &&
            writeFile(root + "/A/NOTES.DAT", std::vector<std::uint8_t>(notes.begin(), notes.end()),
                      localTime(1990, 12, 24));
  if (!ok) {
    std::fprintf(stderr, "samplegen: cannot write the sample files in %s\n", root.c_str());
    return 1;
  }
  return 0;
}
