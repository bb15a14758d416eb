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

/// Start-up: switches, directory names, working-record defaults, the 24 slots.
void StartUp(Context& ctx, const Args& args);
/// Rejects arguments that cannot name files safely (logs ARG); false to stop.
bool CheckArguments(Context& ctx);

/// Builds or reads back every node, restores and starts it and opens its data
/// sets; returns the start-up result.
int LoadNodes(Context& ctx);

/// Restores a node's DW and AW from its checkpoints.
int INIOPER(Context& ctx, const PW& pw, DW* dw, AW* aw);
/// Decides the node's state for this run, checks its data sets, writes its checkpoints.
int INISTART(Context& ctx, DW* dw, AW* aw, const PW& pw);
/// The checkpoints written in one pass of the loop. Each node's pair is
/// staged when the node pauses or finishes; at the end of the pass one
/// file-system sync covers them all and they replace their targets, each
/// node's DW and AW only after both are on disk.
struct CheckpointBatch {
  /// One node's DW and AW checkpoints on their way to replacing the old ones.
  struct Entry {
    PW* pw = nullptr;  // the node's slot records, named in failure messages
    DW* dw = nullptr;
    platform::AtomicFile dw_file;
    platform::AtomicFile aw_file;
  };
  std::array<Entry, MAXNDS> entries;
  int count = 0;
};

/// Pauses the node at its pair limit (or saves it at end of data) and stages its
/// checkpoints in batch, after flushing `out` (the node's output data set).
int CHKCPT(Context& ctx, int n, PW* pw, DW* dw, const AW& aw, bool reached_eod,
           platform::OutputFile* out, CheckpointBatch& batch);
/// Syncs and commits the checkpoints staged in batch, reporting those that fail.
void CommitCheckpoints(Context& ctx, CheckpointBatch& batch);

/// Runs the passes over the node table; returns the exit status (PRC).
int ProcessLoop(Context& ctx, int startup_result);

}  // namespace olbek::driver
