// The fleet's summary: each system's nodes found through its checkpoints (the
// program's read-only view), its rows counted in the output data sets, its most
// urgent node by the last row's RUL, and the lines printed after a run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "fleet/fleet.h"
#include "snapshot/snapshot.h"
#include "view/view.h"

namespace olbek::fleet {

namespace {

// Longest row looked for at either end of an output data set.
constexpr size_t kMaxRowChars = 8192;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool CountRows(const std::string& path, long long* rows, snapshot::Row* last, bool* has_last) {
  *rows = 0;
  *has_last = false;
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return false;
  std::vector<char> buf(1 << 20);
  long long lines = 0, size = 0;
  for (ssize_t n; (n = ::read(f.fd, buf.data(), buf.size())) != 0; size += n) {
    if (n < 0) return false;
    lines += std::count(buf.data(), buf.data() + n, '\n');
  }
  if (lines == 0) return true;
  // The header line of a build run is the one line that is not a row.
  std::string head(std::min<long long>(size, kMaxRowChars), '\0');
  ssize_t got = ::pread(f.fd, head.data(), head.size(), 0);
  head.resize(got > 0 ? static_cast<size_t>(got) : 0);
  snapshot::Row row;
  size_t end = head.find('\n');
  if (end != std::string::npos &&
      !snapshot::ParseRow(std::string_view(head).substr(0, end), &row)) {
    --lines;
  }
  *rows = lines;
  // The last complete line: a row cut short at the end is not one yet.
  long long from = std::max<long long>(0, size - static_cast<long long>(kMaxRowChars));
  std::string tail(static_cast<size_t>(size - from), '\0');
  got = ::pread(f.fd, tail.data(), tail.size(), from);
  tail.resize(got > 0 ? static_cast<size_t>(got) : 0);
  size_t stop = tail.rfind('\n');
  if (stop == std::string::npos || *rows == 0) return true;
  size_t start = stop == 0 ? std::string::npos : tail.rfind('\n', stop - 1);
  start = start == std::string::npos ? 0 : start + 1;
  *has_last = snapshot::ParseRow(std::string_view(tail).substr(start, stop - start), last);
  return true;
}

namespace {

// NaN sorts last, as in the report: a RUL that cannot be read is not the most urgent.
double Key(double v) { return std::isnan(v) ? INFINITY : v; }

std::string Signed(long long n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%+lld", n);
  return buf;
}

}  // namespace

SystemState ReadSystemState(const std::string& root, const std::string& sdef) {
  SystemState state;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  if (quiet == nullptr) return state;
  snapshot::Row urgent;
  view::SystemView system;
  std::string err;
  bool located = view::ReadSystem(root, sdef, quiet, &system, &err);
  std::fclose(quiet);
  if (!located) return state;
  state.located = true;
  state.nodes = system.nodes.size();
  for (const view::NodeView& node : system.nodes) {
    long long rows = 0;
    snapshot::Row last;
    bool has_last = false;
    if (!CountRows(node.dw.OUTDS, &rows, &last, &has_last)) continue;
    state.rows += rows;
    // The same order as the report's fleet table.
    if (!has_last || (state.has_urgent && !snapshot::MoreUrgent(last, urgent))) continue;
    urgent = last;
    state.has_urgent = true;
    state.urgent_id = node.pw.NDNUMID;
    state.urgent_rul = last.rul;
    state.urgent_soh = last.soh;
  }
  return state;
}

std::string FormatHeading(std::time_t start, const std::string& root, const std::string& joblog,
                          std::string_view kind) {
  std::tm local{};
  ::localtime_r(&start, &local);
  char when[64];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", &local);
  std::string name = joblog.substr(joblog.find_last_of('/') + 1);
  return "olbek fleet run of " + root + " started " + when + "; " + std::string(kind) + " " + name +
         "\n";
}

int FleetStatus(const std::vector<SystemLine>& lines) {
  int status = 0;
  for (const SystemLine& l : lines) status = std::max(status, l.status);
  return status;
}

std::string FormatSummary(const std::vector<SystemLine>& lines) {
  size_t width = 4;
  for (const SystemLine& l : lines) width = std::max(width, l.sdef.size());
  const int w = static_cast<int>(width);
  std::string out;
  char buf[512];
  std::snprintf(buf, sizeof buf, "%-*s %6s %6s %10s %10s  %-8s %12s  %s\n", w, "SDEF", "status",
                "nodes", "rows", "new", "urgent", "RUL", "message");
  out += buf;
  size_t nodes = 0;
  long long rows = 0, fresh = 0;
  const SystemLine* urgent = nullptr;
  for (const SystemLine& l : lines) {
    const SystemState& a = l.after;
    if (a.located) {
      nodes += a.nodes;
      rows += a.rows;
      fresh += a.rows - l.before.rows;
      std::snprintf(buf, sizeof buf, "%-*s %6d %6zu %10lld %10s  ", w, l.sdef.c_str(), l.status,
                    a.nodes, a.rows, Signed(a.rows - l.before.rows).c_str());
    } else {
      std::snprintf(buf, sizeof buf, "%-*s %6d %6s %10s %10s  ", w, l.sdef.c_str(), l.status, "-",
                    "-", "-");
    }
    out += buf;
    if (a.has_urgent) {
      std::snprintf(buf, sizeof buf, "%-8s %12.2f  ", a.urgent_id.c_str(), a.urgent_rul);
      bool sooner = urgent == nullptr;
      if (!sooner) {
        const SystemState& u = urgent->after;
        double ra = Key(a.urgent_rul), ru = Key(u.urgent_rul);
        sooner = ra < ru || (ra == ru && Key(a.urgent_soh) < Key(u.urgent_soh));
      }
      if (sooner) urgent = &l;
    } else {
      std::snprintf(buf, sizeof buf, "%-8s %12s  ", "-", "-");
    }
    out += buf;
    out += l.note;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
  }
  std::snprintf(buf, sizeof buf, "fleet: %zu systems, %zu nodes, %lld rows (%s)", lines.size(),
                nodes, rows, Signed(fresh).c_str());
  out += buf;
  if (urgent != nullptr) {
    std::snprintf(buf, sizeof buf, "; most urgent: node %s of %s, RUL %.2f",
                  urgent->after.urgent_id.c_str(), urgent->sdef.c_str(), urgent->after.urgent_rul);
    out += buf;
  }
  out += "; highest status " + std::to_string(FleetStatus(lines)) + "\n";
  return out;
}

}  // namespace olbek::fleet
