// Cells of the tables given to olbek (`hi fit`, `hi apply`, `tune`,
// `import`): one reader of a number cell, the choice of what a row with a
// missing value does, and the split of a delimited line into its cells.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace olbek::table {

/// What a row with a cell that is not a finite number does: stop the read
/// with the cell's place, or be dropped and counted.
enum class Missing { kError, kSkip };

/// The spellings of Missing on the command line, in enum order.
constexpr std::string_view kMissingNames[] = {"error", "skip"};

/// Splits `line` at every `sep` (a run of blanks and tabs when `sep` is ' '),
/// blanks around a cell dropped; a cell in double quotes may hold `sep` and
/// "" for a quote. A line end (LF, CR) is not part of the last cell.
std::vector<std::string> SplitCells(std::string_view line, char sep);

/// Reads `cell` as a plain decimal number (optional sign, digits with an
/// optional point, optional exponent; with `decimal_comma` a ',' is the
/// point); false for anything else, `nan`, `inf`, hexadecimal and numbers
/// beyond the range of a double included.
bool ReadNumber(std::string_view cell, bool decimal_comma, double* value);

/// "FILE:LINE:COLUMN: 'cell' is not a finite number", the place of a bad cell.
std::string NotANumber(const std::string& file, int line, int column, std::string_view cell);

/// The note of rows dropped for missing values ("3 rows with a missing value dropped").
std::string DroppedRows(size_t rows);

}  // namespace olbek::table
