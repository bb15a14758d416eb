// Node lifecycle across runs: restore a node's DW and AW from its
// checkpoints, decide its state for this run (fresh start, paused
// continuation, or out in error), and pause and checkpoint it in the loop.
// Every checkpoint written here joins the system's group of the moment,
// which takes effect as a whole (see checkpoint::CommitStaged).
#include <cstdio>

#include "checkpoint/checkpoint.h"
#include "driver/driver.h"
#include "view/view.h"

namespace olbek::driver {

namespace {

// A node's two checkpoint files on their way into the group.
struct PairFiles {
  platform::AtomicFile dw;
  platform::AtomicFile aw;
};

// Writes the node's records into those of its files that are open and
// writes them out; a file that cannot be written out is removed.
void WritePair(const Context& ctx, DW* dw, const AW& aw, PairFiles& f) {
  if (f.dw.IsOpen()) {
    checkpoint::WCPTND(ctx, f.dw.out(), dw);
    if (!f.dw.Stage()) f.dw.Abandon();
  }
  if (f.aw.IsOpen()) {
    checkpoint::WCPTAPI(f.aw.out(), aw);
    if (!f.aw.Stage()) f.aw.Abandon();
  }
}

void AddPair(Context& ctx, PairFiles& f) {
  if (f.dw.IsOpen()) ctx.system->group.Add(f.dw);
  if (f.aw.IsOpen()) ctx.system->group.Add(f.aw);
}

// The node's state for this run before its data sets are checked; returns
// true for a fresh start. A node in ERROR is reported (at level 4, so that
// the exit status shows a node out of service) and left alone.
bool DecideState(Context& ctx, DW* dw, const PW& pw) {
  bool fresh = dw->STATUS == NEW || ctx.BUILDSW == 1 || (ctx.MODE == 0 && dw->STATUS == EOD);
  if (fresh) return true;
  switch (dw->STATUS) {
    case ERROR:
      MESSAGE(ctx, kWarning, MSGNOTS, pw.NDPW, "ST0: ");
      break;
    case EOD:
      // Continues after its last line in the first pass of the loop.
      dw->STATUS = PAUSED;
      break;
    case ACTIVE:
      // The run that started it did not finish: start again from line 1.
      dw->INPSN = 0;
      break;
    default:
      break;
  }
  return false;
}

// Checks an ACTIVE node's data sets, in order, opening its checkpoint files
// into `f` for the start's own write; on the first failure the node goes to
// ERROR and what the failure leaves is written. Returns kOk or kError.
int CheckDataSets(Context& ctx, DW* dw, AW* aw, const PW& pw, PairFiles& f) {
  if (!platform::CanOpenForReading(dw->INDS)) {
    dw->STATUS = ERROR;
    MESSAGE(ctx, kError, MSGUO, dw->INDS, "ST1: ");
    MESSAGE(ctx, 0, MSGNOTS, pw.NDPW, "ST2: ");
    return kError;
  }
  if (!checkpoint::BeginFile(ctx, f.dw, dw->NDDWDS)) {
    dw->STATUS = ERROR;
    MESSAGE(ctx, kError, MSGUO, dw->NDDWDS, "ST3: ");
    return kError;
  }
  // One file cannot hold both checkpoints: the DW keeps it.
  if (dw->NDAWDS == dw->NDDWDS || !checkpoint::BeginFile(ctx, f.aw, dw->NDAWDS)) {
    // The DW checkpoint already opened is written in state ERROR, not left empty.
    dw->STATUS = ERROR;
    WritePair(ctx, dw, *aw, f);
    AddPair(ctx, f);
    MESSAGE(ctx, kError, MSGUO, dw->NDAWDS, "ST4: ");
    return kError;
  }
  // Opened without emptying it: a fresh start empties the output data set
  // only when the group of this start takes effect.
  platform::OutputFile out;
  if (!out.OpenAppend(dw->OUTDS)) {
    dw->STATUS = ERROR;
    aw->PLSTAT = 0;
    WritePair(ctx, dw, *aw, f);
    AddPair(ctx, f);
    MESSAGE(ctx, kError, MSGUO, dw->OUTDS, "ST5: ");
    return kError;
  }
  return kOk;
}

}  // namespace

int INIOPER(Context& ctx, const PW& pw, DW* dw, AW* aw) {
  return ctx.RC = view::RestoreNode(ctx, pw, dw, aw);
}

int INISTART(Context& ctx, const PW& pw, DW* dw, AW* aw) {
  ctx.RC = kOk;
  bool fresh = DecideState(ctx, dw, pw);
  if (fresh) {
    dw->STATUS = ACTIVE;
    dw->INPSN = 0;
    dw->FLG = 0;
    aw->PLSTAT = 0;
  }
  if (dw->STATUS != ACTIVE) return ctx.RC;
  PairFiles f;
  if (CheckDataSets(ctx, dw, aw, pw, f) != kOk) return ctx.RC = kError;
  if (fresh) MESSAGE(ctx, 0, MSGSTND, pw.NDDW, "ST6: ");
  // A node that starts from its first line starts with a new engine set-up
  // and an empty output data set, both as of the group's commit.
  aw->PLSTAT = 0;
  WritePair(ctx, dw, *aw, f);
  if (!f.dw.IsOpen() || !f.aw.IsOpen()) {
    // Written out only in part: neither replaces its checkpoint.
    dw->STATUS = ERROR;
    MESSAGE(ctx, kError, MSGUO, f.dw.IsOpen() ? dw->NDAWDS : dw->NDDWDS, "ST3: ");
    return ctx.RC = kError;
  }
  AddPair(ctx, f);
  ctx.system->group.Cut(dw->OUTDS, 0);
  Ledger::Entry& entry = checkpoint::LedgerEntry(ctx, pw.NDNUMID);
  entry.pending = 0;
  // Line 1 comes next: nothing of the input lies below the position.
  entry.pending_print = checkpoint::FirstLinePrint();
  return ctx.RC;
}

namespace {

int ReportDwFailure(Run& run, PW* pw, const DW& dw) {
  return StopNode(run, &pw->PSTATE, {MSGUUO, dw.NDDWDS, "CP2: "}, {kError, pw->NDPW, "CP3: "});
}

int ReportAwFailure(Run& run, PW* pw, const DW& dw) {
  return StopNode(run, &pw->PSTATE, {MSGUUO, dw.NDAWDS, "CP4: "}, {kError, pw->NDPW, "CP5: "});
}

// Writes a checkpoint line into a new staged file for `target` and gives
// the file up to `staged`; false (nothing staged) when it cannot be made.
template <typename Write>
bool StageFile(Run& run, const std::string& target, Write write, StagedFile* staged) {
  platform::AtomicFile file;
  if (!checkpoint::BeginFile(run, file, target)) return false;
  write(file.out());
  return file.Release(&staged->temp, &staged->target);
}

}  // namespace

int StopNode(Run& run, int* state, const Cause& cause, const Notice& notice) {
  FailItem(run, state, kError, cause.text, cause.subject, cause.tag);
  MESSAGE(run, notice.level, MSGERR, notice.node, notice.tag);
  return kError;
}

int ReportWriteFailure(Run& run, const PW& pw, DW* dw) {
  return StopNode(run, &dw->STATUS, {MSGUW, dw->OUTDS, "MN8: "}, {kWarning, pw.NDDW, "MN8: "});
}

int SaveCheckpoints(Run& run, PW* pw, DW* dw, const AW& aw, platform::OutputFile* out,
                    StagedCheckpoints* staged) {
  // Every row the checkpoint covers must be in the output file first; a
  // node whose rows did not all reach it keeps its last commit.
  if (out != nullptr && out->IsOpen() && (!out->Flush() || out->failed())) {
    return ReportWriteFailure(run, *pw, dw);
  }
  *staged = StagedCheckpoints{};
  staged->pass = run.pass;
  bool dw_ok = StageFile(
      run, dw->NDDWDS, [&](platform::OutputFile& f) { checkpoint::WCPTND(run, f, dw); },
      &staged->dw);
  // One file cannot hold both checkpoints: the DW keeps it.
  bool aw_ok = dw->NDAWDS != dw->NDDWDS &&
               StageFile(
                   run, dw->NDAWDS, [&](platform::OutputFile& f) { checkpoint::WCPTAPI(f, aw); },
                   &staged->aw);
  int rc = kOk;
  if (!dw_ok) rc = ReportDwFailure(run, pw, *dw);
  if (!aw_ok) rc = ReportAwFailure(run, pw, *dw);
  // A pair from one moment or nothing: a DW without its AW would pair the
  // next run's position with an older engine state.
  if (dw_ok && aw_ok) {
    if (out != nullptr && out->IsOpen()) {
      staged->out = out;
      staged->out_length = out->size();
    }
  } else if (!(dw_ok && dw->NDAWDS == dw->NDDWDS)) {
    staged->Drop();
  }
  staged->id = pw->NDNUMID;
  return rc;
}

void JoinGroup(Run& ctx, StagedCheckpoints* staged) {
  SystemFiles& sys = *ctx.system;
  for (StagedFile* f : {&staged->dw, &staged->aw}) {
    if (!f->temp.empty()) sys.group.Add(std::move(f->temp), std::move(f->target));
    f->temp.clear();
  }
  if (staged->out != nullptr) {
    sys.group.Cover(*staged->out);
    Ledger::Entry& entry = checkpoint::LedgerEntry(ctx, staged->id);
    entry.pending = staged->out_length;
    entry.pending_print = staged->print;
  }
  staged->out = nullptr;
}

void StagedCheckpoints::Drop() {
  for (StagedFile* f : {&dw, &aw}) {
    if (!f->temp.empty()) std::remove(f->temp.c_str());
    f->temp.clear();
  }
  out = nullptr;
}

int CHKCPT(Run& run, int n, PW* pw, DW* dw, const AW& aw, bool reached_eod,
           platform::OutputFile* out, StagedCheckpoints* staged) {
  if (dw->STATUS == PAUSED) return kOk;
  if (dw->FCLOSE > 0 && n >= dw->FCLOSE) {
    dw->STATUS = PAUSED;
    MESSAGE(run, 0, MSGPNODE, pw->NDDW, "CP1: ");
  }
  if (n < dw->FCLOSE && !reached_eod) return kOk;
  // Staged now and committed with the group of the pass; a file that cannot
  // be created or written is reported at once.
  return SaveCheckpoints(run, pw, dw, aw, out, staged);
}

}  // namespace olbek::driver
