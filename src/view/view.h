// One read-only view of a system: its SDEF checkpoint entries, each node's
// PW, DW and AW as its checkpoints hold them, and the ledger. The driver's
// read-back of a run-mode restart reads the nodes through the first two
// routines; the companion command's tools read whole systems through
// ReadSystem, without the lock, while a run may be committing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/core.h"
#include "engine/workspace.h"

namespace olbek::view {

/// The PW and DW every node starts from: directory names and prefixes that
/// its definitions or checkpoints complete.
void StartingRecords(const Run& ctx, PW* pw, DW* dw);
/// Reads back the PW of nodes 1, 2, ... from the SDEF checkpoint and each
/// node's PW checkpoint into slots, starting each from `mpw` in *pw; the node
/// count (ctx.SNN) comes from the nodes' own PWs, as on a restart. Returns
/// the last node's result (each node's in `results`, when given); ctx.CNN is
/// the node read last.
int ReadBackPws(Run& ctx, const PW& mpw, PW* pw, std::span<PW> slots, std::span<int> results = {});
/// Restores a node's DW and AW from its checkpoints.
int RestoreNode(Run& ctx, const PW& pw, DW* dw, AW* aw);

/// Reads of a system made before one is accepted as taken between two commits.
constexpr int kReadAttempts = 5;

/// One node as the system's checkpoints and ledger describe it.
struct NodeView {
  PW pw;
  DW dw;
  AW aw;
  std::string ndef;        // NDEF name of its SDEF entry, without extension
  int64_t committed = -1;  // output length of the last commit; -1 when unknown
  int rc = kOk;            // result of reading its checkpoints back
};

/// A system as of one commit (see consistent).
struct SystemView {
  std::string name;             // the SDEF name as the program cleans it
  std::string ledger_path;      // its ledger, whose time is that of its last commit
  Ledger ledger;                // as read after the nodes
  std::vector<NodeView> nodes;  // in SDEF order
  int attempts = 0;             // reads made
  bool consistent = false;      // no commit took effect or was under way during the last read
};

/// Reads system `sdef` under `root` through the program's own readers,
/// whose messages go to `console`. Reads again, up to kReadAttempts times,
/// while the ledger's sequence moved or a commit record was present; a view
/// left inconsistent says so. False, with err, when the system has no SDEF
/// checkpoint or its name cannot name a file.
bool ReadSystem(const std::string& root, const std::string& sdef, std::FILE* console,
                SystemView* view, std::string* err);

}  // namespace olbek::view
