// Reading a system back from its checkpoints, for a restart of the program
// and for the tools. A tool reads without the system's lock, so a run may
// commit a group meanwhile: the ledger's sequence number, read before and
// after the nodes, and the commit record, present from the start of a
// commit to its end, tell whether every file read belongs to one commit.
#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

#include "checkpoint/checkpoint.h"
#include "defs/defs.h"
#include "view/view.h"

namespace olbek::view {

namespace {

// A node count read from a checkpoint can never index past the usable slots.
int BoundNodeCount(int snn) { return std::clamp(snn, 0, kUsableSlots); }

// Pause before reading again: a group's commit takes a few file syncs.
constexpr std::chrono::milliseconds kRetryPause{20};

bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// Reads every node of the system once, as the program would on a restart.
void ReadNodes(Run& run, const PW& mpw, SystemView* view) {
  std::array<PW, MAXNDS> pws;
  std::array<int, MAXNDS> results{};
  PW pw = mpw;
  run.SNN = 0;
  ReadBackPws(run, mpw, &pw, pws, results);
  int count = std::max(run.SNN, run.CNN);
  view->nodes.assign(count, {});
  platform::InputFile sdef_cpt;
  bool entries = sdef_cpt.Open(mpw.SDEFCPT);
  for (int i = 0; i < count; ++i) {
    NodeView& n = view->nodes[i];
    n.pw = pws[i];
    n.rc = results[i];
    PW unused;
    StartingRecords(run, &unused, &n.dw);
    n.aw = API;
    std::string id;
    if (!entries || !defs::ReadSdefEntry(sdef_cpt, i + 1, &id, &n.ndef)) n.ndef = "?";
    if (Fails(n.rc)) continue;
    n.rc = RestoreNode(run, n.pw, &n.dw, &n.aw);
  }
}

void AttachLedger(SystemView* view) {
  for (NodeView& n : view->nodes) {
    n.committed = -1;
    for (const Ledger::Entry& e : view->ledger.entries) {
      if (e.id == n.pw.NDNUMID) n.committed = e.committed;
    }
  }
}

}  // namespace

void StartingRecords(const Run& ctx, PW* pw, DW* dw) {
  *pw = PW{};
  pw->SDEFLIB = ctx.SDEFLIB;
  pw->CPTLIB = ctx.CPTLIB;
  pw->SDEFDS = ctx.SDEFLIB;
  pw->SDEFCPT = ctx.CPTLIB;
  pw->MLOGDS = ctx.MLOGDS;
  pw->INNDDS = ctx.INNDLIB;
  pw->NDPWDS = ctx.NDPWDS;
  *dw = DW{};
  dw->INDS = ctx.DINPLIB;
  dw->OUTDS = ctx.DOUTLIB;
  dw->NDDWDS = ctx.NDPWDS;
  dw->NDAWDS = ctx.NDPWDS;
}

int ReadBackPws(Run& ctx, const PW& mpw, PW* pw, std::span<PW> slots, std::span<int> results) {
  defs::NNDEF nn;
  ctx.CNN = 1;
  for (;;) {
    int rc = defs::GETNNDEF(ctx, pw, &nn);
    if (!results.empty()) results[ctx.CNN - 1] = rc;
    if (StopsRun(rc)) return rc;
    slots[ctx.CNN - 1] = *pw;
    ctx.SNN = BoundNodeCount(pw->SNN);
    if (ctx.CNN >= ctx.SNN) return rc;
    *pw = mpw;
    ++ctx.CNN;
  }
}

int RestoreNode(Run& ctx, const PW& pw, DW* dw, AW* aw) {
  int rc = checkpoint::RESTODW(ctx, pw, dw);
  if (StopsRun(rc)) return rc;
  return checkpoint::RESTOAW(ctx, pw, aw);
}

bool ReadSystem(const std::string& root, const std::string& sdef, std::FILE* console,
                SystemView* view, std::string* err) {
  // Console messages only (LOGSW 0): a view never writes the run log.
  Run run;
  SystemFiles files;
  run.system = &files;
  run.console = console;
  PlaceDirectories(run, root);
  if (!platform::IsCleanText(root, ",") || !platform::IsCleanText(defs::CleanSdefName(sdef), ",")) {
    *err = "the SDEF name " + sdef + " cannot name a file";
    return false;
  }
  PW mpw;
  DW unused;
  StartingRecords(run, &mpw, &unused);
  mpw.SDEFNAM = sdef;
  if (defs::BUILDFN(run, &mpw) == kNoName) {
    *err = "no SDEF name left in " + sdef;
    return false;
  }
  if (!platform::CanOpenForReading(mpw.SDEFCPT)) {
    *err = "unknown SDEF " + mpw.SDEFNAM + ": no checkpoint " + mpw.SDEFCPT +
           " (has UD_OLBEK built this system under " + root + "?)";
    return false;
  }
  view->name = mpw.SDEFNAM;
  view->ledger_path = run.CPTLIB + SystemFileName(mpw.SDEFNAM, kLedgerType);
  const std::string record = run.CPTLIB + SystemFileName(mpw.SDEFNAM, kCommitType);
  view->consistent = false;
  for (view->attempts = 1;; ++view->attempts) {
    Ledger before;
    checkpoint::ReadLedger(view->ledger_path, &before);
    bool recording = Exists(record);
    ReadNodes(run, mpw, view);
    // The ledger is read after the nodes: a commit that took effect in
    // between has moved its sequence; one under way still has its record.
    checkpoint::ReadLedger(view->ledger_path, &view->ledger);
    recording = recording || Exists(record);
    view->consistent = !recording && before.seq == view->ledger.seq;
    if (view->consistent || view->attempts >= kReadAttempts) break;
    std::this_thread::sleep_for(kRetryPause * view->attempts);
  }
  AttachLedger(view);
  return true;
}

}  // namespace olbek::view
