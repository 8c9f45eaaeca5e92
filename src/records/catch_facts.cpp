#include "records/catch_facts.h"

#include <algorithm>
#include <optional>

#include "services/case_folding.h"
#include "services/console/escaped_text.h"
#include "services/cp437.h"

namespace qf {

namespace {

// ---- reading glyphs ---------------------------------------------------------

// A place in a field's code page 437 bytes, read as the glyphs they show.
struct Cursor {
  std::string_view bytes;
  std::size_t at = 0;

  bool done() const { return at >= bytes.size(); }
  char32_t peek() const { return done() ? U'\0' : cp437ToUnicode(static_cast<std::uint8_t>(bytes[at])); }
  bool take(char32_t glyph) {
    if (done() || peek() != glyph) return false;
    ++at;
    return true;
  }
};

// A space, the no-break space, or a zero byte (which shows as a space).
bool isBlank(char32_t glyph) { return glyph == U' ' || glyph == U'\u00A0'; }
bool isDigit(char32_t glyph) { return glyph >= U'0' && glyph <= U'9'; }
bool isAsciiLetter(char32_t glyph) { return (glyph | 0x20) >= U'a' && (glyph | 0x20) <= U'z'; }

void skipBlanks(Cursor& c) {
  while (!c.done() && isBlank(c.peek())) ++c.at;
}

std::string_view trimmed(std::string_view bytes) {
  Cursor front{bytes};
  skipBlanks(front);
  std::size_t end = bytes.size();
  while (end > front.at && isBlank(cp437ToUnicode(static_cast<std::uint8_t>(bytes[end - 1])))) --end;
  return bytes.substr(front.at, end - front.at);
}

// A run of digits: its value and how many there are. More than 18 digits
// are no number here.
bool takeDigits(Cursor& c, std::uint64_t& value, int& count) {
  value = 0;
  count = 0;
  while (isDigit(c.peek())) {
    if (++count > 18) return false;
    value = value * 10 + (c.peek() - U'0');
    ++c.at;
  }
  return count > 0;
}

// The word, in any case of its letters, and no letter straight after it.
bool takeWord(Cursor& c, std::string_view word) {
  Cursor after = c;
  for (char w : word) {
    char32_t glyph = after.peek();
    if (after.done() || (isAsciiLetter(glyph) ? (glyph | 0x20) : glyph) != static_cast<char32_t>(w)) return false;
    ++after.at;
  }
  if (isAsciiLetter(word.back()) && isAsciiLetter(after.peek())) return false;
  c = after;
  return true;
}

// ---- numbers ----------------------------------------------------------------

struct Amount {
  double value = 0;
  bool whole = false;  // digits alone: no decimal part, no fraction
};

// n/d with n < d, d a ruler's or a scale's: 2, 4, 8, 16, 32 or 64.
bool takeSlashFraction(Cursor& c, double& value) {
  Cursor at = c;
  std::uint64_t n = 0, d = 0;
  int digits = 0;
  if (!takeDigits(at, n, digits) || !at.take(U'/') || !takeDigits(at, d, digits)) return false;
  if (n >= d || d < 2 || d > 64 || (d & (d - 1)) != 0) return false;
  value = static_cast<double>(n) / static_cast<double>(d);
  c = at;
  return true;
}

bool takeFractionGlyph(Cursor& c, double& value) {
  if (c.take(U'\u00BD')) value = 0.5;
  else if (c.take(U'\u00BC')) value = 0.25;
  else return false;
  return true;
}

// A number: digits; digits with a decimal point and digits; a decimal
// comma and one or two digits (1,250 is no number); a whole number and a
// fraction (18 1/2, 18-1/2, 18½); a fraction alone (1/2, ½).
bool takeAmount(Cursor& c, Amount& amount) {
  double fraction = 0;
  if (takeSlashFraction(c, fraction) || takeFractionGlyph(c, fraction)) {
    amount = {fraction, false};
    return true;
  }
  Cursor at = c;
  std::uint64_t whole = 0;
  int digits = 0;
  bool hasWhole = takeDigits(at, whole, digits);
  amount = {static_cast<double>(whole), hasWhole};
  Cursor point = at;
  bool comma = at.peek() == U',';
  if (point.take(U'.') || point.take(U',')) {
    std::uint64_t part = 0;
    int partDigits = 0;
    if (takeDigits(point, part, partDigits) && (!comma || partDigits <= 2)) {
      double scale = 1;
      for (int k = 0; k < partDigits; ++k) scale *= 10;
      amount = {static_cast<double>(whole) + static_cast<double>(part) / scale, false};
      c = point;
      return true;
    }
    if (comma && partDigits > 0) return false;
  }
  if (!hasWhole) return false;
  Cursor tail = at;
  skipBlanks(tail);
  bool spaced = tail.at != at.at;
  if (takeFractionGlyph(tail, fraction) || ((spaced || tail.take(U'-')) && takeSlashFraction(tail, fraction))) {
    amount = {static_cast<double>(whole) + fraction, false};
    at = tail;
  }
  c = at;
  return true;
}

// ---- units ------------------------------------------------------------------

template <typename Unit>
struct UnitWord {
  std::string_view word;  // in small letters; longer words before their beginnings
  Unit unit;
};

constexpr UnitWord<LengthUnit> kLengthWords[] = {
    {"inches", LengthUnit::Inch}, {"inch", LengthUnit::Inch},       {"in", LengthUnit::Inch},
    {"\"", LengthUnit::Inch},     {"cm", LengthUnit::Centimetre},   {"mm", LengthUnit::Millimetre},
    {"ft", LengthUnit::Foot},     {"'", LengthUnit::Foot},
};

constexpr UnitWord<WeightUnit> kWeightWords[] = {
    {"pounds", WeightUnit::Pound}, {"pound", WeightUnit::Pound},   {"lbs", WeightUnit::Pound},
    {"lb", WeightUnit::Pound},     {"#", WeightUnit::Pound},       {"oz", WeightUnit::Ounce},
    {"kg", WeightUnit::Kilogram},  {"g", WeightUnit::Gram},
};

// A unit after a number: blanks or none, its word, and a point or none.
template <typename Unit, std::size_t N>
std::optional<Unit> takeUnit(Cursor& c, const UnitWord<Unit> (&words)[N]) {
  Cursor at = c;
  skipBlanks(at);
  for (const UnitWord<Unit>& w : words) {
    if (takeWord(at, w.word)) {
      at.take(U'.');
      c = at;
      return w.unit;
    }
  }
  return std::nullopt;
}

// The rest after a count of feet or pounds: blanks, a number below limit
// and, if given, its unit; or nothing at all. False when something else
// follows.
template <typename Unit, std::size_t N>
bool takeSmallerPart(Cursor& c, double limit, const UnitWord<Unit> (&words)[N], Unit smaller, double& part) {
  part = 0;
  Cursor at = c;
  skipBlanks(at);
  if (at.done()) return true;
  Amount a;
  if (!takeAmount(at, a) || a.value >= limit) return false;
  std::optional<Unit> unit = takeUnit(at, words);
  if (unit && *unit != smaller) return false;
  part = a.value;
  c = at;
  return true;
}

bool atEnd(Cursor c) {
  skipBlanks(c);
  return c.done();
}

// A length or weight as written: a number in unit, or a bare number.
template <typename Unit>
struct Measure {
  double value = 0;
  std::optional<Unit> unit;
};

// What follows a number: its unit or none, and after the larger unit of a
// pair (feet, pounds) the smaller part that may follow it (inches, ounces),
// fewer than perLarger of them. None when anything else follows.
template <typename Unit, std::size_t N>
std::optional<Measure<Unit>> measureAfter(Cursor c, const Amount& a, const UnitWord<Unit> (&words)[N], Unit larger,
                                          Unit smaller, double perLarger) {
  Measure<Unit> m{a.value, takeUnit(c, words)};
  if (m.unit == larger && !atEnd(c)) {
    double part = 0;
    if (!a.whole || !takeSmallerPart(c, perLarger, words, smaller, part)) return std::nullopt;
    m.value += part / perLarger;
  }
  if (!atEnd(c)) return std::nullopt;
  return m;
}

std::optional<Measure<LengthUnit>> parseLength(std::string_view text) {
  Cursor c{trimmed(text)};
  Amount a;
  if (!takeAmount(c, a)) return std::nullopt;
  return measureAfter(c, a, kLengthWords, LengthUnit::Foot, LengthUnit::Inch, 12);
}

std::optional<Measure<WeightUnit>> parseWeight(std::string_view text) {
  Cursor c{trimmed(text)};
  Amount a;
  if (!takeAmount(c, a)) return std::nullopt;
  // The anglers' pounds-ounces: 3-2 is 3 lb 2 oz.
  Cursor dash = c;
  if (a.whole && dash.take(U'-')) {
    std::uint64_t ounces = 0;
    int digits = 0;
    if (takeDigits(dash, ounces, digits) && ounces < 16 && dash.done())
      return Measure<WeightUnit>{a.value + static_cast<double>(ounces) / 16, WeightUnit::Pound};
    return std::nullopt;
  }
  return measureAfter(c, a, kWeightWords, WeightUnit::Pound, WeightUnit::Ounce, 16);
}

double inchesOf(double value, LengthUnit unit) {
  switch (unit) {
    case LengthUnit::Inch: return value;
    case LengthUnit::Foot: return value * 12;
    case LengthUnit::Centimetre: return value / 2.54;
    case LengthUnit::Millimetre: return value / 25.4;
  }
  return value;
}

double poundsOf(double value, WeightUnit unit) {
  constexpr double kGramsPerPound = 453.59237;
  switch (unit) {
    case WeightUnit::Pound: return value;
    case WeightUnit::Ounce: return value / 16;
    case WeightUnit::Kilogram: return value * 1000 / kGramsPerPound;
    case WeightUnit::Gram: return value / kGramsPerPound;
  }
  return value;
}

// The unit carried more often than any other, the default when none is
// carried, none on a tie.
template <typename Unit, std::size_t N>
void decideBareUnit(const std::array<std::uint64_t, N>& counts, Unit& unit, UnitBasis& basis) {
  auto most = std::max_element(counts.begin(), counts.end());
  if (*most == 0) {
    unit = Unit{};
    basis = UnitBasis::Default;
  } else if (std::count(counts.begin(), counts.end(), *most) > 1) {
    unit = Unit{};
    basis = UnitBasis::Tied;
  } else {
    unit = static_cast<Unit>(most - counts.begin());
    basis = UnitBasis::Values;
  }
}

// ---- dates ------------------------------------------------------------------

// 1-12 for a month's English name or its first three letters, in any case.
int monthNamed(std::string_view letters) {
  for (int m = 1; m <= 12; ++m) {
    std::string_view name = monthName(m);
    if (letters.size() != name.size() && letters.size() != 3) continue;
    if (std::equal(letters.begin(), letters.end(), name.begin(),
                   [](char ch, char letter) { return (ch | 0x20) == (letter | 0x20); }))
      return m;
  }
  return 0;
}

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysIn(int month, int year) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

// What an English ordinal number ends in: 1st, 2nd, 3rd, 4th, 11th, 21st.
std::string_view ordinalSuffix(std::uint64_t n) {
  if (n % 100 / 10 == 1) return "th";
  switch (n % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

// A piece of a date's text: a number or a word, and the text before it
// since the piece before it.
struct DatePiece {
  bool word = false;
  std::uint64_t number = 0;
  int digits = 0;
  int month = 0;         // a word's month, 0 when it names none
  bool ordinal = false;  // a number with st, nd, rd or th after it
  std::string_view before;
};

// A date's text as numbers and words with separators between them: blanks,
// and at most one of , - / . among them. At most three pieces; none when
// the text holds anything else.
struct DatePieces {
  std::array<DatePiece, 3> at;
  std::size_t size = 0;
};

std::optional<DatePieces> datePieces(std::string_view text) {
  DatePieces pieces;
  Cursor c{trimmed(text)};
  while (!c.done()) {
    if (pieces.size == pieces.at.size()) return std::nullopt;
    std::size_t start = c.at;
    skipBlanks(c);
    if (c.take(U',') || c.take(U'-') || c.take(U'/') || c.take(U'.')) skipBlanks(c);
    DatePiece piece;
    piece.before = c.bytes.substr(start, c.at - start);
    if (pieces.size > 0 && piece.before.empty()) return std::nullopt;
    std::size_t wordStart = c.at;
    while (isAsciiLetter(c.peek())) ++c.at;
    if (c.at > wordStart) {
      piece.word = true;
      piece.month = monthNamed(c.bytes.substr(wordStart, c.at - wordStart));
      if (piece.month == 0) return std::nullopt;
    } else if (!takeDigits(c, piece.number, piece.digits)) {
      return std::nullopt;
    } else {
      piece.ordinal = takeWord(c, ordinalSuffix(piece.number));
    }
    pieces.at[pieces.size++] = piece;
  }
  if (pieces.size == 0 || !pieces.at[0].before.empty()) return std::nullopt;
  return pieces;
}

// What a date's text says before the log's choices: a year, and either a
// month and a day, a month alone, or two numbers the log's order makes a
// month and a day.
struct DateParts {
  bool ordered = false;
  int first = 0;  // month, or the first of the two numbers
  int second = 0;
  std::uint64_t year = 0;
  int yearDigits = 0;
  bool monthOnly = false;  // a month and a year, no day
};

bool isYear(const DatePiece& p) { return !p.word && !p.ordinal && (p.digits == 2 || p.digits == 4); }
bool isDayOrMonth(const DatePiece& p) { return !p.word && !p.ordinal && p.digits <= 2; }
// A day beside a month's name: 11, 11th.
bool isNamedDay(const DatePiece& p) { return !p.word && p.digits <= 2; }
bool isSeparator(std::string_view s) { return s == "/" || s == "-" || s == "."; }

std::optional<DateParts> parseDate(std::string_view text) {
  std::optional<DatePieces> pieces = datePieces(text);
  if (!pieces) return std::nullopt;
  const std::array<DatePiece, 3>& p = pieces->at;
  const std::size_t size = pieces->size;
  auto small = [](const DatePiece& piece) { return static_cast<int>(piece.number); };
  if (size == 3 && !p[0].word && !p[1].word && !p[2].word) {
    if (!isSeparator(p[1].before) || p[1].before != p[2].before) return std::nullopt;
    if (isYear(p[0]) && p[0].digits == 4 && p[1].before == "-" && isDayOrMonth(p[1]) && isDayOrMonth(p[2]))
      return DateParts{false, small(p[1]), small(p[2]), p[0].number, 4};
    if (isDayOrMonth(p[0]) && isDayOrMonth(p[1]) && isYear(p[2]))
      return DateParts{true, small(p[0]), small(p[1]), p[2].number, p[2].digits};
    return std::nullopt;
  }
  if (size == 3 && p[0].word && isNamedDay(p[1]) && isYear(p[2]))
    return DateParts{false, p[0].month, small(p[1]), p[2].number, p[2].digits};
  if (size == 3 && isNamedDay(p[0]) && p[1].word && isYear(p[2]))
    return DateParts{false, p[1].month, small(p[0]), p[2].number, p[2].digits};
  // A month and a year: May 1991, 5/1991.
  if (size == 2 && isYear(p[1]) && p[1].digits == 4) {
    if (p[0].word) return DateParts{false, p[0].month, 0, p[1].number, 4, true};
    if (isDayOrMonth(p[0]) && isSeparator(p[1].before)) return DateParts{false, small(p[0]), 0, p[1].number, 4, true};
  }
  return std::nullopt;
}

// The year a date's year digits mean, or 0: a four-digit year from 1900 to
// the log's last change; a two-digit one the latest with those digits not
// after it.
int fullYear(std::uint64_t digits, int count, int lastChangeYear) {
  int year = static_cast<int>(digits);
  if (count == 2) {
    year = lastChangeYear - ((lastChangeYear % 100 - year + 100) % 100);
  }
  return year >= 1900 && year <= lastChangeYear ? year : 0;
}

std::optional<Day> calendarDay(const DateParts& parts, int month, int day, int lastChangeYear) {
  int year = fullYear(parts.year, parts.yearDigits, lastChangeYear);
  if (year == 0 || month < 1 || month > 12) return std::nullopt;
  if (parts.monthOnly) return Day{year, month, 0};
  if (day < 1 || day > daysIn(month, year)) return std::nullopt;
  return Day{year, month, day};
}

std::optional<Day> dayUnder(const DateParts& parts, DayOrder order, int lastChangeYear) {
  if (parts.ordered && order == DayOrder::DayFirst) return calendarDay(parts, parts.second, parts.first, lastChangeYear);
  return calendarDay(parts, parts.first, parts.second, lastChangeYear);
}

// ---- groups -----------------------------------------------------------------

// The field's text in UTF-8 without blanks at either end, each run of
// blanks inside made one space.
std::string spacedText(std::string_view bytes) {
  std::string out;
  bool blankBefore = false;
  for (char ch : trimmed(bytes)) {
    char32_t glyph = cp437ToUnicode(static_cast<std::uint8_t>(ch));
    if (isBlank(glyph)) {
      blankBefore = true;
      continue;
    }
    if (blankBefore) out.push_back(' ');
    blankBefore = false;
    const Utf8Glyph& utf8 = kCp437Utf8[static_cast<std::uint8_t>(ch)];
    out.append(utf8.bytes, utf8.size);
  }
  return out;
}

template <typename T>
Reading<T> readWith(std::string_view text, const std::optional<T>& value) {
  if (trimmed(text).empty()) return {};
  if (!value) return {FieldState::NotRead, T{}};
  return {FieldState::Read, *value};
}

}  // namespace

// ---- the interface ------------------------------------------------------------

template <typename Record>
static CatchFields fieldsOf(const Record& r) {
  return {viewOf(r.date).text(),   viewOf(r.caughtBy).text(),     viewOf(r.species).text(),
          viewOf(r.length).text(), viewOf(r.weight).text(),       viewOf(r.numberCaught).text(),
          viewOf(r.lureType).text()};
}
CatchFields catchFieldsOf(const OldCatchRecord& record) { return fieldsOf(record); }
CatchFields catchFieldsOf(const NewCatchRecord& record) { return fieldsOf(record); }

// A counted field of a record's bytes, old or new: its length byte, then its
// characters.
static std::string_view fieldAt(const std::uint8_t* record, std::size_t offset, std::size_t capacity) {
  return {reinterpret_cast<const char*>(record + offset + 1), std::min<std::size_t>(record[offset], capacity)};
}

std::string_view withoutEndBlanks(std::string_view field) { return trimmed(field); }

std::string_view monthName(int month) {
  static constexpr std::string_view kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                                "July",    "August",   "September", "October", "November", "December"};
  return month >= 1 && month <= 12 ? kNames[month - 1] : std::string_view();
}

// The old layout's row of that name: the facts' fields lie at the same
// places in both layouts.
consteval const FieldLayout<OldCatchRecord>& oldRow(std::string_view name) {
  for (const auto& row : kOldLayout)
    if (row.name == name) return row;
  throw "no old field has that name";
}

static std::string_view fieldAt(const std::uint8_t* record, const FieldLayout<OldCatchRecord>& row) {
  return fieldAt(record, row.offset, row.capacity);
}

CatchFields catchFieldsAt(const std::uint8_t* record) {
  return {fieldAt(record, oldRow("date")),    fieldAt(record, oldRow("caughtBy")),
          fieldAt(record, oldRow("species")), fieldAt(record, oldRow("length")),
          fieldAt(record, oldRow("weight")),  fieldAt(record, oldRow("numberCaught")),
          fieldAt(record, oldRow("lureType"))};
}

std::string_view whereCaughtAt(const std::uint8_t* record) { return fieldAt(record, oldRow("whereCaught")); }

UnitSystem systemOf(LengthUnit unit) {
  return unit == LengthUnit::Inch || unit == LengthUnit::Foot ? UnitSystem::Imperial : UnitSystem::Metric;
}
UnitSystem systemOf(WeightUnit unit) {
  return unit == WeightUnit::Pound || unit == WeightUnit::Ounce ? UnitSystem::Imperial : UnitSystem::Metric;
}

UnitSystem preferredSystem(std::uint64_t imperial, std::uint64_t metric) {
  return metric > imperial ? UnitSystem::Metric : UnitSystem::Imperial;
}

LogObservation startObservation(int lastChangeYear) {
  LogObservation seen;
  seen.lastChangeYear = lastChangeYear;
  return seen;
}

void observeRecord(LogObservation& seen, const CatchFields& fields) {
  if (std::optional<DateParts> date = parseDate(fields.date); date && date->ordered) {
    bool monthFirst = dayUnder(*date, DayOrder::MonthFirst, seen.lastChangeYear).has_value();
    bool dayFirst = dayUnder(*date, DayOrder::DayFirst, seen.lastChangeYear).has_value();
    if (monthFirst && !dayFirst) ++seen.monthFirstOnly;
    if (dayFirst && !monthFirst) ++seen.dayFirstOnly;
  }
  if (std::optional<Measure<LengthUnit>> length = parseLength(fields.length); length)
    ++(length->unit ? seen.lengthUnits[static_cast<std::size_t>(*length->unit)] : seen.bareLengths);
  if (std::optional<Measure<WeightUnit>> weight = parseWeight(fields.weight); weight)
    ++(weight->unit ? seen.weightUnits[static_cast<std::size_t>(*weight->unit)] : seen.bareWeights);
}

LogChoices decideLog(const LogObservation& seen) {
  LogChoices choices;
  choices.lastChangeYear = seen.lastChangeYear;
  if (seen.dayFirstOnly > 0 && seen.monthFirstOnly == 0) {
    choices.dayOrder = DayOrder::DayFirst;
    choices.dayOrderBasis = OrderBasis::Dates;
  } else if (seen.monthFirstOnly > 0) {
    choices.dayOrderBasis = seen.dayFirstOnly > 0 ? OrderBasis::DatesDisagree : OrderBasis::Dates;
  }
  decideBareUnit(seen.lengthUnits, choices.bareLength, choices.bareLengthBasis);
  decideBareUnit(seen.weightUnits, choices.bareWeight, choices.bareWeightBasis);
  return choices;
}

// Each unit's count added to the counts of its system, and the bare
// numbers to their unit's unless the log's units tie.
template <typename Unit, std::size_t N>
static void addBySystem(const std::array<std::uint64_t, N>& units, std::uint64_t bare, Unit bareUnit,
                        UnitBasis bareBasis, std::uint64_t& imperial, std::uint64_t& metric) {
  for (std::size_t u = 0; u < N; ++u)
    (systemOf(static_cast<Unit>(u)) == UnitSystem::Metric ? metric : imperial) += units[u];
  if (bareBasis != UnitBasis::Tied) (systemOf(bareUnit) == UnitSystem::Metric ? metric : imperial) += bare;
}

SystemCounts systemsSeen(const LogObservation& seen, const LogChoices& choices) {
  SystemCounts counts;
  addBySystem(seen.lengthUnits, seen.bareLengths, choices.bareLength, choices.bareLengthBasis, counts.imperialLengths,
              counts.metricLengths);
  addBySystem(seen.weightUnits, seen.bareWeights, choices.bareWeight, choices.bareWeightBasis, counts.imperialWeights,
              counts.metricWeights);
  return counts;
}

Reading<Day> readDay(std::string_view date, const LogChoices& choices) {
  std::optional<DateParts> parts = parseDate(date);
  return readWith(date, parts ? dayUnder(*parts, choices.dayOrder, choices.lastChangeYear) : std::nullopt);
}

// A length or weight as written made a fact: in its unit, or in the log's
// unit for bare numbers unless the log's units tie. Fact is {the value in
// inches or pounds, its unit, bare}; canonical converts to inches or pounds.
template <typename Fact, typename Unit>
static Reading<Fact> measureFact(std::string_view text, const std::optional<Measure<Unit>>& m, Unit bareUnit,
                                 UnitBasis bareBasis, double (*canonical)(double, Unit)) {
  std::optional<Fact> fact;
  if (m && m->unit) fact = Fact{canonical(m->value, *m->unit), *m->unit, false};
  else if (m && bareBasis != UnitBasis::Tied) fact = Fact{canonical(m->value, bareUnit), bareUnit, true};
  return readWith(text, fact);
}

Reading<Length> readLength(std::string_view length, const LogChoices& choices) {
  return measureFact<Length>(length, parseLength(length), choices.bareLength, choices.bareLengthBasis, inchesOf);
}

Reading<Weight> readWeight(std::string_view weight, const LogChoices& choices) {
  return measureFact<Weight>(weight, parseWeight(weight), choices.bareWeight, choices.bareWeightBasis, poundsOf);
}

Reading<std::uint64_t> readFish(std::string_view numberCaught) {
  Cursor c{trimmed(numberCaught)};
  std::uint64_t fish = 0;
  int digits = 0;
  bool whole = takeDigits(c, fish, digits) && c.done();
  return readWith(numberCaught, whole ? std::optional<std::uint64_t>(fish) : std::nullopt);
}

std::string foldForGrouping(std::string_view utf8) { return caseFolded(utf8); }

Reading<GroupText> readGroupText(std::string_view text) {
  std::string shown = spacedText(text);
  if (shown.empty()) return {FieldState::Empty, GroupText{"", "(none)"}};
  std::string key = foldForGrouping(shown);
  return {FieldState::Read, GroupText{std::move(key), std::move(shown)}};
}

RecordFacts readRecordFacts(const LogChoices& choices, const CatchFields& fields) {
  return {readDay(fields.date, choices),     readLength(fields.length, choices),
          readWeight(fields.weight, choices), readFish(fields.numberCaught),
          readGroupText(fields.species),      readGroupText(fields.caughtBy),
          readGroupText(fields.lureType)};
}

static void count(FieldTally& tally, FieldState state, std::string_view text, std::uint64_t record) {
  switch (state) {
    case FieldState::Empty: ++tally.empty; break;
    case FieldState::Read: ++tally.read; break;
    case FieldState::NotRead:
      ++tally.notRead;
      if (tally.samples.size() < kNotReadSamples) tally.samples.push_back({record, cp437ToUtf8(trimmed(text))});
      break;
  }
}

void tallyRecord(LogTally& tally, const RecordFacts& facts, const CatchFields& fields, std::uint64_t recordNumber) {
  auto at = [&](FactField f) -> FieldTally& { return tally.fields[static_cast<std::size_t>(f)]; };
  count(at(FactField::Day), facts.day.state, fields.date, recordNumber);
  count(at(FactField::Length), facts.length.state, fields.length, recordNumber);
  count(at(FactField::Weight), facts.weight.state, fields.weight, recordNumber);
  count(at(FactField::Fish), facts.fish.state, fields.numberCaught, recordNumber);
  count(at(FactField::Species), facts.species.state, fields.species, recordNumber);
  count(at(FactField::Angler), facts.angler.state, fields.caughtBy, recordNumber);
  count(at(FactField::Lure), facts.lure.state, fields.lureType, recordNumber);
  if (facts.length.read())
    ++(systemOf(facts.length.value.unit) == UnitSystem::Metric ? tally.metricLengths : tally.imperialLengths);
  if (facts.weight.read())
    ++(systemOf(facts.weight.value.unit) == UnitSystem::Metric ? tally.metricWeights : tally.imperialWeights);
}

LogFacts readLogFacts(std::span<const CatchFields> records, int lastChangeYear) {
  LogObservation seen = startObservation(lastChangeYear);
  for (const CatchFields& fields : records) observeRecord(seen, fields);
  LogFacts facts;
  facts.choices = decideLog(seen);
  facts.records.reserve(records.size());
  for (std::size_t k = 0; k < records.size(); ++k) {
    facts.records.push_back(readRecordFacts(facts.choices, records[k]));
    tallyRecord(facts.tally, facts.records.back(), records[k], k + 1);
  }
  return facts;
}

}  // namespace qf
