// Reading an export: the header gives the separator and the columns, each
// row gives a unit, a time and a value; a cell that is no usable number or
// time stops the read with its place, or drops its row when asked.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>

#include "import/import.h"
#include "rootwrite/rootwrite.h"

namespace olbek::import {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A tab makes the export a TSV; a ';' one whose numbers may hold a decimal comma.
char Separator(std::string_view header) {
  if (header.find('\t') != std::string_view::npos) return '\t';
  if (header.find(';') != std::string_view::npos) return ';';
  return ',';
}

bool IsNumber(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string Lower(std::string_view s) {
  std::string l(s);
  for (char& c : l) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return l;
}

// The 0-based index of the column `wanted` names: a header name (exactly, or
// else regardless of case when only one matches) or a 1-based number.
bool FindColumn(const std::vector<std::string>& header, const std::string& wanted,
                std::string_view what, size_t* index, std::string* err) {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == wanted) return *index = i, true;
  }
  size_t found = header.size(), matches = 0;
  for (size_t i = 0; i < header.size(); ++i) {
    if (Lower(header[i]) == Lower(wanted)) found = i, ++matches;
  }
  if (matches == 1) return *index = found, true;
  if (IsNumber(wanted) && wanted.size() < 6) {
    size_t n = std::stoul(wanted);
    if (n >= 1 && n <= header.size()) return *index = n - 1, true;
  }
  *err =
      std::string(what) + " column '" + wanted + "' is neither a name of the header nor a number";
  *err += " from 1 to " + std::to_string(header.size());
  return false;
}

// The cells of one row a unit, a time and a value come from.
struct Columns {
  size_t time, value, unit;
  bool has_unit;
};

// The origin of the times: the first row's, or the one given in its kind.
bool ReadOrigin(const Options& options, const Time& first, Time* origin, std::string* err) {
  if (options.origin == "first") return *origin = first, true;
  Time given;
  if (!ReadTime(options.origin, options.decimal_comma, &given)) {
    *err = "--origin '" + options.origin + "' is neither 'first' nor a time";
    return false;
  }
  *origin = given;
  if (first.is_date == given.is_date) return true;
  // A number against date-times (or the other way round) counts seconds since 1970.
  if (given.is_date) {
    origin->is_date = false;
    origin->seconds = static_cast<double>(given.micros) / 1e6;
  } else {
    origin->is_date = true;
    origin->micros = std::llround(given.seconds * 1e6);
  }
  return true;
}

// The input name of a unit value (as `fleet split` names it), or of the table.
bool InputName(const Options& options, const std::string& unit, bool has_unit, std::string* name,
               std::string* err) {
  if (!has_unit) {
    *name =
        !options.name.empty() ? options.name : std::filesystem::path(options.table).stem().string();
    if (rootwrite::IsDefName(*name)) return true;
    *err = "'" + *name + "' cannot name an input data set (no blank, '.', ';', '=', quote, '/')";
    if (options.name.empty()) *err += "; give one with --name";
    return false;
  }
  *name = rootwrite::UnitName(unit);
  if (rootwrite::IsNodeId(unit) && rootwrite::IsDefName(*name)) return true;
  *err = "unit '" + unit + "' cannot be a node id (1 to 7 characters; no blank, '.', ';', '=', " +
         "quote, '/', '\\' or ',')";
  return false;
}

// The reader's state over the rows of an export.
struct Reader {
  const Options& options;
  Columns columns;
  Export* out;
  std::map<std::string, size_t> index;  // unit value -> its series
  bool have_origin = false;
  Time origin;

  // Reads one row's cells; false with `err` set on a fault that stops the read.
  bool Take(const std::vector<std::string>& cells, int line, std::string* err);
};

bool Reader::Take(const std::vector<std::string>& cells, int line, std::string* err) {
  auto cell = [&](size_t i) -> std::string_view {
    return i < cells.size() ? std::string_view(cells[i]) : std::string_view();
  };
  const std::string& file = options.table;
  // "FILE:LINE:COLUMN: ", the place of the cell in column `i`.
  auto place = [&](size_t i) {
    return file + ":" + std::to_string(line) + ":" + std::to_string(i + 1) + ": ";
  };
  Time time;
  double value = 0;
  enum class Bad { kNone, kUnit, kTime, kValue, kLarge } bad = Bad::kNone;
  size_t at = 0;
  if (columns.has_unit && cell(columns.unit).empty()) {
    bad = Bad::kUnit, at = columns.unit;
  } else if (!ReadTime(cell(columns.time), options.decimal_comma, &time) ||
             (!time.is_date && std::fabs(time.seconds) > kMaxMagnitude)) {
    bad = Bad::kTime, at = columns.time;
  } else if (!table::ReadNumber(cell(columns.value), options.decimal_comma, &value)) {
    bad = Bad::kValue, at = columns.value;
  } else if (std::fabs(value) > kMaxMagnitude) {
    bad = Bad::kLarge, at = columns.value;
  }
  if (bad != Bad::kNone) {
    if (options.missing == table::Missing::kSkip) return ++out->dropped, true;
    if (bad == Bad::kValue) {
      *err = table::NotANumber(file, line, static_cast<int>(at) + 1, cell(at));
    } else if (bad == Bad::kLarge) {
      *err = place(at) + "'" + std::string(cell(at)) +
             "' is beyond 1e150, more than an input line may hold (--missing skip drops such rows)";
    } else if (bad == Bad::kUnit) {
      *err = place(at) + "empty unit (--missing skip drops such rows)";
    } else {
      *err = place(at) + "'" + std::string(cell(at)) +
             "' is not a time (a number or an ISO-8601 date-time; --missing skip drops such rows)";
    }
    return false;
  }
  if (!have_origin) {
    if (!ReadOrigin(options, time, &origin, err)) return false;
    have_origin = true;
  }
  if (time.is_date != origin.is_date) {
    *err = place(columns.time) + "'" + std::string(cell(columns.time)) +
           "' is not a time of the first row's kind";
    return false;
  }
  std::string unit(columns.has_unit ? cell(columns.unit) : std::string_view());
  auto [it, fresh] = index.try_emplace(unit, out->units.size());
  if (fresh) {
    Series s{unit, {}, {}};
    if (!InputName(options, unit, columns.has_unit, &s.name, err)) {
      *err = file + ":" + std::to_string(line) + ": " + *err;
      return false;
    }
    out->units.push_back(std::move(s));
  }
  std::vector<Row>& rows = out->units[it->second].rows;
  double dt = Since(time, origin, options.time_unit);
  // The DTs as written must increase, so that a second import can append after the last.
  if (!rows.empty() && dt <= rows.back().dt) {
    *err = file + ":" + std::to_string(line) + ": time '" + std::string(cell(columns.time)) +
           "' does not increase" + (columns.has_unit ? " for unit " + unit : std::string()) +
           " (line " + std::to_string(rows.back().line) + " is not earlier)";
    return false;
  }
  if (std::fabs(dt) > kMaxMagnitude) {
    *err = file + ":" + std::to_string(line) + ": time too far from the origin";
    return false;
  }
  rows.push_back(Row{dt, value, line});
  return true;
}

}  // namespace

bool ReadExport(const Options& options, Export* out, std::string* err) {
  *out = Export{};
  std::ifstream in(options.table, std::ios::binary);
  if (!in) {
    *err = "cannot read " + options.table;
    return false;
  }
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (n == 1 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    if (line.find_first_not_of(" \t\r") != std::string::npos) break;
  }
  if (in.eof() && line.find_first_not_of(" \t\r") == std::string::npos) {
    *err = options.table + ": no header line";
    return false;
  }
  const char sep = Separator(line);
  std::vector<std::string> header = table::SplitCells(line, sep);
  Columns columns{0, 0, 0, !options.unit_column.empty()};
  if (!FindColumn(header, options.time_column, "time", &columns.time, err) ||
      !FindColumn(header, options.value_column, "value", &columns.value, err) ||
      (columns.has_unit && !FindColumn(header, options.unit_column, "unit", &columns.unit, err))) {
    *err = options.table + ":" + std::to_string(n) + ": " + *err;
    return false;
  }
  Reader reader{options, columns, out, {}, false, {}};
  while (std::getline(in, line)) {
    ++n;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    if (!reader.Take(table::SplitCells(line, sep), n, err)) return false;
  }
  if (out->units.empty()) {
    *err = options.table + ": no rows";
    if (out->dropped > 0) *err += " left (" + table::DroppedRows(out->dropped) + ")";
    return false;
  }
  return true;
}

}  // namespace olbek::import
