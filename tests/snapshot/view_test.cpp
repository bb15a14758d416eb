// The read-only view of a system while runs commit: a system run again and
// again with a pair limit (each run commits its start and its pause) is read
// meanwhile, and every view that says it holds one commit must pair each
// node's DW with the ledger entry of the same commit. The pairs a quiet run
// of the same system commits are the reference.
#include "view/view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>
#include <tuple>

#include "e2e/e2e_util.h"
#include "snapshot/snapshot.h"

namespace olbek::e2e {
namespace {

// Each node's (id, DW.INPSN, committed output length) in a view.
using Pair = std::tuple<std::string, int64_t, int64_t>;

std::vector<Pair> Pairs(const view::SystemView& v) {
  std::vector<Pair> pairs;
  for (const view::NodeView& n : v.nodes) pairs.emplace_back(n.pw.NDNUMID, n.dw.INPSN, n.committed);
  return pairs;
}

// Pairs are at most 5 per node and run; the demo's longest input has 260 lines.
constexpr const char* kLimit = "5";
constexpr int kRunsToTheEnd = 60;

class ViewWhileRunning : public ::testing::Test {
 protected:
  void SetUp() override {
    quiet_ = std::fopen("/dev/null", "w");
    ASSERT_NE(quiet_, nullptr);
  }
  void TearDown() override { std::fclose(quiet_); }

  // Reads the system once; false when it could not be read at all.
  bool Read(const fs::path& root, view::SystemView* v) {
    std::string err;
    return view::ReadSystem(root.string(), "DEMO", quiet_, v, &err);
  }

  TempRoot scratch_;
  std::FILE* quiet_ = nullptr;
};

TEST_F(ViewWhileRunning, ConsistentViewsNeverPairTwoCommits) {
  // The reference: every pair a run from the build to the end commits.
  fs::path ref = scratch_ / "ref";
  CopyTree(fs::path(OLBEK_SOURCE_DIR) / "examples/demo/root", ref);
  std::set<Pair> committed;
  auto record = [&] {
    view::SystemView v;
    ASSERT_TRUE(Read(ref, &v));
    ASSERT_TRUE(v.consistent);
    for (const Pair& p : Pairs(v)) committed.insert(p);
  };
  ASSERT_LE(RunProgram({"DEMO", "0", kLimit, "1", ref.string()}, ref.string()).status, 4);
  ASSERT_NO_FATAL_FAILURE(record());
  // A build's first commit, its start, holds every node at its first line
  // with its output emptied; the run then goes on to its pause.
  for (const auto& [id, inpsn, length] : std::set<Pair>(committed)) committed.insert({id, 0, 0});
  for (int i = 0; i < kRunsToTheEnd; ++i) {
    RunProgram({"DEMO", "0", kLimit, "0", ref.string()}, ref.string());
    ASSERT_NO_FATAL_FAILURE(record());
  }

  // The same runs in a loop for a few seconds, each build starting over.
  fs::path root = scratch_ / "root";
  CopyTree(fs::path(OLBEK_SOURCE_DIR) / "examples/demo/root", root);
  std::string p = Quote(OLBEK_PROGRAM), r = Quote(root.string());
  std::string loop = "end=$(($(date +%s) + 3)); while [ $(date +%s) -lt $end ]; do " + p +
                     " DEMO 0 " + kLimit + " 1 " + r + " >/dev/null; for i in $(seq " +
                     std::to_string(kRunsToTheEnd) + "); do " + p + " DEMO 0 " + kLimit + " 0 " +
                     r + " >/dev/null; done; done";
  std::atomic<bool> running{true};
  std::thread runs([&] {
    RunShell(loop, (scratch_ / "loop").string());
    running = false;
  });
  size_t views = 0, consistent = 0, retried = 0;
  std::vector<std::string> mixed;
  while (running) {
    view::SystemView v;
    if (!Read(root, &v)) continue;
    ++views;
    retried += v.attempts > 1;
    if (!v.consistent) continue;
    ++consistent;
    for (const auto& [id, inpsn, length] : Pairs(v)) {
      if (committed.count({id, inpsn, length}) || mixed.size() >= 5) continue;
      mixed.push_back("node " + id + ": DW.INPSN " + std::to_string(inpsn) +
                      " with committed length " + std::to_string(length) + " (view read " +
                      std::to_string(v.attempts) + " times)");
    }
  }
  runs.join();
  for (const std::string& m : mixed) ADD_FAILURE() << "a view mixed two commits: " << m;
  // Enough views to have met commits under way, even on a loaded machine.
  EXPECT_GE(consistent, 20u) << views << " views, " << consistent << " consistent";
  // Not a condition (it depends on timing), but worth seeing when it fails.
  std::printf("%zu views, %zu consistent, %zu read more than once\n", views, consistent, retried);
}

}  // namespace
}  // namespace olbek::e2e
