// The pieces both report pages are written from (see html.h).
#include "report/html.h"

#include <cmath>
#include <cstdio>

#include "platform/platform.h"
#include "report/assets.h"

namespace olbek::report::html {

// WriteLegend and FlagCell append these colours and meanings as they stand, so an entry must not
// hold characters that need HTML escaping. The legend follows this order.
const FlagInfo kFlags[7] = {
    {0, "#2e7d32", "SOH 100 %: no degradation under prognosis"},
    {999, "#7cb342", "SOH 75 to 100 %: degradation has begun"},
    {975, "#c0ca33", "SOH 50 to 75 %"},
    {950, "#fbc02d", "SOH 25 to 50 %"},
    {925, "#fb8c00", "SOH 10 to 25 %"},
    {910, "#e64a19", "SOH 0 to 10 %: failure is near"},
    {900, "#b71c1c", "SOH 0: functional failure"},
};

// Matches by equality only: a value between two entries, such as 930, gets the unknown colour and
// not a neighbour's.
const char* FlagColour(int flag) {
  for (const FlagInfo& f : kFlags) {
    if (f.flag == flag) return f.colour;
  }
  return kUnknownFlagColour;
}

// Both kinds of quote are escaped, so the result also fits inside an attribute value. Bytes of
// multi-byte UTF-8 characters pass through unchanged.
void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// A JSON string that cannot end the script element it sits in.
void AppendJsonString(std::string& out, std::string_view text) {
  out += '"';
  // Read as unsigned, or UTF-8 bytes from 0x80 up would be negative where char is signed and fall
  // into the control-character branch.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

// Shortest text that reads back as the same double; null for NaN and infinities.
void AppendJsonNumber(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  out += platform::ShortestString(v);
}

// A table figure: fixed decimals, "–" when there is none.
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "\u2013";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Gives no percent sign: 0.875 becomes "87.5". A NaN share stays NaN through the product and shows
// as the dash.
std::string Percent(double share) { return Fixed(100 * share, 1); }

// Only text is escaped; cls goes into the attribute as given.
void Cell(std::string& out, std::string_view text, const char* cls) {
  out += cls ? "<td class=\"" + std::string(cls) + "\">" : "<td>";
  AppendEscaped(out, text);
  out += "</td>";
}

void FlagCell(std::string& out, int flag) {
  out += "<td class=\"flag\" style=\"background:";
  out += FlagColour(flag);
  out += "\">" + std::to_string(flag) + "</td>";
}

void WriteLegend(std::string& out) {
  out += "<ul class=\"legend\" id=\"flag-legend\">\n";
  for (const FlagInfo& f : kFlags) {
    out += "<li><span class=\"flag\" style=\"background:";
    out += f.colour;
    out += "\">" + std::to_string(f.flag) + "</span> ";
    out += f.meaning;
    out += "</li>\n";
  }
  out += "</ul>\n";
}

// Leaves the body element open, so the caller must write the closing body and html tags.
void WriteHead(std::string& out, std::string_view title) {
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<meta name=\"color-scheme\" content=\"light dark\">\n<title>";
  AppendEscaped(out, title);
  out += "</title>\n<style>\n";
  out += assets::kUplotCss;
  out += "\n</style>\n<style>\n";
  out += assets::kPageCss;
  out += "\n</style>\n</head>\n<body>\n";
}

// Inline scripts run as the parser reaches them, so uPlot goes first, and any element the script
// looks up must be written before this call. The script text is not escaped and must not contain a
// closing script tag.
void WriteScripts(std::string& out, std::string_view script) {
  out += "<script>\n";
  out += assets::kUplotJs;
  out += "\n</script>\n<script>\n";
  out += script;
  out += "\n</script>\n";
}

}  // namespace olbek::report::html
