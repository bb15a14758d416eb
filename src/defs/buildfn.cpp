// The SDEF name from the command line becomes a clean name, and from it the
// paths of the SDEF data set, the SDEF checkpoint and the run log.
#include "defs/defs.h"

namespace olbek::defs {

std::string CleanSdefName(std::string_view name) {
  // The directory part goes first, so a dot inside a directory name cannot
  // cut the name ("/home/j.doe/PLANT7.txt" is PLANT7).
  size_t sep = name.find_last_of("/\\");
  if (sep != std::string_view::npos) name.remove_prefix(sep + 1);
  // A name made only of dots has no extension to cut and stays as it is.
  std::string_view cut = CutExtension(name);
  return std::string(cut.empty() ? name : cut);
}

int BUILDFN(Run& ctx, PW* pw) {
  bool use_default = pw->SDEFNAM.empty();
  std::string name = use_default ? std::string(kDefaultSdefName) : CleanSdefName(pw->SDEFNAM);
  if (name.empty()) return kNoName;
  pw->SDEFNAM = name;
  pw->SDEFDS = ctx.SDEFLIB + TextFileName(name);
  pw->SDEFCPT = pw->CPTLIB + SystemFileName(name, CPTTYPE);
  pw->MLOGDS = ctx.MLOGDS + TextFileName(name);
  ctx.CMLOGDS = pw->MLOGDS;
  if (use_default) MESSAGE(ctx, kWarning, MSGDSDEF, "", "BFN: ");
  return kOk;
}

}  // namespace olbek::defs
