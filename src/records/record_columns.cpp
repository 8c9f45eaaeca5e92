/*
 * Makes the header labels for a table of records from the new layout, comparing each field with
 * the whole layout to find the labels that need a number.
 */
#include "records/record_columns.h"

#include <string_view>

namespace qf {
namespace {

// A field's name in words, upper case: "trailingText" -> "TRAILING TEXT".
std::string nameInWords(std::string_view name) {
  std::string words;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z' && !words.empty()) words += ' ';
    words += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return words;
}

}  // namespace

std::vector<std::string> columnLabels() {
  std::vector<std::string> labels;
  for (const auto& field : kNewLayout) {
    std::string_view label = field.label;
    label = label.substr(0, label.find(':'));
    // Fields sharing a label are numbered by offset, not by table order: the second of three has
    // same 3 and before 1, so it gets 2.
    int same = 0, before = 0;
    for (const auto& other : kNewLayout) {
      same += other.label == field.label;
      before += other.label == field.label && other.offset < field.offset;
    }
    if (label.empty())
      labels.push_back(nameInWords(field.name));
    else if (same > 1)
      labels.push_back(std::string(label) + " " + std::to_string(before + 1));
    else
      labels.emplace_back(label);
  }
  return labels;
}

}  // namespace qf
