// The pieces both report pages are written from: escaped HTML text, JSON
// strings and numbers, table cells, the health flags' colours and legend,
// the head with the embedded stylesheets, and the scripts.
#pragma once

#include <string>
#include <string_view>

namespace olbek::report::html {

/// The health flags, mildest first, with the colour and SOH range of each.
struct FlagInfo {
  int flag;
  const char* colour;
  const char* meaning;
};
/// Every flag the program writes.
extern const FlagInfo kFlags[7];
/// The colour of a flag the program never writes.
inline constexpr const char* kUnknownFlagColour = "#757575";
/// The colour of `flag`.
const char* FlagColour(int flag);

/// Appends text with the HTML special characters escaped.
void AppendEscaped(std::string& out, std::string_view text);
/// Appends a JSON string that cannot end the script element it sits in.
void AppendJsonString(std::string& out, std::string_view text);
/// Appends the shortest text that reads back as the same double; null for NaN and infinities.
void AppendJsonNumber(std::string& out, double v);
/// A table figure with fixed decimals, "–" when there is none.
std::string Fixed(double v, int decimals);
/// A share as a percentage with one decimal.
std::string Percent(double share);
/// Appends one table cell holding text (escaped), of class cls when given.
void Cell(std::string& out, std::string_view text, const char* cls = nullptr);
/// Appends a cell showing a flag in its colour.
void FlagCell(std::string& out, int flag);
/// Appends the list of flags with their colours and meanings.
void WriteLegend(std::string& out);
/// Appends the document's head (title, uPlot's and the page's stylesheets)
/// and opens its body.
void WriteHead(std::string& out, std::string_view title);
/// Appends uPlot and then `script`, each in its own script element.
void WriteScripts(std::string& out, std::string_view script);

}  // namespace olbek::report::html
