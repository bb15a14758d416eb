// The core of every subsystem: the node records PW, DW and KS, the states
// and return codes, the fixed parts of directory and file names, the run
// state the subsystems share (Run), and MESSAGE with its texts. Everything
// above the platform layer builds on this header; it includes nothing above it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace olbek {

/// Characters of a definition or input line that take part; the rest of a
/// longer line is passed over.
constexpr size_t kLineChars = 519;

/// Node table entries; the last one is never used, so a system has <= 24 nodes.
constexpr int MAXNDS = 25;
constexpr int kUsableSlots = MAXNDS - 1;

// Node states (DW STATUS, PW PSTATE).
constexpr int NEW = 0;
constexpr int ACTIVE = 1;
constexpr int EOD = 2;
constexpr int PAUSED = 3;
constexpr int ERROR = 4;

// Return codes of the routines.
constexpr int kOk = 0;
constexpr int kWarning = 4;
constexpr int kError = 8;    // this node or item fails, the run goes on
constexpr int kSevere = 12;  // the definitions are unusable
constexpr int kNoName = 13;  // no SDEF name left

/// True for a code that stops the run (severe, or no SDEF name).
constexpr bool StopsRun(int rc) { return rc > 11; }
/// True for a code at which the node or item in hand fails (8 and above).
constexpr bool Fails(int rc) { return rc > 7; }
/// True for an engine code above a warning: the call failed or was refused.
constexpr bool AboveWarning(int rc) { return rc > 4; }

// Fixed parts of the directory names after the root directory.
constexpr std::string_view kSdefDir = "/OLBEK/DEFS/SDEF/";
constexpr std::string_view kNdefDir = "/OLBEK/DEFS/NDEF/";
constexpr std::string_view kInputDir = "/OLBEK/DATA/DINP/";
constexpr std::string_view kOutputDir = "/OLBEK/DATA/DOUT/";
constexpr std::string_view kCheckpointDir = "/OLBEK/DATA/CPT/";
constexpr std::string_view kLogDir = "/OLBEK/DATA/LOG/";
constexpr std::string_view kLogPrefix = "/OLBEK/DATA/LOG/UD_OLBEK_LOG_";
/// The directories a run needs below its root, definitions first.
inline constexpr std::string_view kLayoutDirs[] = {kSdefDir,   kNdefDir,       kInputDir,
                                                   kOutputDir, kCheckpointDir, kLogDir};
constexpr std::string_view kPwPrefix = "/OLBEK/DATA/CPT/ND_";

// Name parts.
constexpr std::string_view SXPW = "_PW_";
constexpr std::string_view SXDW = "_DW_";
constexpr std::string_view SXAW = "_AW_";
constexpr std::string_view CPTTYPE = ".cpt";
// The files a system keeps beside its checkpoints: the lock a run holds, the
// ledger of each node's committed output length, and the record of a group
// of checkpoints being committed.
constexpr std::string_view kLockType = ".lock";
constexpr std::string_view kLedgerType = ".ledger";
constexpr std::string_view kCommitType = ".commit";
constexpr std::string_view LOGTYPE = ".txt";
constexpr std::string_view kDefaultSdefName = "DEMO1";

// ---- File names: every name the program gives a file is made here.

/// `name` as a text data set: SDEFs, NDEFs and run logs ("<name>.txt").
std::string TextFileName(std::string_view name);
/// A file of system `sdef` beside its node checkpoints: "<sdef><type>"
/// (CPTTYPE for the SDEF checkpoint, kLockType, kLedgerType, kCommitType).
std::string SystemFileName(std::string_view sdef, std::string_view type);
/// Node `id`'s checkpoint of `kind` (SXPW, SXDW, SXAW): "ND_<id><kind><sdef>.cpt".
std::string NodeCheckpointName(std::string_view id, std::string_view kind, std::string_view sdef);
/// Node `id`'s output data set: "ND_<id>_DW_<sdef>_<infile>_OUT<outtype>".
std::string OutputDataSetName(std::string_view id, std::string_view sdef, std::string_view infile,
                              std::string_view outtype);

/// Node parameter workspace: where everything of one node lives, and its state.
struct PW {
  std::string SDEFNAM = "DEMO1";  // SDEF name, without directory and extension
  std::string SDEFLIB;            // SDEF directory
  std::string CPTLIB;             // checkpoint directory
  std::string SDEFDS;             // path of the SDEF data set
  int SNN = 0;                    // number of nodes of the SDEF
  std::string SDEFCPT;            // path of the SDEF checkpoint
  std::string MLOGDS;             // path of the run log
  int PSTATE = NEW;               // node state
  std::string INNDDS;             // path of the node's NDEF data set
  std::string NDNUMID = "0";      // node number id, at most 7 characters
  std::string NDPW = "ND_";       // file name of the PW checkpoint
  std::string NDDW = "ND_";       // file name of the DW checkpoint
  std::string NDAW = "ND_";       // file name of the AW checkpoint
  std::string NDPWDS;             // full path of the PW checkpoint
  int ENDDEF = -9;                // end marker
};

/// Node data workspace: input, position, output, checkpoints, state, flag.
struct DW {
  std::string SDEFNAM = "DEMO1";    // system definition the node belongs to
  int STATUS = NEW;                 // node state
  std::string INDS;                 // path of the input data set
  int64_t INPSN = 0;                // byte offset of the next input line
  std::string OUTDS;                // path of the output data set
  std::string NDDWDS;               // path of the DW checkpoint
  std::string NDAWDS;               // path of the AW checkpoint
  int EOFLOG = 0;                   // travels with the record; always 0
  int FCLOSE = 0;                   // pause count in force when last written
  std::string INFILE = "UNIT01_1";  // input data set name in the input directory
  std::string INTYPE = ".txt";      // input file-type suffix, at most 7
  std::string OUTTYPE = ".csv";     // output file-type suffix, at most 7
  int FLG = 0;                      // health flag of the latest pair
  int ENDDW = -9;                   // end marker
};

/// Key-string record: a definition or input line and the keyword and value
/// the tokenizer found in it.
struct KS {
  std::string KSLINE;  // the line as read (normally ending with its LF)
  std::string KSKEY;   // keyword, at most 127 characters
  std::string KSVAL;   // value, at most 127 characters
};

/// What a node's input held when a position was committed: the position, a
/// hash of the input's first bytes and one of its last bytes before the
/// position (each of up to kPrintBytes, never past the position).
struct InputPrint {
  int64_t position = -1;  // -1: none kept (a ledger of an earlier version)
  uint64_t head = 0;
  uint64_t tail = 0;
};
/// Bytes at each end of the input that an InputPrint covers.
constexpr size_t kPrintBytes = 4096;

/// Each node's output length as of the last commit, by node id, with the
/// print of its input at its committed position. `committed` is -1 for a
/// node the ledger does not know (written by an earlier version, or never
/// committed); `pending` is the length the group being staged will commit,
/// -1 when it holds nothing for the node, with the print it will commit.
struct Ledger {
  struct Entry {
    std::string id;
    int64_t committed = -1;
    int64_t pending = -1;
    InputPrint committed_print = {};
    InputPrint pending_print = {};
  };
  uint64_t seq = 0;  // sequence number of the last committed group
  std::vector<Entry> entries;
};

/// The system's files that belong to no node: its lock, its ledger, and the
/// group of checkpoint files being written together.
struct SystemFiles {
  platform::FileLock lock;
  platform::CommitGroup group;
  Ledger ledger;
  std::string tag;  // marks the system's staged files (IsStagedName)
  std::string ledger_path;
  bool broken = false;  // a group failed after its record: no later group commits
};

/// A message kept for later writing: the pass it was logged in, its level,
/// and its line without the severity tag and line end.
struct Logged {
  int pass;
  int level;
  std::string body;
};

/// What the subsystems of one run share: its switches, its directories, the
/// node count, the system's own files, and the message state. The driver's
/// run context extends it with the node table and the records in hand.
struct Run {
  // Switches.
  int LOG = 0;      // value of CLOG
  int LOGSW = 0;    // effective log switch: 0 console, 1 run log, 2 both
  int MODE = 0;     // pairs per node and run before a pause; 0 no limit
  int FCLOSE = 0;   // copy of MODE written into every DW checkpoint
  int BUILD = 0;    // value of CBUILD
  int BUILDSW = 0;  // 1 in build mode

  // Directory and prefix names, each the root directory and a fixed part.
  std::string SDEFLIB, INNDLIB, DINPLIB, DOUTLIB, CPTLIB, MLOGDS, NDPWDS;

  int SNN = 0;      // number of nodes of the run
  int CNN = 0;      // 1-based node being read back
  int THREADS = 1;  // threads the loop runs the nodes on (OLBEK_THREADS)

  /// The system's own files, held by the driver's context; a copy of this
  /// Run (a lane of the loop) shares them but uses them only while the
  /// lanes wait.
  SystemFiles* system = nullptr;

  // Messages and the run log.
  int PRC = 0;          // highest message level so far: the exit status
  std::string CMLOGDS;  // run log path; empty until the SDEF name is known
  std::FILE* console = stdout;
  std::string MSGO;  // the composed message line (reused)
  /// When set, MESSAGE keeps each message here, marked with `pass`, instead
  /// of writing it: the loop's lanes log this way, and the loop writes their
  /// messages in the order of the passes.
  std::vector<Logged>* journal = nullptr;
  int pass = 0;
};

/// Sets the run's directory and prefix names, each `root` and a fixed part.
void PlaceDirectories(Run& ctx, std::string_view root);

// Message texts.
constexpr std::string_view MSGACTV = "Activated node: ";
constexpr std::string_view MSGUO = "Unable to open: ";
constexpr std::string_view MSGERR = "ERROR set for node: ";
constexpr std::string_view MSGEOF = "Input end-of-file for: ";
constexpr std::string_view MSGNOD = "No input data processed";
constexpr std::string_view MSGOBERR = "OLBEK error (RC,RS): (";
constexpr std::string_view MSGEND = "UD_OLBEK program is ended";
constexpr std::string_view MSGNOTS = "Node is not started: ";
constexpr std::string_view MSGSTND = "Started node: ";
constexpr std::string_view MSGPNODE = "Pausing node: ";
constexpr std::string_view MSGUUO = "Unexpected open error: ";
constexpr std::string_view MSGFERR = "Error processing: ";
constexpr std::string_view MSGDATANV = "Input data is not valid: ";
constexpr std::string_view MSGDSDEF = "DEMO1, the default, is used for SDEF filename";
constexpr std::string_view MSGREP = "Replacing SDEF: ";
constexpr std::string_view MSGNODEF = "No node definition in: ";
constexpr std::string_view MSGINVK = "Invalid/missing keyword: ";
constexpr std::string_view MSGINVKIN = " in ";
constexpr std::string_view MSGINVKDEF = " for DW or AW definition";
constexpr std::string_view MSGINVKNUM = "Invalid keyword number: ";
constexpr std::string_view MSGEXPTED = "Expected ";
constexpr std::string_view MSGENTRY = " node entries in: ";
constexpr std::string_view MSGSDEFD = "SDEF in CPT is damaged: ";
constexpr std::string_view MSGTMND = "Too many node definitions in: ";
constexpr std::string_view MSGINVARG = "Invalid argument: ";
constexpr std::string_view MSGLOCK = "System is in use by another run: ";
constexpr std::string_view MSGNOLOCK = "System lock cannot be taken: ";
constexpr std::string_view MSGUW = "Unable to write: ";
constexpr std::string_view MSGINCHG = "Input data set changed below its checkpoint position: ";
constexpr std::string_view MSGNOLE = "Last input line has no line end, left for a later run: ";
constexpr std::string_view MSGOUTROOT = "Checkpoint names a file outside this root: ";
constexpr std::string_view MSGNOCMT = "Checkpoints could not be committed: ";

/// The severity tag of a message level: " I00", " W04", " E08" or " S12".
std::string_view SeverityTag(int level);

/// The run log's time stamp "Y-M-D h:m:s: " (no leading zeros) of `t`.
std::string FormatTimeStamp(const std::tm& t);

/// Logs one message: raises PRC to `level`, composes the line (severity tag,
/// tag, text, subject) and writes it to the run log, the console or both as
/// LOGSW says. An empty subject or tag stands for none.
void MESSAGE(Run& ctx, int level, std::string_view text, std::string_view subject,
             std::string_view tag);
/// Writes a kept message (see Run::journal) as MESSAGE would have.
void WriteLogged(Run& ctx, const Logged& message);

/// The one way an item fails: marks `*state` ERROR (when given), logs text
/// and subject at `level` under `tag`; returns `level`.
int FailItem(Run& ctx, int* state, int level, std::string_view text, std::string_view subject,
             std::string_view tag);

}  // namespace olbek
