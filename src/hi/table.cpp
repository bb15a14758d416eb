// Sensor tables: one row per unit and cycle, columns separated by commas,
// tabs or blanks, an optional header line; rows are grouped by unit. Every
// time and sensor cell must be a finite number, or its row is dropped.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "hi/hi.h"

namespace olbek::hi {

namespace {

// C-MAPSS: unit, cycle, three operating settings, then sensors 1..21.
constexpr int kFirstSensorColumn = 6;
constexpr int kLastSensorColumn = 26;

// Cells split at commas when the line has one, else at tabs, else at runs of
// blanks: an empty cell between two commas or tabs keeps its column.
std::vector<std::string> SplitFields(const std::string& line) {
  char sep = line.find(',') != std::string::npos    ? ','
             : line.find('\t') != std::string::npos ? '\t'
                                                    : ' ';
  return table::SplitCells(line, sep);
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

namespace {

// What a row's fields give: the value of every cell (NaN for one that holds
// no finite number) and the first column read that holds none.
struct RowValues {
  std::vector<double> values;
  int bad_column = 0;  // 1-based, 0 when every column read is a number
  bool any_number = false;
};

RowValues ReadRow(const std::vector<std::string>& fields, const std::vector<bool>& read) {
  RowValues row{std::vector<double>(fields.size(), NAN), 0, false};
  for (size_t i = 0; i < fields.size(); ++i) {
    bool ok = table::ReadNumber(fields[i], false, &row.values[i]);
    if (!ok) row.values[i] = NAN;
    row.any_number = row.any_number || (ok && read[i]);
    if (!ok && read[i] && row.bad_column == 0) row.bad_column = static_cast<int>(i) + 1;
  }
  return row;
}

}  // namespace

bool ReadTable(const std::string& path, const Layout& layout, Table* table, std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = "cannot read " + path + ": " + std::strerror(errno);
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
  // The columns whose cells must be finite numbers: the time and the sensors.
  std::vector<bool> read(static_cast<size_t>(needed), false);
  read[static_cast<size_t>(layout.time_column - 1)] = true;
  for (int c : table->layout.sensor_columns) read[static_cast<size_t>(c - 1)] = true;
  read[static_cast<size_t>(layout.unit_column - 1)] = false;
  table->units.clear();
  table->dropped = 0;
  std::map<std::string, size_t> index;
  size_t width = 0;
  int n = 0;
  bool seen_data = false;
  for (std::string line; std::getline(in, line);) {
    ++n;
    std::vector<std::string> fields = SplitFields(line);
    if (fields.empty() || (fields.size() == 1 && fields[0].empty())) continue;
    if (!fields[0].empty() && (fields[0][0] == '#' || fields[0][0] == '%')) continue;
    std::string where = path + ":" + std::to_string(n) + ": ";
    if (static_cast<int>(fields.size()) < needed) {
      *err = where + "a row needs at least " + std::to_string(needed) + " columns";
      return false;
    }
    read.resize(std::max(read.size(), fields.size()), false);
    RowValues row = ReadRow(fields, read);
    // A first line without a single number in the columns read is the header.
    if (!seen_data && !row.any_number) {
      seen_data = true;
      continue;
    }
    seen_data = true;
    if (width == 0) width = fields.size();
    if (fields.size() != width) {
      *err = where + "expected " + std::to_string(width) + " columns";
      return false;
    }
    const std::string& id = fields[static_cast<size_t>(layout.unit_column - 1)];
    if (id.empty() && row.bad_column == 0) row.bad_column = layout.unit_column;
    if (row.bad_column > 0) {
      if (layout.missing == table::Missing::kSkip) {
        ++table->dropped;
        continue;
      }
      *err = row.bad_column == layout.unit_column
                 ? path + ":" + std::to_string(n) + ":" + std::to_string(row.bad_column) +
                       ": empty unit id"
                 : table::NotANumber(path, n, row.bad_column,
                                     fields[static_cast<size_t>(row.bad_column - 1)]);
      return false;
    }
    auto [it, fresh] = index.try_emplace(id, table->units.size());
    if (fresh) {
      table->units.push_back(Unit{id, {}, std::vector<std::vector<double>>(width)});
    }
    Unit& unit = table->units[it->second];
    double t = row.values[static_cast<size_t>(layout.time_column - 1)];
    if (!unit.time.empty() && t <= unit.time.back()) {
      *err = where + "time of unit " + id + " does not increase";
      return false;
    }
    unit.time.push_back(t);
    for (size_t c = 0; c < width; ++c) unit.column[c].push_back(row.values[c]);
  }
  if (table->units.empty()) {
    *err = path + ": no rows";
    if (table->dropped > 0) *err += " left (" + table::DroppedRows(table->dropped) + ")";
    return false;
  }
  return true;
}

}  // namespace olbek::hi
