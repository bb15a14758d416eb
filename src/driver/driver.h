// Run driver: the command line and start-up, loading and starting every
// node, the node lifecycle across runs, and the processing loop that feeds
// each node's pairs to the engine.
#pragma once

#include <array>
#include <cstdio>
#include <string_view>

#include "driver/context.h"

namespace olbek::driver {

/// The five command-line arguments, in order.
using Args = std::array<std::string_view, 5>;

/// Runs the program on its command line; returns the exit status.
int Main(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
/// Threads the loop runs the nodes on: `setting` (OLBEK_THREADS) when it is
/// a positive number, else the machine's cores. The loop takes at most one
/// per node.
int LoopThreads(const char* setting);
/// How the commit makes each group durable: `setting` (OLBEK_COMMIT_SYNC)
/// "files" for each file the group covers, anything else one syncfs.
platform::CommitGroup::Durability CommitDurability(const char* setting);

/// Start-up: switches, directory names, working-record defaults, the 24 slots.
void StartUp(Context& ctx, const Args& args);
/// Rejects arguments that cannot name files safely (logs ARG); false to stop.
bool CheckArguments(Context& ctx);

/// Builds node k (1-based) from its slot and the template MPW into its slot;
/// a result that stops the run leaves the slot as it was.
int BuildNode(Context& ctx, int k);
/// Locks the system, builds or reads back every node, restores and starts it,
/// commits the start's checkpoints and opens its data sets; returns the
/// start-up result.
int LoadNodes(Context& ctx);

/// Restores a node's DW and AW from its checkpoints.
int INIOPER(Context& ctx, const PW& pw, DW* dw, AW* aw);
/// Decides the node's state for this run, checks its data sets, writes its checkpoints.
int INISTART(Context& ctx, const PW& pw, DW* dw, AW* aw);
/// A staged file: its content under `temp`, to replace `target`.
struct StagedFile {
  std::string temp, target;
};
/// A node's checkpoints staged in one step, waiting for the group of the
/// pass they belong to, with the output length they cover and the print of
/// the input at the position they hold.
struct StagedCheckpoints {
  int pass = 0;
  StagedFile dw, aw;  // temp empty: not staged
  std::string id;     // the node, for the ledger
  const platform::OutputFile* out = nullptr;
  int64_t out_length = -1;
  InputPrint print;
  /// Removes the staged files (they will join no group).
  void Drop();
};

/// Pauses the node at its pair limit (or saves it at end of data): stages its
/// checkpoints into `staged` after flushing `out` (its output data set).
int CHKCPT(Run& run, int n, PW* pw, DW* dw, const AW& aw, bool reached_eod,
           platform::OutputFile* out, StagedCheckpoints* staged);
/// Flushes `out` and stages the node's DW and AW with its output length;
/// a write failure of `out` is reported (MN8) and nothing is staged.
int SaveCheckpoints(Run& run, PW* pw, DW* dw, const AW& aw, platform::OutputFile* out,
                    StagedCheckpoints* staged);
/// Puts staged checkpoints into the system's group of the moment.
void JoinGroup(Run& ctx, StagedCheckpoints* staged);
/// Why a node stops: a text and its subject, logged at level 8 under tag.
struct Cause {
  std::string_view text, subject, tag;
};
/// The "ERROR set for node: " notice that follows a Cause: its level, the
/// node's checkpoint name and the tag.
struct Notice {
  int level;
  std::string_view node, tag;
};
/// Puts a node out for the rest of the run: `*state` ERROR, the cause, the
/// notice; returns 8. The one way the driver stops a node.
int StopNode(Run& run, int* state, const Cause& cause, const Notice& notice);
/// Reports rows the output data set refused (MN8) and puts the node in ERROR.
int ReportWriteFailure(Run& run, const PW& pw, DW* dw);

/// The worker threads the loop starts: THREADS, but at most one per node that
/// will step and one per 4,096 pairs the run can hand to the engine at most.
int WorkerThreads(const Context& ctx);
/// Runs the passes over the node table; returns the exit status (PRC).
int ProcessLoop(Context& ctx, int startup_result);

}  // namespace olbek::driver
