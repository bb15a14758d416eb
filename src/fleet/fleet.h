// Fleets: a table of many units split into systems of at most 24 nodes under
// one root (or several, one per group of systems), and those systems run on
// this machine, by GNU parallel over ssh or as one Slurm array job, one
// UD_OLBEK process per SDEF, with one summary line per system and the
// fleet's highest status.
#pragma once

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/snapshot.h"

namespace olbek::fleet {

/// One line of a fleet table `unit_id,input_file[,ndef_template]`; the paths
/// are made absolute against the table's directory.
struct Unit {
  std::string where;  // "TABLE:LINE", for messages
  std::string id;
  std::string input;
  std::string ndef_template;  // empty: the --ndef template, or none
};

/// Reads a fleet table (optional `unit_id,...` header line, blank lines and
/// `#` comments skipped); each problem goes to `errors` as "FILE:LINE: ...".
bool ReadTable(const std::string& path, std::vector<Unit>* units, std::vector<std::string>* errors);

/// How a fleet is split into a root.
struct SplitOptions {
  std::string ndef_template;  // settings for every unit without its own
  std::string prefix = "P";   // SDEFs are <prefix>001, <prefix>002, ...
  bool copy = false;          // copy the inputs instead of linking them
  bool force = false;         // replace existing definitions and inputs
  size_t roots = 1;           // roots the systems are shared out among, in order
};

/// What a split wrote.
struct SplitResult {
  std::vector<std::string> roots;  // written, in order
  std::vector<std::string> sdefs;
  size_t linked = 0, copied = 0, in_place = 0;
  size_t replaced = 0;               // existing entries replaced (with force)
  std::vector<std::string> rebuild;  // systems holding one: to be built again
};

/// The name of the n-th SDEF (1-based) of a split.
std::string SdefName(std::string_view prefix, size_t n);

/// The n-th (1-based) of the `roots` roots a split writes under `root`:
/// `root` itself for one, else root/G01, root/G02, ... Each is a root of its
/// own, so that its systems share their directories only with each other.
std::string GroupRoot(const std::string& root, size_t n, size_t roots);

/// Checks every unit (names the program accepts, ids unique, inputs and
/// templates readable, nothing overwritten without `force`), then writes the
/// inputs, one NDEF per unit and the SDEFs, the systems shared out in order
/// among `options.roots` roots (GroupRoot); writes nothing when a check fails.
bool Split(const std::string& root, const std::vector<Unit>& units, const SplitOptions& options,
           SplitResult* result, std::vector<std::string>* errors);

/// The SDEF names of a root (the .txt files of its SDEF directory), sorted.
bool ListSdefs(const std::string& root, std::vector<std::string>* sdefs, std::string* err);

/// How a fleet is run.
struct RunOptions {
  std::vector<std::string> roots;  // as given; UD_OLBEK gets them absolute
  std::string jobs;                // systems at once, as GNU parallel's -j; empty: one per core
  std::string sshlogin;            // GNU parallel's --sshlogin; empty: this machine only
  int mode = 10001;                // pairs per node and run (UD_OLBEK's MODE)
  bool build = false;              // rebuild every node from the definitions
  bool bar = false;                // systems done (GNU parallel's bar over ssh) on standard error
  std::string program;             // UD_OLBEK to run
  std::string parallel = "parallel";
  bool slurm = false;     // one Slurm array job instead of GNU parallel
  std::string partition;  // the array's Slurm partition; empty: the default
  int max_parallel = 0;   // array tasks at once (%M); 0: as Slurm sees fit
  std::string sbatch = "sbatch";
};

/// The systems run at once for `jobs` as GNU parallel's -j reads it (N, N%
/// of the cores, +N or -N beside them; empty one per core), at least 1; 0
/// for "0", as many as there are. False when `jobs` has none of these forms.
bool JobsAtOnce(const std::string& jobs, int cores, int* at_once);

/// The loop threads each system gets when the user has not set OLBEK_THREADS:
/// the cores shared out among the systems run at once (`jobs` as in
/// JobsAtOnce; 0 one per core), at least 1.
int ThreadsPerSystem(const std::string& jobs, int cores);

/// The path of the joblog the last fleet run left in the root's log directory.
std::string JoblogPath(const std::string& root);
/// The joblog a fleet run started at `start` by process `pid` writes and keeps:
/// "FLEET_JOBLOG_<YYYYmmddTHHMMSS>_<pid>.txt" in the root's log directory.
std::string RunJoblogPath(const std::string& root, std::time_t start, long pid);

/// The command line of GNU parallel that runs UD_OLBEK once per SDEF of the
/// first root, writing its joblog to `joblog`; each console line tagged with
/// its SDEF.
std::vector<std::string> ParallelCommand(const RunOptions& options,
                                         const std::vector<std::string>& sdefs,
                                         const std::string& joblog);

/// One system's job as GNU parallel or Slurm recorded it.
struct Job {
  bool ran = false;
  int exit = 0;
  int signal = 0;
  double seconds = 0;
  std::string failed;  // why a job that ran has no exit status; empty when it has one
};
/// One job's line of a GNU parallel joblog.
struct JoblogLine {
  long seq = 0;
  double start = 0;    // seconds since the epoch
  double runtime = 0;  // seconds
  int exit = 0;
  int signal = 0;
  std::string command;
};
/// The job lines of the joblog `path` (its heading left out); false when
/// it cannot be opened.
bool ReadJoblogLines(const std::string& path, std::vector<JoblogLine>* lines);
/// One line of a joblog as GNU parallel writes it (host ":", this machine).
std::string FormatJoblogLine(const JoblogLine& line, size_t received);
/// Reads a joblog; its sequence numbers index `sdefs`.
bool ReadJoblog(const std::string& path, const std::vector<std::string>& sdefs,
                std::map<std::string, Job>* jobs, std::string* err);

/// The most severe console message of each system: level and line.
struct Worst {
  int level = -1;
  std::string line;
};
/// Keeps the first message of the highest level of a tagged console line
/// ("SDEF<TAB> S12LCK: ...").
void NoteConsoleLine(std::string_view tagged, std::map<std::string, Worst>* worst);

/// The batch script of a fleet's Slurm array: task i runs UD_OLBEK on
/// `sdefs[i-1]`, then prints its exit status on a line of its own.
std::string SlurmScript(const RunOptions& options, const std::vector<std::string>& sdefs);
/// The sbatch command line that submits `script` as one array job of
/// `systems` tasks and waits for it; task i writes to `output` with %a as i.
std::vector<std::string> SbatchCommand(const RunOptions& options, size_t systems,
                                       const std::string& script, const std::string& output);
/// Reads the output of system `sdef`'s array task: its console lines into
/// `worst`, its exit status into `job`; false when the task left no output.
bool ReadTaskOutput(const std::string& path, const std::string& sdef, Job* job,
                    std::map<std::string, Worst>* worst);

/// A system's outputs as its checkpoints name them.
struct SystemState {
  bool located = false;
  size_t nodes = 0;
  long long rows = 0;
  bool has_urgent = false;  // a node with at least one row
  std::string urgent_id;    // lowest last RUL, then lowest SOH
  double urgent_rul = 0, urgent_soh = 0;
};
/// Counts the rows of an output data set (complete lines, the header line
/// not counted) and parses its last complete row; false when it cannot be read.
bool CountRows(const std::string& path, long long* rows, snapshot::Row* last, bool* has_last);
/// Reads the state of system `sdef` under `root` (absolute, as UD_OLBEK got it).
SystemState ReadSystemState(const std::string& root, const std::string& sdef);

/// The UD_OLBEK beside the running olbek when there is one, else "UD_OLBEK" (from PATH).
std::string DefaultProgram();

/// One line of the fleet's summary.
struct SystemLine {
  std::string root;  // absolute, as UD_OLBEK gets it
  std::string sdef;
  int status = 0;
  std::string note;  // the most severe message, or why the job did not run
  SystemState before, after;
};
/// The summary's first line: when the fleet run started (local time with its
/// offset), under which root, and the joblog it kept (`kind` says what it is).
std::string FormatHeading(std::time_t start, const std::string& root, const std::string& joblog,
                          std::string_view kind = "GNU parallel's joblog");
/// The summary: a heading, one line per system and the fleet's line.
std::string FormatSummary(const std::vector<SystemLine>& lines);
/// The fleet's status: the highest of its systems.
int FleetStatus(const std::vector<SystemLine>& lines);

/// Runs the fleet and prints its summary to `out`; returns the fleet's
/// status, or 12 when the fleet cannot be run (the reason in `err`).
int RunFleet(const RunOptions& options, std::FILE* out, std::string* err);

}  // namespace olbek::fleet
