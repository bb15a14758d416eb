// Fuzz target for the DW checkpoint reader: the input is the node's DW
// checkpoint file. Every read gives 0 or 8, and a restored record whose text
// fields can travel through the comma-separated line (not empty, no comma,
// no line end) writes back to a line that reads back to the same record.
#include <cstddef>
#include <cstdint>

#include "checkpoint/checkpoint.h"
#include "fuzz/fuzz_util.h"

namespace {

using namespace olbek;
using olbek::fuzz::Check;
using olbek::fuzz::CptDir;

// The run's directories, which the restored paths must lie in.
void SetRunDirectories(Context& ctx) {
  ctx.DINPLIB = "/root/OLBEK/DATA/DINP/";
  ctx.DOUTLIB = "/root/OLBEK/DATA/DOUT/";
  ctx.CPTLIB = "/root/OLBEK/DATA/CPT/";
}

// A record with every text field set, as a built node has it.
DW Template() {
  DW dw;
  dw.INDS = "/root/OLBEK/DATA/DINP/UNIT01_1.txt";
  dw.OUTDS = "/root/OLBEK/DATA/DOUT/ND_1_DW_DEMO1_UNIT01_1_OUT.csv";
  dw.NDDWDS = "/root/OLBEK/DATA/CPT/ND_1_DW_DEMO1.cpt";
  dw.NDAWDS = "/root/OLBEK/DATA/CPT/ND_1_AW_DEMO1.cpt";
  return dw;
}

bool Travels(const DW& dw) {
  for (std::string DW::*f : fuzz::kDwTexts) {
    const std::string& text = dw.*f;
    if (text.empty() || text.find_first_of(",\n") != std::string::npos) return false;
  }
  return true;
}

// Restores `dw` from `name` in the directory; checks what every read must hold.
int Restore(Context& ctx, const std::string& name, DW* dw) {
  PW pw;
  pw.CPTLIB = CptDir();
  pw.NDDW = name;
  int rc = checkpoint::RESTODW(ctx, pw, dw);
  Check(rc == 0 || rc == 8, "the result is 0 or 8");
  Check(rc <= ctx.PRC, "a result of 8 is logged");
  return rc;
}

// Writes `dw` to `name` and returns the line written.
std::string WriteBack(const Context& ctx, const std::string& name, DW* dw) {
  return fuzz::WriteCheckpoint(
      CptDir() + name, [&](platform::OutputFile& out) { checkpoint::WCPTND(ctx, out, dw); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteBytes(CptDir() + "in.cpt",
                   std::string_view(reinterpret_cast<const char*>(data), size));
  Context& ctx = fuzz::QuietContext();
  SetRunDirectories(ctx);
  ctx.FCLOSE = 3;
  DW dw = Template();
  Restore(ctx, "in.cpt", &dw);
  if (!Travels(dw)) return 0;

  std::string first = WriteBack(ctx, "one.cpt", &dw);
  Check(dw.FCLOSE == ctx.FCLOSE, "writing brings the pause count up to date");
  Check(std::count(first.begin(), first.end(), ',') == 27 && first.back() == '\n',
        "14 pairs on one line");
  DW again;
  Context& ctx2 = fuzz::QuietContext(1);
  SetRunDirectories(ctx2);
  ctx2.FCLOSE = ctx.FCLOSE;
  Check(Restore(ctx2, "one.cpt", &again) == 0 && ctx2.PRC == 0, "a written record reads back");
  Check(fuzz::SameDw(dw, again), "a written record reads back field by field");
  Check(WriteBack(ctx2, "two.cpt", &again) == first, "the second write-back equals the first");
  return 0;
}
