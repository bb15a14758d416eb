// Crash safety: a long multi-node system run with a positive mode is killed
// with SIGKILL at random moments. After every kill the checkpoints are those
// of a whole build or none, each complete, and later runs take every node to
// its end of data, with outputs byte for byte those of the same runs without
// any kill.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <set>
#include <thread>

#include "checkpoint/checkpoint.h"
#include "defs/defs.h"
#include "driver/driver.h"
#include "e2e/e2e_util.h"
#include "test_util.h"

namespace olbek::e2e {
namespace {

constexpr int kNodes = 8;
constexpr const char* kMode = "200";
constexpr int kKills = 100;           // trials in which the kill must land
constexpr unsigned kSeed = 20240611;  // fixed, so a failing schedule can be replayed
constexpr int kDwKeys = 14;
constexpr int kAwKeys = 72;
constexpr int kRowFields = 19;
constexpr std::chrono::microseconds kNoKill{-1};

int NodeLines(int k) { return 2000 + 250 * k; }

// "t value" lines with a slow rise, one distinct slope per node.
std::string NodeData(int k) {
  std::string text;
  char line[64];
  for (int t = 1; t <= NodeLines(k); ++t) {
    std::snprintf(line, sizeof line, "%d %.4f\n", t, 100.0 + t / (8.0 + k));
    text += line;
  }
  return text;
}

void WriteSystem(const TempRoot& root) {
  root.MakeLayout();
  std::string sdef = "% crash test system\n";
  for (int k = 1; k <= kNodes; ++k) {
    std::string name = std::string("U") += std::to_string(k);
    sdef += "NDNUMID = " + std::to_string(k) + " ;\nNDFNAME = " + name + ".txt ;\n";
    WriteFile(root / ("OLBEK/DEFS/NDEF/" + name + ".txt"),
              "INFILE = " + name + " ;\nFDCPTS = 10\nENDDEF\n");
    WriteFile(root / ("OLBEK/DATA/DINP/" + name + ".txt"), NodeData(k));
  }
  WriteFile(root / "OLBEK/DEFS/SDEF/S.txt", sdef + "ENDDEF\n");
}

struct Outcome {
  bool killed = false;  // SIGKILL ended it (rather than its own exit)
  int status = -1;      // exit status when it exited
  std::string console;
  double seconds = 0;
};

// Runs "UD_OLBEK S 0 200 BUILD ROOT"; with kill_after >= 0 it is killed then
// unless it has ended before. The end is polled for, so that `seconds` of a
// run that was not killed is its own duration, not the planned delay.
Outcome Launch(const TempRoot& root, bool build, std::chrono::microseconds kill_after) {
  fs::path out = root.str() + ".stdout", err = root.str() + ".stderr";
  auto start = std::chrono::steady_clock::now();
  pid_t pid = SpawnProgram({"S", "0", kMode, build ? "1" : "0", root.str()}, out, err);
  Outcome o;
  if (pid < 0) {
    ADD_FAILURE() << "cannot start " << OLBEK_PROGRAM;
    return o;
  }
  int raw = 0;
  if (kill_after.count() < 0) {
    raw = WaitProgram(pid);
  } else {
    const auto deadline = start + kill_after;
    for (;;) {
      pid_t done = waitpid(pid, &raw, WNOHANG);
      if (done == pid) break;
      if (done < 0 && errno != EINTR) {
        ADD_FAILURE() << "lost " << OLBEK_PROGRAM;
        return o;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);  // not yet reaped, so the id cannot have been reused
        raw = WaitProgram(pid);
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  o.killed = WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.console = ReadFile(out);
  fs::remove(out);
  fs::remove(err);
  return o;
}

// Every complete console line is informational or the warning of a node that
// had nothing left to process; a line cut by the kill is not looked at.
void ExpectOnlyExpectedMessages(const std::string& console) {
  std::istringstream in(console.substr(0, console.rfind('\n') + 1));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(" I00", 0) == 0 || line == " W04MN6: No input data processed") continue;
    ADD_FAILURE() << "unexpected message: " << line;
  }
}

// A context as the program has it after start-up and BUILDFN, with its
// messages going to a scratch file.
struct Reader {
  Reader(const std::string& root) : ctx(std::make_unique<Context>()) {
    console = std::tmpfile();
    ctx->console = console;
    driver::StartUp(*ctx, driver::Args{"S", "0", kMode, "0", root});
    defs::BUILDFN(*ctx, &ctx->pw);
  }
  ~Reader() { std::fclose(console); }
  std::string Messages() { return olbek::testing::ReadAll(console); }
  std::unique_ptr<Context> ctx;
  std::FILE* console;
};

// The keys of a DW or AW checkpoint as the project's pair reader sees them,
// each applied through its setter (which logs any key it does not know).
template <typename Record, typename Setter>
std::set<std::string> KeysOf(Context& ctx, const std::string& file, Setter set) {
  std::set<std::string> keys;
  Record scratch{};
  checkpoint::RestorePairs(ctx, file,
                           "RD: ", "SD: ", [&](std::string_view key, std::string_view value) {
                             keys.emplace(key);
                             return set(ctx, &scratch, key, value, file);
                           });
  return keys;
}

// One physical line with its LF and nothing behind it.
bool IsOneCompleteLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}

std::vector<std::string> SplitRow(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream cells(line);
  for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
  return fields;
}

// 19 fields, each a whole number as strtod reads it.
bool IsWellFormedRow(const std::vector<std::string>& fields) {
  if (fields.size() != size_t{kRowFields}) return false;
  for (const auto& f : fields) {
    char* end = nullptr;
    std::strtod(f.c_str(), &end);
    if (f.empty() || *end != '\0') return false;
  }
  return true;
}

struct Summary {
  int present = 0;    // checkpoint files present
  int at_end = 0;     // nodes whose DW says end of data at the end of their input
  int leftovers = 0;  // staged files or a commit record left by a kill
};

class CrashSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSystem(root_);
    for (int k = 1; k <= kNodes; ++k) sizes_[k] = static_cast<int>(NodeData(k).size());
  }

  std::string CptPath(const std::string& name) const {
    return (root_ / ("OLBEK/DATA/CPT/" + name)).string();
  }

  // The checkpoint files in the order a build commits them.
  std::vector<std::string> CommitOrder() const {
    std::vector<std::string> order{CptPath("S.cpt")};
    for (int k = 1; k <= kNodes; ++k) {
      for (const char* kind : {"_PW_", "_DW_", "_AW_"}) {
        order.push_back(CptPath("ND_" + std::to_string(k) + kind + "S.cpt"));
      }
    }
    return order;
  }

  // Checks every checkpoint file present. A build takes effect whole, so
  // before the first build has finished there are none; afterwards every
  // file must be there.
  Summary CheckCheckpoints(bool build_may_be_missing) {
    Summary s;
    std::vector<std::string> order = CommitOrder();
    for (const auto& path : order) s.present += fs::exists(path) ? 1 : 0;
    if (build_may_be_missing && s.present == 0) return s;
    EXPECT_EQ(s.present, static_cast<int>(order.size())) << "a build taken in part";
    if (s.present > 0) {
      // One whole line per node: the SDEF checkpoint is never seen half written.
      std::string sdef = ReadFile(order[0]);
      EXPECT_EQ(std::count(sdef.begin(), sdef.end(), '\n'), kNodes) << sdef;
      EXPECT_EQ(sdef.back(), '\n');
    }

    Reader reader(root_.str());
    Context& ctx = *reader.ctx;
    const PW tmpl = ctx.pw;
    for (int k = 1; k <= kNodes; ++k) {
      int first = 1 + 3 * (k - 1);  // index of the node's PW in the commit order
      if (s.present <= first) break;
      SCOPED_TRACE("node " + std::to_string(k));
      PW pw = tmpl;
      defs::NNDEF nn;
      ctx.CNN = k;
      ctx.SNN = 0;
      EXPECT_EQ(defs::GETNNDEF(ctx, &pw, &nn), kOk);
      EXPECT_EQ(pw.SNN, kNodes);
      EXPECT_EQ(pw.NDNUMID, std::to_string(k));
      if (s.present > first + 1) CheckDw(ctx, pw, k, s);
      if (s.present > first + 2) CheckAw(ctx, pw);
    }
    EXPECT_EQ(reader.Messages(), "") << "no SDW/SAW/RDW/RAW or ND message on restore";

    // Besides the checkpoints: the system's lock and ledger, and what a kill
    // in a commit leaves (its record, staged files of a checkpoint or the ledger).
    order.push_back(CptPath("S.lock"));
    order.push_back(CptPath("S.ledger"));
    for (const auto& e : fs::directory_iterator(root_ / "OLBEK/DATA/CPT")) {
      std::string name = e.path().string();
      if (name == CptPath("S.commit")) {
        ++s.leftovers;
      } else if (name.ends_with(".tmp")) {
        ++s.leftovers;
        std::string target = name.substr(0, name.rfind('.', name.size() - 5));
        EXPECT_NE(std::find(order.begin(), order.end(), target), order.end()) << name;
      } else {
        EXPECT_NE(std::find(order.begin(), order.end(), name), order.end()) << name;
      }
    }
    return s;
  }

  void CheckDw(Context& ctx, const PW& pw, int k, Summary& s) {
    std::string file = pw.CPTLIB + pw.NDDW;
    EXPECT_TRUE(IsOneCompleteLine(ReadFile(file))) << file;
    DW dw;
    EXPECT_EQ(checkpoint::RESTODW(ctx, pw, &dw), kOk);
    EXPECT_EQ(KeysOf<DW>(ctx, file, checkpoint::SETDWSTR).size(), size_t{kDwKeys});
    EXPECT_TRUE(dw.STATUS == NEW || dw.STATUS == ACTIVE || dw.STATUS == EOD || dw.STATUS == PAUSED)
        << dw.STATUS;
    EXPECT_EQ(dw.FCLOSE, 200);
    // The position is always the start of a line of the node's input.
    std::string data = NodeData(k);
    ASSERT_GE(dw.INPSN, 0);
    ASSERT_LE(dw.INPSN, sizes_[k]);
    EXPECT_TRUE(dw.INPSN == 0 || data[dw.INPSN - 1] == '\n') << dw.INPSN;
    if (dw.STATUS == EOD && dw.INPSN == sizes_[k]) ++s.at_end;
  }

  void CheckAw(Context& ctx, const PW& pw) {
    std::string file = pw.CPTLIB + pw.NDAW;
    EXPECT_TRUE(IsOneCompleteLine(ReadFile(file))) << file;
    AW aw;
    EXPECT_EQ(checkpoint::RESTOAW(ctx, pw, &aw), kOk);
    EXPECT_EQ(KeysOf<AW>(ctx, file, checkpoint::SETAWSTR).size(), size_t{kAwKeys});
    EXPECT_TRUE(aw.PLSTAT == 0 || aw.PLSTAT == 1) << aw.PLSTAT;
  }

  static std::string OutputPath(const TempRoot& root, int k) {
    return (root / ("OLBEK/DATA/DOUT/ND_" + std::to_string(k) + "_DW_S_U" + std::to_string(k) +
                    "_OUT.csv"))
        .string();
  }

  // Every row of node k's output is a whole line of 19 numeric fields, and
  // the rows cover each input line once. Returns the rows written twice.
  int CheckOutputRows(int k) {
    SCOPED_TRACE("output of node " + std::to_string(k));
    std::string csv = ReadFile(OutputPath(root_, k));
    EXPECT_TRUE(csv.empty() || csv.back() == '\n') << "last row cut";
    std::istringstream in(csv);
    std::string line;
    std::set<int> times;
    int rows = 0, last = 0;
    while (std::getline(in, line)) {
      if (line.rfind("FLAG,DT,", 0) == 0 && rows == 0) continue;
      ++rows;
      std::vector<std::string> fields = SplitRow(line);
      if (!IsWellFormedRow(fields)) {
        ADD_FAILURE() << "malformed row: " << line;
        continue;
      }
      last = std::atoi(fields[1].c_str());
      times.insert(last);
    }
    EXPECT_EQ(static_cast<int>(times.size()), NodeLines(k));
    EXPECT_EQ(times.empty() ? 0 : *times.begin(), 1);
    EXPECT_EQ(last, NodeLines(k));
    return rows - static_cast<int>(times.size());
  }

  // Nodes of `root` whose output has a row for the last input line.
  static int CheckOutputsDone(const TempRoot& root) {
    int done = 0;
    for (int k = 1; k <= kNodes; ++k) {
      std::string csv = ReadFile(OutputPath(root, k));
      std::string last = ", " + std::to_string(NodeLines(k)) + ".000000,";
      done += csv.find(last) != std::string::npos ? 1 : 0;
    }
    return done;
  }

  TempRoot root_;
  std::map<int, int> sizes_;
};

// How long an uninterrupted build and an uninterrupted run of the system take
// on this machine now. Seeded from runs on a scratch copy, then replaced by
// the duration of every trial that ended before its kill: the machine's speed
// drifts (other tests finish, the disk settles) and the runs near the end of
// a system have fewer nodes left, so a fixed window would let kills miss.
struct Durations {
  std::chrono::microseconds build{0}, run{0};

  std::chrono::microseconds& of(bool is_build) { return is_build ? build : run; }
  static std::chrono::microseconds Micros(double s) {
    return std::chrono::microseconds(static_cast<long>(s * 1e6) + 1);
  }
};

Durations SeedDurations() {
  TempRoot calib;
  WriteSystem(calib);
  Durations d;
  for (int i = 0; i < 3; ++i) {
    d.build = std::max(d.build, Durations::Micros(Launch(calib, true, kNoKill).seconds));
    d.run = std::max(d.run, Durations::Micros(Launch(calib, false, kNoKill).seconds));
  }
  return d;
}

TEST_F(CrashSafety, KilledRunsLeaveCompleteCheckpointsAndLaterRunsFinishEveryNode) {
  Durations typical = SeedDurations();
  const Durations seed = typical;
  std::mt19937 rng(kSeed);
  // Each trial is cut at a moment within the latest duration of its kind.
  std::uniform_real_distribution<double> share(0.0, 1.0);
  auto delay = [&](bool build) {
    return std::chrono::microseconds(static_cast<long>(share(rng) * typical.of(build).count()));
  };
  bool need_build = true;  // until a build has run to its end
  bool ever_built = false;
  // Every killed trial is followed by a run left to its end, so the system
  // moves on through all its states (builds, pauses, ends of data) and the
  // kills land in each of them.
  bool kill_next = true;
  int kills = 0, runs = 0, cycles = 0, leftovers = 0, checked_files = 0;
  while (kills < kKills && runs < 4 * kKills && !HasFailure()) {
    ++runs;
    SCOPED_TRACE("run " + std::to_string(runs) + (need_build ? " (build)" : ""));
    Outcome o = Launch(root_, need_build, kill_next ? delay(need_build) : kNoKill);
    ExpectOnlyExpectedMessages(o.console);
    kill_next = !o.killed;
    if (o.killed) {
      ++kills;
    } else {
      EXPECT_TRUE(o.status == 0 || o.status == 4) << o.status << "\n" << o.console;
      typical.of(need_build) = Durations::Micros(o.seconds);
      if (need_build) ever_built = true;
      need_build = false;
    }
    Summary s = CheckCheckpoints(!ever_built);
    leftovers = std::max(leftovers, s.leftovers);
    checked_files += s.present;
    // A finished system starts again, so that every trial has work to cut.
    if (!need_build && s.at_end == kNodes) {
      need_build = true;
      ++cycles;
    }
  }
  EXPECT_GE(kills, kKills);

  // Later runs take every node to its end of data.
  int finishing = 0;
  if (need_build) {
    Outcome o = Launch(root_, true, kNoKill);
    EXPECT_EQ(o.status, 0) << o.console;
    ExpectOnlyExpectedMessages(o.console);
    ++finishing;
  }
  Summary s;
  for (; finishing < 40; ++finishing) {
    s = CheckCheckpoints(false);
    if (s.at_end == kNodes) break;
    Outcome o = Launch(root_, false, kNoKill);
    EXPECT_TRUE(o.status == 0 || o.status == 4) << o.status << "\n" << o.console;
    ExpectOnlyExpectedMessages(o.console);
  }
  EXPECT_EQ(s.at_end, kNodes);
  int repeated = 0;
  for (int k = 1; k <= kNodes; ++k) repeated += CheckOutputRows(k);
  EXPECT_EQ(repeated, 0);
  // The same system taken through a build and runs to its end without a kill.
  TempRoot reference;
  WriteSystem(reference);
  EXPECT_EQ(Launch(reference, true, kNoKill).status, 0);
  for (int i = 0; i < 40 && CheckOutputsDone(reference) < kNodes; ++i) {
    Launch(reference, false, kNoKill);
  }
  ExpectLedgersMatchOutputs(root_.path());
  ExpectLedgersMatchOutputs(reference.path());
  int identical = 0;
  for (int k = 1; k <= kNodes; ++k) {
    std::string want = ReadFile(OutputPath(reference, k)), got = ReadFile(OutputPath(root_, k));
    EXPECT_EQ(FirstDifference(want, got), "") << "output of node " << k;
    identical += want == got ? 1 : 0;
  }
  std::cout << "crash trials: " << kills << " kills in " << runs << " runs (seed " << kSeed
            << ", builds " << seed.build.count() << " us, runs " << seed.run.count()
            << " us at first, " << typical.build.count() << " us and " << typical.run.count()
            << " us at last), " << cycles << " systems finished during the trials, "
            << checked_files << " checkpoint files checked, at most " << leftovers
            << " staged files and records left at once, " << finishing << " runs to finish, "
            << repeated << " rows written twice, " << identical << " of " << kNodes
            << " outputs identical to the runs without kills\n";
}

// A kill while a node's rows are being flushed (just before its checkpoint)
// can leave the output data set ending in a cut row: the kernel stops a large
// write at a page boundary once the process is killed. The checkpoint was
// not committed, so the next run continues from the earlier one and writes
// the same rows again; the cut row must not run into the first of them.
TEST(CrashSafetyFaults, TornRowIsNotGluedToTheNextRunsFirstRow) {
  TempRoot root;
  root.MakeLayout();
  std::string data;
  for (int t = 1; t <= 6; ++t) data += std::to_string(t) + " " + std::to_string(100 + t) + "\n";
  WriteFile(root / "OLBEK/DEFS/SDEF/S.txt", kOneNodeSdef);
  WriteFile(root / "OLBEK/DEFS/NDEF/A.txt", kOneNodeNdef);
  WriteFile(root / "OLBEK/DATA/DINP/A.txt", data);
  ASSERT_EQ(RunProgram({"S", "0", "3", "1", root.str()}, root.str()).status, 0);
  // What a kill in the middle of the flush of rows 4 to 6 leaves behind.
  fs::path out = root / "OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv";
  WriteFile(out, ReadFile(out) + "0,  4.000000,104.0000");
  ASSERT_EQ(RunProgram({"S", "0", "3", "0", root.str()}, root.str()).status, 0);
  std::istringstream in(ReadFile(out));
  std::string line;
  std::getline(in, line);  // header
  int rows = 0;
  while (std::getline(in, line)) {
    ++rows;
    EXPECT_TRUE(IsWellFormedRow(SplitRow(line))) << line;
  }
  EXPECT_EQ(rows, 6);
}

}  // namespace
}  // namespace olbek::e2e
