// olbek import: a CSV or TSV export with a header (a historian's or SCADA
// system's) turned into input data sets, one per unit, of whole `DT DA`
// lines; a second import of a grown export appends only the rows after the
// last time an input already holds, so a cron job can re-import the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/table.h"

namespace olbek::import {

/// Seconds in one unit of the written times, by name (s, min, h, d).
struct TimeUnit {
  std::string_view name;
  double seconds;
};
constexpr TimeUnit kTimeUnits[] = {{"s", 1}, {"min", 60}, {"h", 3600}, {"d", 86400}};

/// Largest magnitude the program takes as a number of an input line.
constexpr double kMaxMagnitude = 1e150;

/// What to import and how.
struct Options {
  std::string root;
  std::string table;
  std::string time_column;   // a header name or a 1-based number
  std::string value_column;  // likewise
  std::string unit_column;   // likewise; empty: the table is one unit
  std::string name;          // the input's name without a unit column (default: the table's)
  double time_unit = 1;      // seconds per unit of DT
  std::string origin = "first";
  bool decimal_comma = false;
  table::Missing missing = table::Missing::kError;
};

/// A point in time read from a cell: a number counts seconds, a date-time
/// microseconds since 1970-01-01 UTC.
struct Time {
  bool is_date = false;
  double seconds = 0;
  int64_t micros = 0;
};

/// Reads an ISO-8601 date-time (`2026-01-02T03:04:05.25+01:00`: a blank may
/// stand for the T, seconds and fraction are optional, as is the offset `Z`,
/// `+hh:mm`, `+hhmm` or `+hh`; without one the time is taken as UTC) or a
/// date (`2026-01-02`) as microseconds since 1970-01-01 UTC.
bool ReadDateTime(std::string_view cell, int64_t* micros);
/// Reads a time cell: a plain number (seconds) or a date-time.
bool ReadTime(std::string_view cell, bool decimal_comma, Time* time);
/// The time since `origin` in units of `unit_seconds`; both of one kind.
double Since(const Time& time, const Time& origin, double unit_seconds);

/// One row of a unit: its time since the origin, its value and its line.
struct Row {
  double dt;
  double value;
  int line;
};
/// One unit of the export, rows in time order, and its input's name.
struct Series {
  std::string unit;  // the unit column's value ("" without one)
  std::string name;  // input data set name
  std::vector<Row> rows;
};
/// The units of an export in the order of their first row.
struct Export {
  std::vector<Series> units;
  size_t dropped = 0;  // rows dropped for a missing value
};

/// Reads the export: the header, the columns chosen by name or number, every
/// row's cells (a bad cell stops the read with FILE:LINE:COLUMN unless
/// Missing::kSkip drops its row), times that increase within each unit.
bool ReadExport(const Options& options, Export* out, std::string* err);

/// What an import does to one unit's input data set.
struct Step {
  const Series* series = nullptr;
  std::string path;
  bool exists = false;    // the input is there: rows are appended
  int64_t keep = 0;       // its length up to its last whole line
  double last_dt = 0;     // the time of its last line (when it has one)
  bool has_last = false;  // it has a line
  size_t first = 0;       // index of the first row to write
  std::string text;       // the lines to write
};
/// Plans every unit: the input's path, what it holds already and the lines
/// after its last time, in shortest round-trip form.
bool PlanImport(const Options& options, const Export& data, std::vector<Step>* steps,
                std::string* err);
/// Writes each new input whole and appends to each existing one; an append
/// that fails is cut back to the input's old length.
bool WriteImport(const std::vector<Step>& steps, std::string* err);

/// One `DT DA` line, each number in its shortest exact form
/// (platform::ShortestString).
std::string FormatLine(double dt, double value);

}  // namespace olbek::import
