// The fleet under a root: each system read through the program's read-only
// view, whose DW, AW and ledger belong to one commit, then its units' rows.
// A run appends rows between its commits (and a run without a pair limit
// commits none after its start), so the rows are read as they stand.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "snapshot/snapshot.h"
#include "view/view.h"

namespace olbek::snapshot {

namespace {

// Skipped rows named one by one per file before the rest are only counted.
constexpr size_t kSkipsNamed = 10;
constexpr unsigned kMaxReaders = 8;

void Note(const Query& q, std::FILE* log, const std::string& text) {
  std::fprintf(log, "%s: %s\n", q.command.c_str(), text.c_str());
}

// A node's checkpoint (ND_<id>_PW_<sdef>.cpt and its DW and AW) is not an SDEF checkpoint.
bool IsNodeCheckpoint(std::string_view stem) {
  // Both the prefix and one of the kinds are needed, so a system whose name merely begins with
  // "ND_" is still found.
  if (!stem.starts_with("ND_")) return false;
  for (std::string_view kind : {SXPW, SXDW, SXAW}) {
    if (stem.find(kind) != std::string_view::npos) return true;
  }
  return false;
}

State StateOf(const view::NodeView& n) {
  // An error in any of the three places outranks the status: a node at EOD whose PSTATE is ERROR
  // is shown as an error.
  if (n.pw.PSTATE == ERROR || n.dw.STATUS == ERROR || Fails(n.rc)) return State::kError;
  switch (n.dw.STATUS) {
    case ACTIVE:
      return State::kActive;
    case EOD:
      return State::kEod;
    case PAUSED:
      return State::kPaused;
    default:
      return State::kNew;
  }
}

// 0 stands for an unknown time, the same value AddSystem uses for a system without a committed
// run.
std::time_t ModifiedAt(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? st.st_mtime : 0;
}

// Adds system `name` and its units to the fleet from its view; false when
// the system or one of its nodes cannot be read.
bool AddSystem(const Query& q, std::FILE* log, const std::string& name, Fleet* fleet) {
  view::SystemView v;
  std::string err;
  // A system that cannot be read adds nothing to the fleet, whereas one with unreadable nodes is
  // added and still makes the result false.
  if (!view::ReadSystem(q.root, name, log, &v, &err)) {
    Note(q, log, err);
    return false;
  }
  // A mixed view is noted and marked in the System, but it is not a failure.
  if (!v.consistent) {
    Note(q, log,
         v.name + ": read " + std::to_string(v.attempts) +
             " times while a run kept committing; its nodes may mix two commits");
  }
  System& s = fleet->systems.emplace_back();
  s.name = v.name;
  s.seq = v.ledger.seq;
  s.last_run = s.seq > 0 ? ModifiedAt(v.ledger_path) : 0;
  s.attempts = v.attempts;
  s.consistent = v.consistent;
  // The system's units are the count entries from first on. They must be appended without a gap,
  // since ReadFleetRows takes them as one span.
  s.first = fleet->units.size();
  s.count = v.nodes.size();
  bool ok = true;
  for (const view::NodeView& n : v.nodes) {
    // The unit is added all the same, in state kError, so that count stays equal to the number of
    // nodes.
    if (Fails(n.rc)) {
      Note(q, log, v.name + ": node " + n.pw.NDNUMID + ": its checkpoints cannot be read");
      ok = false;
    }
    Unit& u = fleet->units.emplace_back();
    u.system = fleet->systems.size() - 1;
    u.node = n.pw.NDNUMID;
    u.name = n.ndef;
    u.outds = n.dw.OUTDS;
    u.state = StateOf(n);
    u.committed = n.committed;
    u.inpsn = n.dw.INPSN;
  }
  return ok;
}

// What a reader thread hands to Summarise. band_ok starts out true because a unit without a band
// file is no failure.
struct UnitRead {
  RowsRead rows;
  std::vector<BandRow> band;
  bool ok = false, band_ok = true;
  std::string err, band_err;
};

void ReadUnit(const Unit& u, UnitRead* r) {
  r->ok = ReadRows(u.outds, &r->rows, &r->err);
  std::string band = BandPath(u.outds);
  std::error_code ec;
  if (r->ok && std::filesystem::exists(band, ec))
    r->band_ok = ReadBand(band, &r->band, &r->band_err);
}

// The vector gets its full size before any thread starts and each thread writes only the elements
// whose index it drew, so no lock is needed.
void ReadUnits(std::span<const Unit> units, std::vector<UnitRead>* reads) {
  reads->assign(units.size(), {});
  std::atomic<size_t> next{0};
  auto work = [&] {
    // The atomic increment gives each index to exactly one thread, and a thread stops at its first
    // index past the end.
    for (size_t i; (i = next++) < units.size();) ReadUnit(units[i], &(*reads)[i]);
  };
  // hardware_concurrency may return 0, which the clamp raises to 1. With 16 cores and 3 units the
  // limits give 8 and then 3 threads.
  unsigned threads = std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, kMaxReaders);
  threads = std::min<unsigned>(threads, static_cast<unsigned>(units.size()));
  std::vector<std::thread> pool;
  // Counting starts at 1 because the calling thread does a share of the work itself.
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  // The threads use next and work by reference, so they must end before this function returns.
  for (std::thread& t : pool) t.join();
}

// Each code has its own maximum, so the four may come from different rows.
Codes HighestCodes(std::span<const Row> rows) {
  Codes c;
  for (const Row& r : rows) {
    c.rc0 = std::max(c.rc0, r.rc0);
    c.rs0 = std::max(c.rs0, r.rs0);
    c.rc1 = std::max(c.rc1, r.rc1);
    c.rs1 = std::max(c.rs1, r.rs1);
  }
  return c;
}

// Summarises one unit from its rows; false (noted) when it has none or they cannot be read.
bool Summarise(const Query& q, std::FILE* log, UnitRead& r, Unit* u, UnitRows* out) {
  const std::vector<std::string>& skipped = r.rows.skipped;
  for (size_t s = 0; s < std::min(skipped.size(), kSkipsNamed); ++s) Note(q, log, skipped[s]);
  if (skipped.size() > kSkipsNamed) {
    Note(q, log,
         u->outds + ": " + std::to_string(skipped.size() - kSkipsNamed) +
             " more malformed rows skipped");
  }
  if (!r.ok) {
    Note(q, log, "node " + u->node + ": " + r.err);
    return false;
  }
  if (r.rows.rows.empty()) {
    Note(q, log, "node " + u->node + " has no rows in " + u->outds);
    return false;
  }
  // A bad band file costs only the band; the unit's rows still count.
  if (!r.band_ok) Note(q, log, r.band_err + "; band left out");
  // The rows are moved out of the read, so everything below is taken from out.
  out->rows = std::move(r.rows.rows);
  if (r.band_ok) out->band = std::move(r.band);
  u->rows = out->rows.size();
  // The last row in file order; the return above for an empty list is what allows back().
  u->last = out->rows.back();
  u->codes = HighestCodes(out->rows);
  u->band = !out->band.empty();
  if (u->band) u->last_band = out->band.back();
  return true;
}

}  // namespace

std::string_view StateName(State state) {
  switch (state) {
    case State::kActive:
      return "ACTIVE";
    case State::kEod:
      return "EOD";
    case State::kPaused:
      return "PAUSED";
    case State::kError:
      return "ERROR";
    default:
      return "NEW";
  }
}

std::vector<std::string> SystemsUnder(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(root + std::string(kCheckpointDir), ec), end;
  // A missing checkpoint directory sets ec at once and gives an empty list, which OpenFleet
  // reports.
  for (; !ec && it != end; it.increment(ec)) {
    std::string file = it->path().filename().string();
    if (!file.ends_with(CPTTYPE) || !it->is_regular_file(ec)) continue;
    std::string stem = file.substr(0, file.size() - CPTTYPE.size());
    if (!stem.empty() && !IsNodeCheckpoint(stem)) names.push_back(stem);
  }
  // Directory order is unspecified; sorting gives the same order of systems on each call.
  std::sort(names.begin(), names.end());
  return names;
}

bool OpenFleet(const Query& q, std::FILE* log, Fleet* fleet) {
  *fleet = Fleet{};
  fleet->root = q.root;
  std::error_code ec;
  if (!std::filesystem::is_directory(q.root, ec)) {
    Note(q, log, "no root directory " + q.root);
    return false;
  }
  // A system named in the query is taken as it is, without looking through the directory.
  std::vector<std::string> names = q.sdef.empty() ? SystemsUnder(q.root) : std::vector{q.sdef};
  if (names.empty()) {
    Note(q, log, "no system under " + q.root + " (has UD_OLBEK built one there?)");
    return false;
  }
  bool ok = true;
  // AddSystem stands left of the && so that the remaining systems are still read after one has
  // failed.
  for (const std::string& name : names) ok = AddSystem(q, log, name, fleet) && ok;
  return ok;
}

bool ReadFleetRows(const Query& q, std::FILE* log, Fleet* fleet, const SystemVisitor& visit) {
  bool ok = true;
  std::vector<UnitRead> reads;
  std::vector<UnitRows> rows;
  for (const System& s : fleet->systems) {
    // The span points into fleet->units, so the vector must not grow while the systems are being
    // visited.
    std::span<Unit> units(fleet->units.data() + s.first, s.count);
    ReadUnits(units, &reads);
    // rows is used again for the next system, so a visitor that needs the rows later has to copy
    // them.
    rows.assign(s.count, {});
    bool read = true;
    // This runs after the threads have ended, so the notes appear in unit order. One failed unit
    // does not stop the others from being summarised.
    for (size_t i = 0; i < s.count; ++i)
      read = Summarise(q, log, reads[i], &units[i], &rows[i]) && read;
    ok = ok && read;
    // A system with a failed unit is left out of the visits, so a visitor sees complete systems
    // only.
    if (read && visit) visit(*fleet, s, rows);
  }
  return ok;
}

}  // namespace olbek::snapshot
