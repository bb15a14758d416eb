// The run context of the driver: the run state every subsystem shares (Run),
// the command-line texts, the node table with each node's records and open
// data sets, and the records of the node in hand. One Context lives for the
// whole run and is passed by reference to every routine that needs it.
#pragma once

#include <array>
#include <string>

#include "core/core.h"
#include "engine/workspace.h"
#include "platform/platform.h"

namespace olbek {

/// The bytes of a cache line: nodes worked on by different threads never
/// share one.
constexpr size_t kCacheLine = 64;

/// One node's records, open data sets and counters in one record, written
/// only by the thread that runs the node's lane, and aligned to a cache line
/// so that no two nodes' entries share one.
struct alignas(kCacheLine) Node {
  PW pw;
  DW dw;
  AW aw;
  IOB iob;                    // the node's last engine block
  platform::InputFile FIID;   // open input data set
  platform::OutputFile FOID;  // open output data set
  bool headerDue = false;     // true while the header line is due
  int pairs = 0;              // pairs handed to the engine this run
  bool continued = false;     // continued from a pause in this run
};

/// The node slots (slot i is SDEF position i+1).
using NodeTable = std::array<Node, MAXNDS>;

/// Everything one run of the driver holds.
struct Context : Run {
  Context() { system = &system_files; }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  SystemFiles system_files;  // the system's lock, ledger and commit group

  // Command-line texts.
  std::string CSDEFNAM = "DEMO1";  // argument 1, the SDEF name
  std::string CLOG;                // argument 2, first 5 characters
  std::string CMODE;               // argument 3, first 19 characters
  std::string CBUILD;              // argument 4, first 5 characters
  std::string root;                // argument 5, the root directory

  // Nodes.
  NodeTable nodes;
  PW MPW;  // template every node's PW is derived from while loading

  // Working records: the node in hand.
  PW pw;
  DW dw;
  AW aw;
  KS ks;

  // The driver's return codes: set by the driver from what routines return.
  int RC = 0;  // return code of the latest routine
  int RS = 0;  // reason code accompanying RC, where one exists
};

}  // namespace olbek
