// Checkpoint persistence: the system's lock, ledger (with each node's input
// print) and group commit, and the one-line DW and AW checkpoint files in
// which a node's data workspace and engine workspace survive from run to run.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/core.h"
#include "engine/workspace.h"

namespace olbek::checkpoint {

/// Reads the ledger at `path` into *ledger; one it cannot read or that is
/// not a ledger knows nothing (sequence 0, no entries). An entry without a
/// whole print gets none (position -1).
void ReadLedger(const std::string& path, Ledger* ledger);
/// The entry of node `id` in `ledger`, or nullptr.
const Ledger::Entry* FindLedgerEntry(const Ledger& ledger, std::string_view id);
/// True when `in` still holds below `position` what `kept` says; without a
/// print of this position, when `position` starts a line.
bool InputUnchanged(const InputPrint& kept, platform::InputFile& in, int64_t position);
/// The print of position 0, before line 1: nothing of the input lies below it.
InputPrint FirstLinePrint();
/// The print of `in` at `position`; false (no print) when it holds fewer bytes.
bool TakeInputPrint(platform::InputFile& in, int64_t position, InputPrint* print);
/// Writes the ledger under sequence number `seq`: each entry's pending
/// length and print where it has one, else its committed ones.
void WriteLedger(platform::OutputFile& out, const Ledger& ledger, uint64_t seq);
/// Takes the system's lock, completes or removes a commit an interrupted run
/// left, and reads the ledger; 12 (LCK, CP6) when the run must stop.
int OpenSystem(Run& ctx, const PW& pw);
/// Creates the staged file for `target`, marked as this system's.
bool BeginFile(Run& ctx, platform::AtomicFile& file, const std::string& target);
/// The ledger entry of node `id` (created, knowing nothing, when missing).
Ledger::Entry& LedgerEntry(Run& ctx, std::string_view id);
/// Commits the staged group with the ledger; false (logged as CP6) when it fails.
bool CommitStaged(Run& ctx);

/// Longest checkpoint line read; a longer one is damage.
constexpr size_t kMaxCheckpointLine = 1 << 20;

/// Reads the first line of file and hands its key/value pairs to set; returns
/// the last pair's result (0 when none), or 8 logged under tag when file
/// cannot be opened (under damage_tag when its line is too long).
int RestorePairs(Run& ctx, const std::string& file, std::string_view tag,
                 std::string_view damage_tag,
                 const std::function<int(std::string_view, std::string_view)>& set);
/// Logs a pair whose key (or value) the record refuses, under tag; returns 8.
int RefuseKey(Run& ctx, std::string_view key, std::string_view file, std::string_view tag);

/// Writes dw's checkpoint line to out, first setting dw->FCLOSE to the run's FCLOSE.
void WCPTND(const Run& ctx, platform::OutputFile& out, DW* dw);
/// Restores dw from the file pw.CPTLIB + pw.NDDW.
int RESTODW(Run& ctx, const PW& pw, DW* dw);
/// Applies one key/value pair of a DW checkpoint to dw; file names it in messages.
int SETDWSTR(Run& ctx, DW* dw, std::string_view key, std::string_view value, std::string_view file);

/// Writes aw's checkpoint line (72 pairs in file order) to out.
void WCPTAPI(platform::OutputFile& out, const AW& aw);
/// Restores aw from the file pw.CPTLIB + pw.NDAW.
int RESTOAW(Run& ctx, const PW& pw, AW* aw);
/// Applies one key/value pair of an AW checkpoint to aw; file names it in messages.
int SETAWSTR(Run& ctx, AW* aw, std::string_view key, std::string_view value, std::string_view file);

}  // namespace olbek::checkpoint
