// The ensemble file `olbek tune --ensemble` writes and `olbek band` reads,
// and the band itself: every member run over a unit's pairs, the 10, 50 and
// 90 % quantiles of their RUL at each row, and the band file's text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "tune/tune.h"

namespace olbek::tune {

namespace {

// Shared by the writer and the reader, so the two agree on how a member line starts.
constexpr std::string_view kMember = "MEMBER";

// A MEMBER line's settings: "MEMBER loss v1 ... v7" in ToSettings order.
bool ParseMember(const std::string& line, Member* member, std::string* err) {
  std::istringstream in(line);
  std::string word, loss;
  in >> word >> loss;
  *member = ToSettings(Params{});
  // Values are matched by position: the default settings supply the names and their order, and
  // each value is overwritten in turn. A change of order in ToSettings would silently give old
  // files another meaning.
  for (rootwrite::Setting& s : *member) {
    if (!(in >> s.second)) {
      *err = "no value of " + s.first;
      return false;
    }
    if (!rootwrite::CheckSetting(s, err)) return false;
  }
  // A word left after the last setting means the line does not fit the expected list, so it is
  // refused rather than cut short.
  if (in >> word) {
    *err = "more than " + std::to_string(member->size()) + " values";
    return false;
  }
  return true;
}

}  // namespace

std::string FormatEnsemble(const std::string& comment, const Trial& best,
                           const std::vector<Trial>& members) {
  std::string text = "% " + comment + "\n";
  text += rootwrite::FormatSettings(ToSettings(best.params));
  // The column line starts with "% ", so ReadEnsemble, which looks for the member word at the
  // start of a line, does not take it for a member.
  text += "ENDDEF\n% " + std::string(kMember) + " loss";
  for (const rootwrite::Setting& s : ToSettings(Params{})) text += " " + s.first;
  text += "\n";
  for (const Trial& t : members) {
    char loss[32];
    std::snprintf(loss, sizeof loss, "%.6f", t.score.loss);
    text += std::string(kMember) + " " + loss;
    for (const rootwrite::Setting& s : ToSettings(t.params)) text += " " + s.second;
    text += "\n";
  }
  return text;
}

bool ReadEnsemble(const std::string& path, std::vector<Member>* members, std::string* err) {
  Member best;
  // The settings are read first, as the fallback for a file without member lines; the file is then
  // opened again and scanned from its top, so that the line numbers in errors count from 1.
  if (!rootwrite::ReadSettings(path, &best, err)) return false;
  std::ifstream in(path);
  members->clear();
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    // The blank is part of the comparison, so a longer word that merely begins with MEMBER is
    // passed over.
    if (line.compare(0, kMember.size() + 1, std::string(kMember) + " ") != 0) continue;
    Member m;
    if (!ParseMember(line, &m, err)) {
      *err = path + ":" + std::to_string(n) + ": " + *err;
      return false;
    }
    members->push_back(std::move(m));
  }
  if (members->empty()) members->push_back(std::move(best));
  return true;
}

double Quantile(std::vector<double>* values, double q) {
  std::sort(values->begin(), values->end());
  // Has to come before the size is reduced by one, which would wrap around for an empty vector.
  if (values->empty()) return NAN;
  // The fractional position among the sorted values. For 10, 20, 30, 40 and q = 0.1, h is 0.3, so
  // the result lies 0.3 of the way from 10 to 20, which is 13.
  double h = q * static_cast<double>(values->size() - 1);
  size_t lo = static_cast<size_t>(std::floor(h));
  // At q = 1 lo is already the last index, and hi must stay on it.
  size_t hi = std::min(lo + 1, values->size() - 1);
  return (*values)[lo] + (h - static_cast<double>(lo)) * ((*values)[hi] - (*values)[lo]);
}

bool RunBand(const std::vector<rootwrite::Setting>& node_settings,
             const std::vector<Member>& members, const Series& series, std::vector<BandRow>* band,
             std::string* err) {
  const size_t n = series.time.size();
  // rul[i * K + k]: member k's RUL at row i.
  std::vector<double> rul(n * members.size());
  std::vector<IOB> rows;
  for (size_t k = 0; k < members.size(); ++k) {
    // The member's parameters replace the node's; the node's others stay.
    std::vector<rootwrite::Setting> settings = node_settings;
    for (const rootwrite::Setting& m : members[k]) {
      auto same = [&m](const rootwrite::Setting& s) { return s.first == m.first; };
      // Removing the node's entry before appending leaves one value per name. If the node has FDNM
      // 5 and the member FDNM 3, only 3 reaches the workspace.
      std::erase_if(settings, same);
      settings.push_back(m);
    }
    // A new workspace for each member, so nothing one run leaves behind reaches the next.
    AW start;
    if (!MakeWorkspace(settings, &start, err)) return false;
    RunSeries(start, series, &rows);
    for (size_t i = 0; i < n; ++i) rul[i * members.size() + k] = rows[i].RUL;
  }
  // The band is touched only after every member has run, so a failure above leaves the caller's
  // band as it was.
  band->assign(n, BandRow{});
  std::vector<double> at(members.size());
  for (size_t i = 0; i < n; ++i) {
    // Quantile sorts its argument, so each row is copied to a scratch vector; the three calls can
    // share it because order does not affect the result.
    std::copy_n(rul.begin() + static_cast<std::ptrdiff_t>(i * members.size()), members.size(),
                at.begin());
    (*band)[i] = BandRow{Quantile(&at, 0.1), Quantile(&at, 0.5), Quantile(&at, 0.9)};
  }
  return true;
}

std::string FormatBand(const std::vector<double>& time, const std::vector<double>& rul,
                       const std::vector<BandRow>& band) {
  std::string text = "DT,RUL,RUL_P10,RUL_P50,RUL_P90\n";
  // The band sets the number of rows, so time and rul must each hold at least as many entries.
  for (size_t i = 0; i < band.size(); ++i) {
    for (double v : {time[i], rul[i], band[i].p10, band[i].p50, band[i].p90}) {
      text += platform::ShortestString(v);
      text += ',';
    }
    // Turns the comma after the row's last value into the line end.
    text.back() = '\n';
  }
  return text;
}

}  // namespace olbek::tune
