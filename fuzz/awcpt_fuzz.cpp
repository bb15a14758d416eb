// Fuzz target for the AW checkpoint reader: the input is the node's AW
// checkpoint file. Every read gives 0 or 8, and every restored workspace
// writes back to a line that reads back to the same integers; doubles keep
// six decimals in the file, so the second write-back line must equal the
// first instead.
#include <cstddef>
#include <cstdint>

#include "checkpoint/checkpoint.h"
#include "fuzz/fuzz_util.h"

namespace {

using namespace olbek;
using olbek::fuzz::Check;
using olbek::fuzz::CptDir;

int Restore(Context& ctx, const std::string& name, AW* aw) {
  PW pw;
  pw.CPTLIB = CptDir();
  pw.NDAW = name;
  int rc = checkpoint::RESTOAW(ctx, pw, aw);
  Check(rc == 0 || rc == 8, "the result is 0 or 8");
  Check(rc <= ctx.PRC, "a result of 8 is logged");
  return rc;
}

std::string WriteBack(const std::string& name, const AW& aw) {
  return fuzz::WriteCheckpoint(CptDir() + name,
                               [&](platform::OutputFile& out) { checkpoint::WCPTAPI(out, aw); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WriteBytes(CptDir() + "in.cpt",
                   std::string_view(reinterpret_cast<const char*>(data), size));
  Context& ctx = fuzz::QuietContext();
  AW aw;
  initAW(&aw);
  Restore(ctx, "in.cpt", &aw);

  std::string first = WriteBack("one.cpt", aw);
  Check(std::count(first.begin(), first.end(), ',') == 144 && first.back() == '\n',
        "72 pairs on one line");
  AW again;
  Context& ctx2 = fuzz::QuietContext(1);
  Check(Restore(ctx2, "one.cpt", &again) == 0 && ctx2.PRC == 0, "a written workspace reads back");
  for (int AW::*f : fuzz::kAwInts) {
    Check(aw.*f == again.*f, "every integer field reads back");
  }
  Check(WriteBack("two.cpt", again) == first, "the second write-back equals the first");
  return 0;
}
