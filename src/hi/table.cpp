// Sensor tables: one row per unit and cycle, columns separated by blanks,
// tabs or commas, an optional header line; rows are grouped by unit.
#include <charconv>
#include <fstream>
#include <map>

#include "hi/hi.h"

namespace olbek::hi {

namespace {

// C-MAPSS: unit, cycle, three operating settings, then sensors 1..21.
constexpr int kFirstSensorColumn = 6;
constexpr int kLastSensorColumn = 26;

std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
      if (!field.empty()) fields.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) fields.push_back(std::move(field));
  return fields;
}

bool ToNumber(const std::string& text, double* value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && p == end;
}

bool ToInt(std::string_view text, int* value) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && p == end;
}

}  // namespace

bool ParseColumns(const std::string& list, std::vector<int>* columns, std::string* err) {
  columns->clear();
  std::string_view rest(list);
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    size_t dash = part.find('-');
    int first = 0, last = 0;
    bool ok = dash == std::string_view::npos
                  ? ToInt(part, &first) && (last = first) > 0
                  : ToInt(part.substr(0, dash), &first) && ToInt(part.substr(dash + 1), &last);
    if (!ok || first < 1 || last < first) {
      *err = "bad column list '" + list + "' (expected e.g. 6-26 or 7,8,12)";
      return false;
    }
    for (int c = first; c <= last; ++c) columns->push_back(c);
  }
  if (columns->empty()) {
    *err = "empty column list";
    return false;
  }
  return true;
}

bool ReadTable(const std::string& path, const Layout& layout, Table* table, std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = "cannot read " + path;
    return false;
  }
  table->layout = layout;
  if (table->layout.sensor_columns.empty()) {
    for (int c = kFirstSensorColumn; c <= kLastSensorColumn; ++c) {
      table->layout.sensor_columns.push_back(c);
    }
  }
  int needed = std::max(layout.unit_column, layout.time_column);
  for (int c : table->layout.sensor_columns) needed = std::max(needed, c);
  table->units.clear();
  std::map<std::string, size_t> index;
  size_t width = 0;
  int n = 0;
  bool seen_data = false;
  for (std::string line; std::getline(in, line);) {
    ++n;
    std::vector<std::string> fields = SplitFields(line);
    if (fields.empty() || fields[0][0] == '#' || fields[0][0] == '%') continue;
    std::string where = path + ":" + std::to_string(n) + ": ";
    if (static_cast<int>(fields.size()) < needed) {
      *err = where + "a row needs at least " + std::to_string(needed) + " columns";
      return false;
    }
    std::vector<double> values(fields.size());
    bool numeric = true;
    // The unit id may be any word; every other field is a number.
    for (size_t i = 0; i < fields.size(); ++i) {
      if (static_cast<int>(i) == layout.unit_column - 1) continue;
      numeric = numeric && ToNumber(fields[i], &values[i]);
    }
    if (!numeric) {
      if (!seen_data) {
        seen_data = true;  // the header line
        continue;
      }
      *err = where + "a field is not a number";
      return false;
    }
    seen_data = true;
    if (width == 0) width = fields.size();
    if (fields.size() != width) {
      *err = where + "expected " + std::to_string(width) + " columns";
      return false;
    }
    const std::string& id = fields[static_cast<size_t>(layout.unit_column - 1)];
    auto [it, fresh] = index.try_emplace(id, table->units.size());
    if (fresh) {
      table->units.push_back(Unit{id, {}, std::vector<std::vector<double>>(width)});
    }
    Unit& unit = table->units[it->second];
    double t = values[static_cast<size_t>(layout.time_column - 1)];
    if (!unit.time.empty() && t <= unit.time.back()) {
      *err = where + "time of unit " + id + " does not increase";
      return false;
    }
    unit.time.push_back(t);
    for (size_t c = 0; c < width; ++c) unit.column[c].push_back(values[c]);
  }
  if (table->units.empty()) {
    *err = path + ": no rows";
    return false;
  }
  return true;
}

}  // namespace olbek::hi
