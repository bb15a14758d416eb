// Exactly-once runs: whatever stops a run (a crash at any point of a commit,
// a second run of the same system, a full output disk, a checkpoint
// directory that cannot be written), the files afterwards are those of some
// uninterrupted sequence of runs, and later runs end where it would have.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "driver/driver.h"
#include "e2e/e2e_util.h"
#include "platform/platform.h"
#include "test_util.h"

namespace olbek::e2e {
namespace {

// A run: its LOG, MODE and BUILD arguments.
struct RunArgs {
  const char* mode;
  const char* build;
};

// Two nodes and a sequence that passes through every kind of commit: a
// build, pauses, ends of data, a mode-0 run that continues one node from its
// pause and starts the other afresh, and a restart of a node left ACTIVE.
constexpr RunArgs kSequence[] = {{"5", "1"}, {"5", "0"}, {"5", "0"}, {"5", "0"},
                                 {"0", "0"}, {"5", "0"}, {"5", "0"}};

std::string Lines(int from, int to) {
  std::string text;
  for (int t = from; t <= to; ++t) {
    text += std::to_string(t) + " " + std::to_string(100 + (t % 17) * (t % 17) % 17) + "\n";
  }
  return text;
}

void WriteSystem(const TempRoot& root, const std::string& sdef = "S") {
  root.MakeLayout();
  WriteFile(root / ("OLBEK/DEFS/SDEF/" + sdef + ".txt"),
            "NDNUMID = 1 ;\nNDFNAME = A.txt ;\nNDNUMID = 2 ;\nNDFNAME = B.txt ;\nENDDEF\n");
  WriteFile(root / "OLBEK/DEFS/NDEF/A.txt", "INFILE = A ;\nFDCPTS = 3\nENDDEF\n");
  WriteFile(root / "OLBEK/DEFS/NDEF/B.txt", "INFILE = B ;\nFDCPTS = 3\nENDDEF\n");
  WriteFile(root / "OLBEK/DATA/DINP/A.txt", Lines(1, 34));
  WriteFile(root / "OLBEK/DATA/DINP/B.txt", Lines(1, 12));
}

// Runs the program in this process, its console discarded.
int RunInProcess(const std::string& root, const RunArgs& run, const char* sdef = "S") {
  const char* argv[] = {"UD_OLBEK", sdef, "0", run.mode, run.build, root.c_str()};
  std::FILE* sink = std::fopen("/dev/null", "w");
  int status = driver::Main(6, argv, sink, sink);
  std::fclose(sink);
  return status;
}

// The files a user of the run sees: outputs and checkpoints (the lock and
// the ledger's sequence number are bookkeeping of the runs themselves).
std::map<std::string, std::string> Results(const TempRoot& root) {
  ExpectLedgersMatchOutputs(root.path());
  std::map<std::string, std::string> files = ListTree(root / "OLBEK/DATA");
  std::erase_if(files, [](const auto& f) {
    return f.first.starts_with("LOG/") || olbek::testing::IsBookkeeping(f.first);
  });
  for (auto& [name, text] : files) text = ReplaceAll(text, root.str(), "{ROOT}");
  return files;
}

// Writes the system on `reference` and runs `runs` on it in turn; returns
// the files of the root before each run.
template <size_t N>
std::vector<std::map<std::string, std::string>> StatesBeforeEachRun(const TempRoot& reference,
                                                                    const RunArgs (&runs)[N]) {
  WriteSystem(reference);
  std::vector<std::map<std::string, std::string>> states;
  for (const RunArgs& run : runs) {
    states.push_back(ListTree(reference.path()));
    RunInProcess(reference.str(), run);
  }
  return states;
}

// Gives `root` the files `state` recorded on `reference`, paths moved to it.
void Restore(const TempRoot& root, const std::map<std::string, std::string>& state,
             const TempRoot& reference) {
  root.MakeLayout();
  for (const auto& [name, text] : state) {
    WriteFile(root / name, ReplaceAll(text, reference.str(), root.str()));
  }
}

// Runs the program in this process with the seam armed with `fault`;
// returns its exit status and console, and in *failed the calls it failed.
RunResult RunWithFault(const std::string& root, const RunArgs& run,
                       const platform::FaultSeam::Fault& fault, int* failed) {
  const char* argv[] = {"UD_OLBEK", "S", "0", run.mode, run.build, root.c_str()};
  std::FILE* console = std::tmpfile();
  platform::FaultSeam::Arm(fault);
  RunResult r;
  r.status = driver::Main(6, argv, console, console);
  *failed = platform::FaultSeam::Disarm();
  r.out = ReplaceAll(olbek::testing::ReadAll(console), root, "{ROOT}");
  std::fclose(console);
  return r;
}

// Runs to the end of every node's data (the mode above any input's length),
// a build and then runs that find nothing more to do: whatever failed in
// one of them, the runs after it end with the files of this sequence.
constexpr RunArgs kToTheEnd[] = {{"10001", "1"}, {"10001", "0"}, {"10001", "0"}};

// Fails the nth call of `fault` in each run of kToTheEnd in turn (n from 1
// until the run no longer reaches it), checks each failed run with `check`,
// then runs the rest of the sequence, the failed run again first: the files
// must be those of the uninterrupted sequence. Returns the failed runs.
template <typename Check>
int FailEveryCall(platform::FaultSeam::Fault fault, Check check) {
  TempRoot reference;
  const auto states = StatesBeforeEachRun(reference, kToTheEnd);
  const auto uninterrupted = Results(reference);
  int trials = 0;
  for (size_t r = 0; r < std::size(kToTheEnd); ++r) {
    for (fault.nth = 1;; ++fault.nth) {
      SCOPED_TRACE("run " + std::to_string(r + 1) + ", call " + std::to_string(fault.nth) +
                   " failed");
      TempRoot root;
      Restore(root, states[r], reference);
      int failed = 0;
      RunResult res = RunWithFault(root.str(), kToTheEnd[r], fault, &failed);
      if (failed == 0) break;
      ++trials;
      check(res, root);
      for (size_t rest = r; rest < std::size(kToTheEnd); ++rest) {
        RunInProcess(root.str(), kToTheEnd[rest]);
      }
      ExpectSameFiles(uninterrupted, Results(root));
      if (::testing::Test::HasFailure()) return trials;
    }
  }
  std::cout << "call kind " << fault.call << " failed with " << std::strerror(fault.error) << " in "
            << trials << " runs\n";
  return trials;
}

// A rename of a commit refused after its record was durable: the run says
// which and why (CP6), keeps the record and commits nothing more; a next
// run whose roll forward is refused as well stops (CP6) and keeps it too;
// the run after completes the group.
TEST(ExactlyOnce, AFailedRenameKeepsTheRecordForTheNextRun) {
  int trials = FailEveryCall(
      {platform::FaultSeam::kRename, 1, ENOSPC, 1, ""},
      [](const RunResult& r, const TempRoot& root) {
        EXPECT_EQ(r.status, 8) << r.out;
        EXPECT_NE(r.out.find(" E08CP6: Checkpoints could not be committed: {ROOT}/OLBEK/DATA/CPT/"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(".tmp: No space left on device\n"), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(root / "OLBEK/DATA/CPT/S.commit")) << "the commit record";
        // A roll forward refused in turn stops the next run before it reads
        // a checkpoint, and still keeps the record.
        int failed = 0;
        RunResult next = RunWithFault(root.str(), kToTheEnd[1],
                                      {platform::FaultSeam::kRename, 1, EIO, 1, ""}, &failed);
        EXPECT_EQ(next.status, 12) << next.out;
        EXPECT_TRUE(
            next.out.starts_with(" S12CP6: Checkpoints could not be committed: "
                                 "{ROOT}/OLBEK/DATA/CPT/S.commit: rename {ROOT}/OLBEK/DATA/CPT/"))
            << next.out;
        EXPECT_NE(next.out.find(".tmp: Input/output error\n"), std::string::npos) << next.out;
        EXPECT_TRUE(fs::exists(root / "OLBEK/DATA/CPT/S.commit")) << "the commit record";
      });
  EXPECT_GE(trials, 4);
}

// A full output disk (every write to the outputs refused from the nth on):
// the node stops with MN8 before any checkpoint covers its missing rows, and
// once there is room again nothing is lost or written twice.
TEST(ExactlyOnce, AFullOutputDiskLosesNoRowWithoutRoot) {
  int trials = FailEveryCall(
      {platform::FaultSeam::kWrite, 1, ENOSPC, platform::FaultSeam::kForever, "/OLBEK/DATA/DOUT/"},
      [](const RunResult& r, const TempRoot&) {
        EXPECT_EQ(r.status, 8) << r.out;
        EXPECT_NE(r.out.find(" E08MN8: Unable to write: {ROOT}/OLBEK/DATA/DOUT/"),
                  std::string::npos)
            << r.out;
      });
  EXPECT_GE(trials, 2);
}

// A checkpoint directory that refuses every open from the nth on (EACCES):
// the run fails, and once it can be opened again the runs end as if nothing
// had happened.
TEST(ExactlyOnce, ARefusedCheckpointDirectoryChangesNoResultWithoutRoot) {
  int trials = FailEveryCall(
      {platform::FaultSeam::kOpen, 1, EACCES, platform::FaultSeam::kForever, "/OLBEK/DATA/CPT/"},
      [](const RunResult& r, const TempRoot&) { EXPECT_GE(r.status, 8) << r.out; });
  EXPECT_GE(trials, 5);
}

// Counts the commit points a child has passed and ends it at the chosen one,
// its exit status telling how many commits had their record durable then.
int fault_countdown = -1;
int fault_recorded = 0;
void EndAtFaultPoint(platform::CommitGroup::FaultPoint point) {
  if (point == platform::CommitGroup::kRecorded) ++fault_recorded;
  // Past kBeforeRecord the group's record is durable and still in place.
  bool record_left = point != platform::CommitGroup::kBeforeRecord;
  if (fault_countdown-- == 0) _exit(100 + 2 * fault_recorded + record_left);
}

// Where a child ended: the commits recorded by then, and whether the last
// one's record was left on disk.
struct Stop {
  int recorded = -1;  // -1: the run finished first
  bool record_left = false;
};

// Runs `run` in a child process that ends at its k-th commit point.
Stop RunUntilFault(const std::string& root, const RunArgs& run, int k) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    fault_countdown = k;
    platform::CommitGroup::fault_point = EndAtFaultPoint;
    RunInProcess(root, run);
    _exit(0);
  }
  int raw = WaitProgram(pid);
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) < 100) return Stop{};
  return Stop{(WEXITSTATUS(raw) - 100) / 2, (WEXITSTATUS(raw) - 100) % 2 == 1};
}

// A crash at every point of every commit of every run of the sequence,
// followed by the rest of the sequence (the crashed run again first). A crash
// before a group's record is durable must end like one before the group
// began, a crash after it like one after the group completed: the final files
// depend only on how many groups were recorded, and with none they are those
// of the uninterrupted sequence. The record a crash leaves reads as whole
// exactly when the crash came after it was durable. Both ways of making a
// group durable (OLBEK_COMMIT_SYNC) are run.
class CommitSync : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { setenv("OLBEK_COMMIT_SYNC", GetParam(), 1); }
  void TearDown() override { unsetenv("OLBEK_COMMIT_SYNC"); }
};

INSTANTIATE_TEST_SUITE_P(ExactlyOnce, CommitSync, ::testing::Values("fs", "files"),
                         [](const auto& info) { return std::string(info.param); });

TEST_P(CommitSync, CrashAtEveryCommitPointEndsAsTheCommitsItReached) {
  TempRoot reference;
  const auto states = StatesBeforeEachRun(reference, kSequence);
  const auto uninterrupted = Results(reference);
  int trials = 0, classes = 0;
  for (size_t r = 0; r < std::size(kSequence); ++r) {
    std::map<int, std::map<std::string, std::string>> by_commits{{0, uninterrupted}};
    for (int k = 0;; ++k) {
      SCOPED_TRACE("run " + std::to_string(r + 1) + ", crash at commit point " + std::to_string(k));
      TempRoot root;
      Restore(root, states[r], reference);
      Stop stop = RunUntilFault(root.str(), kSequence[r], k);
      if (stop.recorded < 0) break;
      int recorded = stop.recorded;
      // The record the crash left, as the next run's reader sees it: whole
      // exactly when it had been made durable.
      platform::CommitRecord rec;
      EXPECT_EQ(platform::ReadCommitRecord(root.str() + "/OLBEK/DATA/CPT/S.commit", &rec),
                stop.record_left)
          << "the commit record left by the crash";
      ++trials;
      for (size_t rest = r; rest < std::size(kSequence); ++rest) {
        RunInProcess(root.str(), kSequence[rest]);
      }
      SCOPED_TRACE(std::to_string(recorded) + " groups recorded at the crash");
      auto [it, first] = by_commits.emplace(recorded, Results(root));
      if (first) {
        ++classes;
      } else {
        ExpectSameFiles(it->second, Results(root));
      }
      if (HasFailure()) return;
    }
  }
  std::cout << "commit faults: " << trials << " crashes in " << std::size(kSequence)
            << " runs, ending in " << classes << " outcomes besides the uninterrupted one\n";
  EXPECT_GT(trials, 50);
}

// Two runs of one system started together: one proceeds, the other is
// refused at once and changes nothing; two systems of one root never block
// each other.
TEST(ExactlyOnce, ASecondRunOfTheSameSystemIsRefused) {
  TempRoot root;
  WriteSystem(root);
  WriteSystem(root, "T");
  // A node long enough that the first run still holds the lock.
  WriteFile(root / "OLBEK/DATA/DINP/A.txt", Lines(1, 400000));
  ASSERT_EQ(RunProgram({"T", "0", "0", "1", root.str()}, root.str() + "t").status, 0);
  fs::path out1 = root.str() + ".1", out2 = root.str() + ".2";
  pid_t first = SpawnProgram({"S", "0", "0", "1", root.str()}, out1, out1.string() + "e");
  // The second run starts once the first has taken its lock.
  for (int i = 0; i < 2000 && !fs::exists(root / "OLBEK/DATA/CPT/S.lock"); ++i) usleep(1000);
  usleep(20000);
  RunResult second = RunProgram({"S", "0", "0", "1", root.str()}, root.str() + "s");
  RunResult other = RunProgram({"T", "0", "0", "0", root.str()}, root.str() + "t");
  int raw = WaitProgram(first);
  EXPECT_EQ(WEXITSTATUS(raw), 0) << ReadFile(out1);
  EXPECT_EQ(second.status, 12);
  EXPECT_EQ(second.out, " S12LCK: System is in use by another run: " + root.str() +
                            "/OLBEK/DATA/CPT/S.lock\n I00LCK: UD_OLBEK program is ended\n");
  EXPECT_LE(other.status, 4) << other.out;
  // The refused run wrote nothing: the output holds one run's rows.
  std::string csv = ReadFile(root / "OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 400000 + 1);
}

// Mounts a small file system over `dir` for the life of the object (root only).
class SmallDisk {
 public:
  SmallDisk(const fs::path& dir, const char* size) : dir_(dir) {
    std::string opts = std::string("size=") + size;
    mounted_ = getuid() == 0 && mount("tmpfs", dir.c_str(), "tmpfs", 0, opts.c_str()) == 0;
  }
  ~SmallDisk() { Unmount(); }
  bool mounted() const { return mounted_; }
  bool Remount(unsigned long flags, const char* size) {
    std::string opts = std::string("size=") + size;
    return mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | flags, opts.c_str()) == 0;
  }
  void Unmount() {
    if (mounted_) umount2(dir_.c_str(), MNT_DETACH);
    mounted_ = false;
  }

 private:
  fs::path dir_;
  bool mounted_ = false;
};

// The outputs of the sequence, run without any fault, for comparison.
std::map<std::string, std::string> ReferenceOutputs(int lines, const RunArgs* runs, size_t n) {
  TempRoot ref;
  WriteSystem(ref);
  WriteFile(ref / "OLBEK/DATA/DINP/A.txt", Lines(1, lines));
  for (size_t i = 0; i < n; ++i) RunInProcess(ref.str(), runs[i]);
  ExpectLedgersMatchOutputs(ref.path());
  auto files = ListTree(ref / "OLBEK/DATA/DOUT");
  for (auto& [name, text] : files) text = ReplaceAll(text, ref.str(), "{ROOT}");
  return files;
}

std::map<std::string, std::string> Outputs(const TempRoot& root) {
  ExpectLedgersMatchOutputs(root.path());
  auto files = ListTree(root / "OLBEK/DATA/DOUT");
  for (auto& [name, text] : files) text = ReplaceAll(text, root.str(), "{ROOT}");
  return files;
}

// A full output disk is reported, the node stops without a checkpoint past
// its rows, and once there is room the node goes on with nothing lost.
TEST(ExactlyOnce, FullOutputDiskLosesNoRow) {
  TempRoot root;
  WriteSystem(root);
  constexpr int kLines = 40000;  // about 6 MiB of rows for node A
  WriteFile(root / "OLBEK/DATA/DINP/A.txt", Lines(1, kLines));
  SmallDisk disk(root / "OLBEK/DATA/DOUT", "2m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const RunArgs runs[] = {{"3000", "1"}, {"3000", "0"}, {"3000", "0"}, {"3000", "0"},
                          {"3000", "0"}, {"3000", "0"}, {"3000", "0"}, {"3000", "0"},
                          {"3000", "0"}, {"3000", "0"}, {"3000", "0"}, {"3000", "0"},
                          {"3000", "0"}, {"3000", "0"}, {"3000", "0"}};
  const std::string out = root.str() + "/OLBEK/DATA/DOUT/ND_1_DW_S_A_OUT.csv";
  bool reported = false;
  size_t i = 0;
  for (; i < std::size(runs); ++i) {
    RunResult r = RunProgram({"S", "0", runs[i].mode, runs[i].build, root.str()}, root.str());
    if (r.out.find(" E08MN8: Unable to write: " + out +
                   "\n W04MN8: ERROR set for node: "
                   "ND_1_DW_S.cpt\n") != std::string::npos) {
      EXPECT_EQ(r.status, 8);
      reported = true;
      break;
    }
  }
  ASSERT_TRUE(reported) << "the disk never filled";
  // Room again: the remaining runs finish the node from its last commit.
  ASSERT_TRUE(disk.Remount(0, "64m"));
  for (++i; i < std::size(runs); ++i) {
    RunInProcess(root.str(), RunArgs{"3000", "0"});
  }
  RunInProcess(root.str(), RunArgs{"3000", "0"});
  ExpectSameFiles(ReferenceOutputs(kLines, runs, std::size(runs)), Outputs(root));
}

// A checkpoint directory that cannot be written fails the pauses (CP2-CP5),
// and the rows those runs wrote are not written twice once it can be.
TEST(ExactlyOnce, ReadOnlyCheckpointDirectoryDuplicatesNoRow) {
  TempRoot root;
  WriteSystem(root);
  SmallDisk disk(root / "OLBEK/DATA/CPT", "8m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const RunArgs runs[] = {{"5", "1"}, {"5", "0"}, {"5", "0"}, {"5", "0"},
                          {"5", "0"}, {"5", "0"}, {"5", "0"}, {"5", "0"}};
  RunInProcess(root.str(), runs[0]);
  ASSERT_TRUE(disk.Remount(MS_RDONLY, "8m"));
  for (int i = 0; i < 2; ++i) {
    RunResult r = RunProgram({"S", "0", "5", "0", root.str()}, root.str());
    EXPECT_EQ(r.status, 8);
    EXPECT_NE(r.out.find(" E08CP2: Unexpected open error: " + root.str() +
                         "/OLBEK/DATA/CPT/ND_1_DW_S.cpt\n"),
              std::string::npos)
        << r.out;
  }
  ASSERT_TRUE(disk.Remount(0, "8m"));
  for (size_t i = 1; i < std::size(runs); ++i) RunInProcess(root.str(), runs[i]);
  ExpectSameFiles(ReferenceOutputs(34, runs, std::size(runs)), Outputs(root));
}

// One file named as both checkpoints of a node keeps its DW; the AW is
// refused in the node's own step, as a file that cannot be opened.
TEST(ExactlyOnce, OneFileForBothCheckpointsKeepsTheDw) {
  TempRoot root;
  WriteSystem(root);
  ASSERT_EQ(RunInProcess(root.str(), RunArgs{"5", "1"}), 0);
  fs::path dw = root / "OLBEK/DATA/CPT/ND_1_DW_S.cpt";
  std::string text = ReadFile(dw);
  WriteFile(dw, ReplaceAll(text, "ND_1_AW_S.cpt", "ND_1_DW_S.cpt"));
  RunResult r = RunProgram({"S", "0", "5", "0", root.str()}, root.str());
  EXPECT_EQ(r.status, 8);
  const std::string cpt = root.str() + "/OLBEK/DATA/CPT/";
  EXPECT_NE(r.out.find(" I00CP1: Pausing node: ND_1_DW_S.cpt\n E08CP4: Unexpected open error: " +
                       cpt + "ND_1_DW_S.cpt\n E08CP5: ERROR set for node: ND_1_PW_S.cpt\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(ReadFile(dw).rfind("DW.SDEFNAM,S,DW.STATUS,3,", 0), 0u) << ReadFile(dw);
}

}  // namespace
}  // namespace olbek::e2e
