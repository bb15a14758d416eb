// Fuzz target for the SDEF reader: the input is written as the SDEF data set
// of a scratch root and built. A refused SDEF leaves no checkpoint; an
// accepted one gives a checkpoint of "id,name" lines whose ids and names can
// be parts of file names, and a node count within the node table.
#include <cstddef>
#include <cstdint>
#include <set>

#include "checkpoint/checkpoint.h"
#include "defs/defs.h"
#include "fuzz/fuzz_util.h"

namespace {

using namespace olbek;
using olbek::fuzz::Check;
namespace fs = std::filesystem;

// Checks every line of an accepted SDEF checkpoint; returns the ids it names.
std::set<std::string> CheckCheckpoint(const std::string& path) {
  platform::InputFile in;
  Check(in.Open(path), "an accepted SDEF has its checkpoint");
  std::set<std::string> ids;
  std::string line;
  int64_t pos = 0;
  int64_t next;
  while (in.ReadLine(pos, line, next)) {
    pos = next;
    Check(line.size() >= 4 && line.back() == '\n', "each checkpoint line ends with its LF");
    line.pop_back();
    size_t comma = line.find(',');
    Check(comma != std::string::npos, "each checkpoint line holds a comma");
    std::string id = line.substr(0, comma);
    std::string name = line.substr(comma + 1);
    Check(defs::IsNamePart(id, 7), "a node id can be part of a file name");
    Check(defs::IsNamePart(name, std::string::npos), "an NDEF name can be part of a file name");
    Check(name.find('.') == std::string::npos, "an NDEF name has lost its extension");
    ids.insert(id);
  }
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& dir = fuzz::ScratchDir();
  static const std::string sdef_dir = dir + "SDEF/";
  static const std::string cpt_dir = dir + "CPT/";
  static bool made = fs::create_directories(sdef_dir) && fs::create_directories(cpt_dir);
  Check(made, "scratch layout");

  PW pw;
  pw.SDEFNAM = "FUZZ";
  pw.SDEFDS = sdef_dir + "FUZZ.txt";
  pw.SDEFCPT = cpt_dir + "FUZZ.cpt";
  std::error_code ec;
  fs::remove(pw.SDEFCPT, ec);
  fuzz::WriteBytes(pw.SDEFDS, std::string_view(reinterpret_cast<const char*>(data), size));

  Context& ctx = fuzz::QuietContext();
  ctx.CPTLIB = cpt_dir;
  Check(checkpoint::OpenSystem(ctx, pw) == 0, "the system's files open");
  ctx.SNN = -1;
  int rc = defs::BLDSDEF(ctx, &pw, &ctx.ks);
  // What the run leaves once its group takes effect; the lock and the
  // ledger are the system's own bookkeeping.
  checkpoint::CommitStaged(ctx);
  std::vector<std::string> left;
  for (const std::string& name : fuzz::ListDir(cpt_dir)) {
    if (name != "FUZZ.lock" && name != "FUZZ.ledger") left.push_back(name);
  }
  if (rc != 0) {
    Check(rc == 12, "a refused SDEF gives 12");
    Check(pw.PSTATE == ERROR, "a refused SDEF sets ERROR");
    Check(ctx.SNN == -1, "a refused SDEF sets no node count");
    Check(left.empty(), "a refused SDEF leaves no checkpoint and no temporary file");
    return 0;
  }
  Check(ctx.SNN >= 1 && ctx.SNN <= kUsableSlots, "the node count fits the node table");
  Check(left == std::vector<std::string>{"FUZZ.cpt"}, "only the checkpoint is written");
  std::set<std::string> ids = CheckCheckpoint(pw.SDEFCPT);
  Check(static_cast<int>(ids.size()) <= ctx.SNN, "checkpoint lines name counted nodes only");
  return 0;
}
