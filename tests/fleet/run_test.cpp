// olbek fleet run: the summary line of every system and the fleet's highest
// status; systems run in parallel leave the same files as the same systems
// run one after another; two fleet runs at once and periodic runs on growing
// inputs process every line exactly once.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <unistd.h>

#include "fleet/fleet.h"
#include "fleet/fleet_util.h"
#include "fleet/services.h"

namespace olbek::fleet::testing {
namespace {

using e2e::ExpectSameFiles;
using e2e::ListTree;
using e2e::RunProgram;
using olbek::testing::ReadFile;
using olbek::testing::TempRoot;
using olbek::testing::WriteFile;

// What another run of a system holds while it works: the system's lock.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};

class FleetRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v parallel >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "GNU parallel is not installed (scripts/setup.sh installs it)";
    }
  }
  // Units 1..n with lines(u) lines each, split into dir/root with links.
  template <typename Lines>
  void MakeFleet(int n, Lines lines, std::vector<std::string> extra = {}) {
    table_ = WriteFleet(dir_ / "user", n, lines);
    std::vector<std::string> args = {"fleet",         "split",  root(),
                                     table_.string(), "--ndef", (dir_ / "user/ndef.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = RunTool(args, dir_ / "split");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  std::string root() const { return (dir_ / "root").string(); }
  fs::path user(int unit) const { return dir_ / "user" / ("unit" + std::to_string(unit) + ".txt"); }
  RunResult Fleet(std::vector<std::string> extra) {
    std::vector<std::string> args = {"fleet", "run", root()};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args, dir_ / "fleet");
  }
  // Appends to the unit's file and, when there is one, to the reference's copy.
  void Append(int unit, const std::string& text) {
    std::vector<fs::path> files = {user(unit)};
    if (fs::exists(reference())) {
      files.push_back(reference() / "OLBEK/DATA/DINP" / ("UNIT" + std::to_string(unit) + ".txt"));
    }
    for (const fs::path& f : files) {
      std::ofstream out(f, std::ios::app | std::ios::binary);
      out << text;
    }
  }
  // The output rows of every node (header line included), by file name.
  std::map<std::string, std::string> Outputs(const fs::path& root) const {
    e2e::ExpectLedgersMatchOutputs(root);
    return ListTree(root / "OLBEK/DATA/DOUT");
  }
  // A second root of the same units with copies of their inputs, which the
  // test runs with UD_OLBEK itself, one system after another.
  fs::path reference() const { return dir_ / "reference"; }
  void MakeReference() {
    RunResult r = RunTool({"fleet", "split", reference().string(), table_.string(), "--copy",
                           "--ndef", (dir_ / "user/ndef.txt").string()},
                          dir_ / "split");
    ASSERT_EQ(r.status, 0) << r.err;
  }
  void RunReference(int systems, const std::string& build) {
    RunInTurn(reference().string(), systems, "1", "10001", build);
  }
  // UD_OLBEK on the systems P001.. of `root`, one after another.
  void RunInTurn(const std::string& root, int systems, const char* log, const char* mode,
                 const std::string& build) {
    for (int s = 1; s <= systems; ++s) {
      char sdef[8];
      std::snprintf(sdef, sizeof sdef, "P%03d", s);
      RunResult r = RunProgram({sdef, log, mode, build, root}, (dir_ / "seq").string());
      ASSERT_LE(r.status, 4) << sdef << "\n" << r.out;
    }
  }
  // Every node's rows hold the times 1, 2, ... of its input's lines once each, in order.
  void ExpectEveryLineOnce(const std::map<std::string, int>& lines) {
    auto outputs = Outputs(root());
    ASSERT_EQ(outputs.size(), lines.size());
    for (const auto& [name, text] : outputs) {
      std::istringstream in(text);
      std::string row;
      int line = 0, expected = lines.at(name);
      std::getline(in, row);  // the header line of the build run
      for (; std::getline(in, row); ++line) {
        size_t comma = row.find(',');
        int dt = std::atoi(row.c_str() + comma + 1);
        if (dt != line + 1) {
          ADD_FAILURE() << name << ", line " << line + 2 << ": DT " << dt << ", expected "
                        << line + 1;
          break;
        }
      }
      EXPECT_EQ(line, expected) << name << ": rows";
    }
  }

  TempRoot dir_;
  fs::path table_;
};

TEST_F(FleetRun, OneLinePerSystemAndTheFleetsHighestStatus) {
  // Units 1-24 in P001, 25-48 in P002 (unit 30 has a line that is not a
  // pair), 49-50 in P003, which another run holds.
  MakeFleet(50, [](int) { return 40; });
  std::string bad = Series(30, 1, 20) + "x y\n" + Series(30, 22, 40);
  WriteFile(user(30), bad);
  std::string lock = root() + "/OLBEK/DATA/CPT/P003.lock";
  RunResult r;
  {
    HeldLock held(lock);
    ASSERT_TRUE(held.locked());
    r = Fleet({"--build", "-j", "2"});
  }
  EXPECT_EQ(r.status, 12) << r.out << r.err;
  EXPECT_EQ(SummaryStatus(r.out, "P001"), 0) << r.out;
  std::vector<std::string> p001 = SummaryFields(r.out, "P001");
  ASSERT_GE(p001.size(), 5u) << r.out;
  EXPECT_EQ(p001[2] + " " + p001[3] + " " + p001[4], "24 960 +960") << r.out;
  EXPECT_EQ(SummaryStatus(r.out, "P002"), 8) << r.out;
  EXPECT_NE(SummaryLine(r.out, "P002")
                .find("E08DTA: Error processing: " + root() + "/OLBEK/DATA/DINP/UNIT30.txt"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(SummaryStatus(r.out, "P003"), 12) << r.out;
  EXPECT_NE(SummaryLine(r.out, "P003").find("S12LCK: System is in use by another run: " + lock),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("fleet: 3 systems, 48 nodes"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; highest status 12\n"), std::string::npos) << r.out;
  std::string joblog = ReadFile(root() + "/OLBEK/DATA/LOG/FLEET_JOBLOG.txt");
  EXPECT_NE(joblog.find(" P003 2 10001 1 " + root()), std::string::npos) << joblog;

  // Once the other run has let go, the next run builds P003; P001 has nothing new.
  r = Fleet({"-j", "2"});
  EXPECT_EQ(SummaryStatus(r.out, "P001"), 4) << r.out;
  EXPECT_NE(SummaryLine(r.out, "P001").find("W04MN6: No input data processed"), std::string::npos)
      << r.out;
  EXPECT_EQ(SummaryStatus(r.out, "P003"), 0) << r.out;
  std::vector<std::string> p003 = SummaryFields(r.out, "P003");
  ASSERT_GE(p003.size(), 5u) << r.out;
  EXPECT_EQ(p003[2] + " " + p003[3] + " " + p003[4], "2 80 +80") << r.out;
}

// `text` with every digit made 9 and a sign made +, to compare with a shape.
std::string Shape(std::string text) {
  for (char& c : text) {
    if (c >= '0' && c <= '9') c = '9';
    if (c == '-') c = '+';
  }
  return text;
}

TEST_F(FleetRun, SummaryStartsWithTheTimeAndEveryRunKeepsItsJoblog) {
  MakeFleet(3, [](int) { return 20; });
  const std::string start = "olbek fleet run of " + root() + " started ";
  const std::string when = "9999+99+99 99:99:99 +9999", joblog = "; joblog ";
  std::vector<std::string> kept;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--build"}, std::vector<std::string>{}}) {
    RunResult r = Fleet(args);
    ASSERT_LE(r.status, 4) << r.out << r.err;
    std::string first = r.out.substr(0, r.out.find('\n'));
    ASSERT_EQ(first.substr(0, start.size()), start) << r.out;
    std::string rest = first.substr(start.size());
    EXPECT_EQ(Shape(rest.substr(0, when.size())), when) << first;
    ASSERT_EQ(rest.substr(when.size(), joblog.size()), joblog) << first;
    std::string name = rest.substr(when.size() + joblog.size());
    EXPECT_EQ(Shape(name.substr(0, 29)), "FLEET_JOBLOG_99999999T999999_") << first;
    EXPECT_TRUE(name.ends_with(".txt")) << first;
    kept.push_back(name);
  }
  ASSERT_NE(kept[0], kept[1]);
  const fs::path log = root() + "/OLBEK/DATA/LOG";
  for (const std::string& name : kept) {
    std::string joblog = ReadFile(log / name);
    EXPECT_EQ(std::count(joblog.begin(), joblog.end(), '\n'), 2) << name << ":\n" << joblog;
    EXPECT_NE(joblog.find(" P001 2 10001 "), std::string::npos) << name << ":\n" << joblog;
  }
  EXPECT_EQ(ReadFile(log / "FLEET_JOBLOG.txt"), ReadFile(log / kept[1]));
}

TEST_F(FleetRun, InParallelTheSameFilesAsOneSystemAfterAnother) {
  // 240 units in 10 systems, 60-129 lines each; mode 40 pauses every node
  // once or more before its end, so continued runs are compared as well.
  MakeFleet(240, [](int u) { return 60 + (u * 13) % 70; });
  const std::vector<std::string> builds = {"1", "0", "0", "0"};
  for (const std::string& build : builds)
    ASSERT_NO_FATAL_FAILURE(RunInTurn(root(), 10, "2", "40", build));
  const auto one_after_another = RunFiles(root());
  ASSERT_EQ(Outputs(root()).size(), 240u);
  ClearRunFiles(root());
  for (const std::string& build : builds) {
    std::vector<std::string> args = {"-j", "4", "--mode", "40"};
    if (build == "1") args.push_back("--build");
    RunResult r = Fleet(args);
    ASSERT_LE(r.status, 4) << r.out << r.err;
  }
  ExpectSameFiles(one_after_another, RunFiles(root()));
}

// The rows of every root's nodes, by file name.
std::map<std::string, std::string> OutputsOf(const std::vector<fs::path>& roots) {
  std::map<std::string, std::string> all;
  for (const fs::path& root : roots) {
    e2e::ExpectLedgersMatchOutputs(root);
    for (auto& [name, text] : ListTree(root / "OLBEK/DATA/DOUT")) {
      EXPECT_TRUE(all.emplace(name, text).second) << name << " in two roots";
    }
  }
  return all;
}

// The SDEFs of a root, in order, blank-separated.
std::string SdefsOf(const fs::path& root) {
  std::vector<std::string> sdefs;
  std::string err;
  EXPECT_TRUE(ListSdefs(root.string(), &sdefs, &err)) << err;
  std::string text;
  for (const std::string& s : sdefs) text += (text.empty() ? "" : " ") + s;
  return text;
}

TEST_F(FleetRun, SeveralRootsFromOneSplitRunAsOneFleetWithTheRowsOfOneRoot) {
  // 240 units, 10 systems, shared out among 3 roots in order: 3, 3 and 4.
  MakeFleet(240, [](int u) { return 60 + (u * 13) % 70; });
  const fs::path groups = dir_ / "groups";
  RunResult r = RunTool({"fleet", "split", groups.string(), table_.string(), "--ndef",
                         (dir_ / "user/ndef.txt").string(), "--roots", "3"},
                        dir_ / "split");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<fs::path> roots = {groups / "G01", groups / "G02", groups / "G03"};
  EXPECT_EQ(SdefsOf(roots[0]) + ", " + SdefsOf(roots[1]) + ", " + SdefsOf(roots[2]),
            "P001 P002 P003, P004 P005 P006, P007 P008 P009 P010");
  EXPECT_NE(r.out.find("first run: olbek fleet run " + groups.string() + "/G* --build"),
            std::string::npos)
      << r.out;
  // Mode 40 pauses the nodes, so continued runs are compared as well.
  for (const char* build : {"1", "0", "0", "0"}) {
    std::vector<std::string> args = {"-j", "4", "--mode", "40"};
    if (build[0] == '1') args.push_back("--build");
    ASSERT_LE(Fleet(args).status, 4);
    args.insert(args.begin(),
                {"fleet", "run", roots[0].string(), roots[1].string(), roots[2].string()});
    r = RunTool(args, dir_ / "groups-run");
    ASSERT_LE(r.status, 4) << r.out << r.err;
  }
  EXPECT_NE(r.out.find("olbek fleet run of 3 roots (" + roots[0].string() + " to " +
                       roots[2].string() + ") started "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("fleet: 10 systems, 240 nodes"), std::string::npos) << r.out;
  ExpectSameFiles(Outputs(root()), OutputsOf(roots));
  // Each root keeps the joblog of its own systems, numbered from 1.
  for (size_t g = 0; g < roots.size(); ++g) {
    std::vector<JoblogLine> jobs;
    ASSERT_TRUE(ReadJoblogLines((roots[g] / "OLBEK/DATA/LOG/FLEET_JOBLOG.txt").string(), &jobs));
    std::string listed;
    for (const JoblogLine& job : jobs) {
      listed += std::to_string(job.seq) + job.command.substr(job.command.find(" P0"), 5) + ";";
      EXPECT_TRUE(job.command.ends_with(" 40 0 " + roots[g].string())) << job.command;
      EXPECT_GT(job.start, 1e9) << job.command;
    }
    EXPECT_EQ(listed, std::vector<std::string>({"1 P001;2 P002;3 P003;", "1 P004;2 P005;3 P006;",
                                                "1 P007;2 P008;3 P009;4 P010;"})[g]);
  }
  // One job at a time shows the order they start in: the roots in turn.
  r = RunTool({"fleet", "run", roots[0].string(), roots[1].string(), roots[2].string(), "-j", "1"},
              dir_ / "groups-run");
  ASSERT_LE(r.status, 4) << r.out << r.err;
  std::vector<JoblogLine> all;
  for (const fs::path& root : roots) {
    std::vector<JoblogLine> jobs;
    ASSERT_TRUE(ReadJoblogLines((root / "OLBEK/DATA/LOG/FLEET_JOBLOG.txt").string(), &jobs));
    all.insert(all.end(), jobs.begin(), jobs.end());
  }
  std::sort(all.begin(), all.end(),
            [](const JoblogLine& a, const JoblogLine& b) { return a.start < b.start; });
  std::string started;
  for (const JoblogLine& job : all)
    started += job.command.substr(job.command.find(" P0") + 1, 4) + " ";
  EXPECT_EQ(started, "P001 P004 P007 P002 P005 P008 P003 P006 P009 P010 ");
}

TEST_F(FleetRun, RefusesWhatItCannotRunAndNamesWhatEndedAJob) {
  MakeFleet(30, [](int) { return 20; });
  RunResult split =
      RunTool({"fleet", "split", (dir_ / "groups").string(), table_.string(), "--roots", "2"},
              dir_ / "split");
  ASSERT_EQ(split.status, 0) << split.err;
  struct Case {
    std::vector<std::string> args;
    std::string expected;
    int status = 12;
  };
  const std::string g01 = (dir_ / "groups/G01").string();
  for (const Case& c : std::vector<Case>{
           {{"-j", "x4"}, "olbek fleet run: -j x4: expected N, N%, +N or -N\n"},
           {{"-j", "-5%"}, "olbek fleet run: -j -5%: expected N, N%, +N or -N\n"},
           {{g01},
            ("olbek fleet run: SDEF P001 is under both " + root() + " and " + g01 +
             " (one fleet run tells its systems apart by name)\n")},
           {{g01, "--metrics", (dir_ / "m.prom").string()},
            "olbek fleet run: --metrics reads one root (olbek metrics per root)\n",
            2},
           {{g01, "--sshlogin", ":"},
            "olbek fleet run: several roots are run on this machine only (not with --sshlogin "
            "or --slurm)\n"}}) {
    RunResult r = Fleet(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_EQ(r.err, c.expected);
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(root() + "/OLBEK/DATA/LOG/FLEET_JOBLOG.txt"));
  EXPECT_FALSE(fs::exists(g01 + "/OLBEK/DATA/LOG/FLEET_JOBLOG.txt"));

  // P001's UD_OLBEK is killed by a signal; a program that is not there never starts.
  const fs::path program = dir_ / "ud_olbek.sh";
  WriteFile(program, "#!/bin/sh\n[ \"$1\" = P001 ] && kill -9 $$\nexec " + Quote(OLBEK_PROGRAM) +
                         " \"$@\"\n");
  fs::permissions(program, fs::perms::owner_all);
  RunResult r = Fleet({"--build", "--program", program.string()});
  EXPECT_EQ(r.status, 12) << r.out << r.err;
  EXPECT_EQ(SummaryStatus(r.out, "P001"), 12) << r.out;
  EXPECT_NE(SummaryLine(r.out, "P001").find("ended by signal 9"), std::string::npos) << r.out;
  EXPECT_EQ(SummaryStatus(r.out, "P002"), 0) << r.out;
  r = Fleet({"--program", (dir_ / "none").string()});
  EXPECT_EQ(r.status, 12) << r.out << r.err;
  EXPECT_NE(SummaryLine(r.out, "P002").find("cannot run " + (dir_ / "none").string()),
            std::string::npos)
      << r.out;
  std::vector<JoblogLine> jobs;
  ASSERT_TRUE(ReadJoblogLines(root() + "/OLBEK/DATA/LOG/FLEET_JOBLOG.txt", &jobs));
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].exit, 127) << jobs[1].command;
}

TEST_F(FleetRun, TwoFleetRunsAtOnceProcessEveryLineOnce) {
  MakeFleet(240, [](int) { return 100; });
  MakeReference();
  RunResult r = Fleet({"--build"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  RunReference(10, "1");
  for (int u = 1; u <= 240; ++u) Append(u, Series(u, 101, 1600));
  // Both step through the systems one at a time, so that they meet on some.
  Background first({"fleet", "run", root(), "-j", "1"}, dir_ / "first");
  Background second({"fleet", "run", root(), "-j", "1"}, dir_ / "second");
  RunResult a = first.Finish(), b = second.Finish();
  int met = 0;
  for (int s = 1; s <= 10; ++s) {
    char sdef[8];
    std::snprintf(sdef, sizeof sdef, "P%03d", s);
    int sa = SummaryStatus(a.out, sdef), sb = SummaryStatus(b.out, sdef);
    // One run takes the system's new lines; the other finds nothing new
    // (4) or meets the first at work (12, LCK).
    EXPECT_TRUE((sa == 0) != (sb == 0)) << sdef << "\n" << a.out << b.out;
    for (const RunResult* run : {&a, &b}) {
      int st = SummaryStatus(run->out, sdef);
      EXPECT_TRUE(st == 0 || st == 4 || st == 12) << sdef << "\n" << run->out;
      if (st == 12) {
        ++met;
        EXPECT_NE(SummaryLine(run->out, sdef).find("S12LCK: System is in use by another run"),
                  std::string::npos)
            << run->out;
        EXPECT_NE(run->out.find("; highest status 12\n"), std::string::npos) << run->out;
      }
    }
  }
  std::printf("the two fleet runs met on %d of 10 systems\n", met);
  std::map<std::string, int> lines;
  for (const auto& [name, text] : Outputs(root())) lines[name] = 1600;
  ExpectEveryLineOnce(lines);
  RunReference(10, "0");
  ExpectSameFiles(Outputs(reference()), Outputs(root()));
}

TEST_F(FleetRun, PeriodicRunsPickUpAppendedLinesOnce) {
  MakeFleet(30, [](int) { return 80; });
  RunResult r = Fleet({"--build"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("fleet: 2 systems, 30 nodes, 2400 rows (+2400)"), std::string::npos)
      << r.out;

  for (int u = 1; u <= 30; ++u) Append(u, Series(u, 81, 120));
  r = Fleet({});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("fleet: 2 systems, 30 nodes, 3600 rows (+1200)"), std::string::npos)
      << r.out;

  // A writer caught mid-line: unit 1's unfinished line waits for the next run.
  std::string line = Series(1, 121, 121);
  Append(1, line.substr(0, 5));
  for (int u = 2; u <= 30; ++u) Append(u, Series(u, 121, 130));
  r = Fleet({});
  EXPECT_EQ(SummaryStatus(r.out, "P001"), 4) << r.out;  // the no-line-end warning
  EXPECT_NE(r.out.find("3890 rows (+290)"), std::string::npos) << r.out;
  Append(1, line.substr(5));
  r = Fleet({});
  EXPECT_NE(r.out.find("3891 rows (+1)"), std::string::npos) << r.out;

  std::map<std::string, int> lines;
  for (int u = 1; u <= 30; ++u) {
    lines["ND_" + std::to_string(u) + "_DW_P00" + (u <= 24 ? "1" : "2") + "_UNIT" +
          std::to_string(u) + "_OUT.csv"] = u == 1 ? 121 : 130;
  }
  ExpectEveryLineOnce(lines);
}

TEST_F(FleetRun, EachSystemGetsItsShareOfTheCoresUnlessOlbekThreadsIsSet) {
  MakeFleet(30, [](int) { return 20; });
  const fs::path program = dir_ / "ud_olbek.sh";
  WriteFile(program, "#!/bin/sh\necho \"$OLBEK_THREADS\" >" + Quote((dir_ / "threads_").string()) +
                         "\"$1\"\nexec " + Quote(OLBEK_PROGRAM) + " \"$@\"\n");
  fs::permissions(program, fs::perms::owner_all);
  cpu_set_t cpus;
  ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
  const std::string share = std::to_string(std::max(1, CPU_COUNT(&cpus) / 2)) + "\n";
  RunResult r = Fleet({"--build", "-j", "2", "--program", program.string()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(ReadFile(dir_ / "threads_P001"), share);
  EXPECT_EQ(ReadFile(dir_ / "threads_P002"), share);
  setenv("OLBEK_THREADS", "3", 1);
  r = Fleet({"-j", "2", "--program", program.string()});
  unsetenv("OLBEK_THREADS");
  EXPECT_EQ(ReadFile(dir_ / "threads_P001"), "3\n");
}

// Fleet runs through a real single-host Slurm cluster, started once for the
// suite and stopped after it.
class SlurmFleetRun : public FleetRun {
 protected:
  static void SetUpTestSuite() {
    cluster_dir_ = new TempRoot;
    cluster_ = new SlurmCluster(cluster_dir_->path(), 8);
    why_ = new std::string(cluster_->Start());
  }
  static void TearDownTestSuite() {
    delete cluster_;
    delete cluster_dir_;
    delete why_;
  }
  void SetUp() override {
    FleetRun::SetUp();
    if (!IsSkipped() && !why_->empty()) GTEST_SKIP() << "no Slurm test cluster: " << *why_;
  }
  RunResult SlurmFleet(std::vector<std::string> extra) {
    extra.insert(extra.begin(), {"--slurm", "--max-parallel", "5"});
    return Fleet(extra);
  }

  static TempRoot* cluster_dir_;
  static SlurmCluster* cluster_;
  static std::string* why_;
};
TempRoot* SlurmFleetRun::cluster_dir_ = nullptr;
SlurmCluster* SlurmFleetRun::cluster_ = nullptr;
std::string* SlurmFleetRun::why_ = nullptr;

TEST_F(SlurmFleetRun, AnArrayJobLeavesTheSameFilesAsOneSystemAfterAnother) {
  MakeFleet(240, [](int u) { return 60 + (u * 13) % 70; });
  const std::vector<std::string> builds = {"1", "0"};
  for (const std::string& build : builds)
    ASSERT_NO_FATAL_FAILURE(RunInTurn(root(), 10, "2", "40", build));
  const auto one_after_another = RunFiles(root());
  ClearRunFiles(root());
  for (const std::string& build : builds) {
    std::vector<std::string> args = {"--mode", "40"};
    if (build == "1") args.push_back("--build");
    RunResult r = SlurmFleet(args);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("fleet: 10 systems, 240 nodes"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; Slurm's task outputs FLEET_SLURM_"), std::string::npos) << r.out;
  }
  auto files = RunFiles(root());
  std::erase_if(files,
                [](const auto& f) { return f.first.find("/FLEET_SLURM_") != std::string::npos; });
  ExpectSameFiles(one_after_another, files);
}

TEST_F(SlurmFleetRun, ACancelledTaskAndTheNextRunProcessEveryLineOnce) {
  MakeFleet(240, [](int) { return 100; });
  RunResult r = SlurmFleet({"--build"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // P003 (units 49-72) gets a long stretch, the others a few lines.
  for (int u = 1; u <= 240; ++u) Append(u, Series(u, 101, u >= 49 && u <= 72 ? 10000 : 150));
  // Its task's UD_OLBEK is stopped once its first new rows reach unit 49's
  // output, so that the task is cancelled in the middle of its run.
  const fs::path stopped = dir_ / "stopped";
  const std::string out49 = root() + "/OLBEK/DATA/DOUT/ND_49_DW_P003_UNIT49_OUT.csv";
  const fs::path wrapper = dir_ / "ud_olbek.sh";
  WriteFile(wrapper, "#!/bin/sh\nif [ \"$1\" != P003 ]; then exec " + Quote(OLBEK_PROGRAM) +
                         " \"$@\"; fi\nbefore=$(stat -c %s " + Quote(out49) + ")\n" +
                         Quote(OLBEK_PROGRAM) + " \"$@\" &\npid=$!\nwhile [ \"$(stat -c %s " +
                         Quote(out49) +
                         ")\" -le \"$before\" ] && kill -0 $pid 2>/dev/null; do :; done\n"
                         "kill -STOP $pid\ntouch " +
                         Quote(stopped.string()) + "\nwait $pid\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  setenv("OLBEK_THREADS", "1", 1);
  Background fleet({"fleet", "run", root(), "--slurm", "--program", wrapper.string()},
                   dir_ / "cancelled");
  std::string task;
  bool seen = WaitFor(
      [&] { return fs::exists(stopped) && !(task = cluster_->RunningTask(3)).empty(); }, 60);
  if (seen) Quietly("scancel " + task);
  r = fleet.Finish();
  unsetenv("OLBEK_THREADS");
  ASSERT_TRUE(seen) << "P003's task was not seen stopped mid-way";
  // Slurm signals the task's shell and its UD_OLBEK alike; whichever ends
  // first decides whether the shell still prints the program's status.
  EXPECT_EQ(SummaryStatus(r.out, "P003"), 12) << r.out;
  const std::string p003 = SummaryLine(r.out, "P003");
  EXPECT_TRUE(p003.find("no exit status in its Slurm output") != std::string::npos ||
              p003.find("ended by signal 15") != std::string::npos)
      << r.out;
  EXPECT_EQ(SummaryStatus(r.out, "P001"), 0) << r.out;

  r = SlurmFleet({});
  EXPECT_EQ(r.status, 4) << r.out << r.err;  // the others find no new line (MN6)
  EXPECT_EQ(SummaryStatus(r.out, "P003"), 0) << r.out;
  std::map<std::string, int> lines;
  for (int u = 1; u <= 240; ++u) {
    char sdef[8];
    std::snprintf(sdef, sizeof sdef, "P%03d", (u - 1) / 24 + 1);
    lines["ND_" + std::to_string(u) + "_DW_" + sdef + "_UNIT" + std::to_string(u) + "_OUT.csv"] =
        u >= 49 && u <= 72 ? 10000 : 150;
  }
  ExpectEveryLineOnce(lines);
}

// Fleet runs over ssh to two hosts on loopback addresses, each a real sshd
// started by the test; the root is on a file system both see.
class SshFleetRun : public FleetRun {
 protected:
  void SetUp() override {
    FleetRun::SetUp();
    if (IsSkipped()) return;
    std::string why = MakeSshKeys(keys_.path());
    for (SshHost* host : {&host2_, &host3_}) {
      if (why.empty()) why = host->Start();
    }
    if (!why.empty()) GTEST_SKIP() << "no test sshd: " << why;
  }
  std::string Logins() const { return "1/" + host2_.Ssh() + ",1/" + host3_.Ssh(); }
  // The committed checkpoint files of system `sdef` (not its lock, nor the
  // files a run staged and did not commit), the root's path made {ROOT}.
  std::map<std::string, std::string> Checkpoints(const fs::path& root, const std::string& sdef) {
    std::map<std::string, std::string> files;
    for (auto& [name, text] : ListTree(root / "OLBEK/DATA/CPT")) {
      if (name.find(sdef) == std::string::npos || name.ends_with(".lock") ||
          name.ends_with(".tmp")) {
        continue;
      }
      files[name] = e2e::ReplaceAll(text, root.string(), "{ROOT}");
    }
    return files;
  }

  TempRoot keys_;
  SshHost host2_{keys_.path(), "127.0.0.2"}, host3_{keys_.path(), "127.0.0.3"};
};

TEST_F(SshFleetRun, AHostThatDiesLeavesEachSystemDoneOrUntouchedAndTheNextRunFinishesIt) {
  MakeFleet(240, [](int) { return 100; });
  MakeReference();
  RunResult r = Fleet({"--build", "--sshlogin", Logins()});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  RunReference(10, "1");
  ExpectSameFiles(Outputs(reference()), Outputs(root()));

  for (int u = 1; u <= 240; ++u) Append(u, Series(u, 101, 9000));
  std::map<std::string, std::map<std::string, std::string>> before;
  for (int s = 1; s <= 10; ++s) before[SdefName("P", s)] = Checkpoints(root(), SdefName("P", s));
  // On 127.0.0.2 the first system's UD_OLBEK runs on one thread and stops
  // once its first new rows are out, long before its end; then that host
  // dies, the session with the run in it included.
  const fs::path stopped = dir_ / "stopped";
  const fs::path wrapper = dir_ / "ud_olbek.sh";
  WriteFile(
      wrapper,
      "#!/bin/sh\ncase \"$SSH_CONNECTION\" in *' 127.0.0.2 '*) ;; *) exec " + Quote(OLBEK_PROGRAM) +
          " \"$@\" ;; esac\n[ -e " + Quote(stopped.string()) + " ] && exec " +
          Quote(OLBEK_PROGRAM) +
          " \"$@\"\nk=$(expr \"${1#P}\" + 0); id=$(( (k - 1) * 24 + 1 ))\nout=" +
          Quote(root() + "/OLBEK/DATA/DOUT/") +
          "ND_${id}_DW_$1_UNIT${id}_OUT.csv\nbefore=$(stat -c %s \"$out\")\nOLBEK_THREADS=1 " +
          Quote(OLBEK_PROGRAM) +
          " \"$@\" &\npid=$!\nwhile [ \"$(stat -c %s \"$out\")\" -le \"$before\" ] "
          "&& kill -0 $pid 2>/dev/null; do :; done\nkill -STOP $pid\ntouch " +
          Quote(stopped.string()) + "\nwait $pid\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  Background fleet({"fleet", "run", root(), "--sshlogin", Logins(), "--program", wrapper.string()},
                   dir_ / "dying");
  bool seen = WaitFor([&] { return fs::exists(stopped); }, 60);
  host2_.Die();
  r = fleet.Finish();
  ASSERT_TRUE(seen) << "no run on 127.0.0.2 was seen stopped mid-way\n" << r.out << r.err;
  EXPECT_GT(r.status, 4) << r.out;  // a system whose host died did not end

  RunReference(10, "0");
  int done = 0, untouched = 0;
  for (int s = 1; s <= 10; ++s) {
    const std::string sdef = SdefName("P", s);
    auto now = Checkpoints(root(), sdef);
    if (now == Checkpoints(reference(), sdef)) {
      ++done;
    } else if (now == before[sdef]) {
      ++untouched;
    } else {
      std::string differ;
      for (const auto& [name, text] : now) {
        auto was = before[sdef].find(name);
        if (was == before[sdef].end() || was->second != text) differ += " " + name;
      }
      for (const auto& [name, text] : before[sdef]) {
        if (!now.count(name)) differ += " (gone) " + name;
      }
      ADD_FAILURE() << sdef << " is neither done nor untouched; against before:" << differ << "\n"
                    << r.out;
    }
  }
  EXPECT_GT(untouched, 0) << r.out;
  std::printf("after the host died: %d systems done, %d untouched\n", done, untouched);

  r = Fleet({"--sshlogin", "1/" + host3_.Ssh()});
  EXPECT_LE(r.status, 4) << r.out << r.err;
  std::map<std::string, int> lines;
  for (const auto& [name, text] : Outputs(root())) lines[name] = 9000;
  ExpectEveryLineOnce(lines);
  ExpectSameFiles(Outputs(reference()), Outputs(root()));
}

}  // namespace
}  // namespace olbek::fleet::testing
