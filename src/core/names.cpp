// The names of the files a run keeps, made in one place so that every
// subsystem and the companion command agree on them.
#include "core/core.h"

namespace olbek {

std::string TextFileName(std::string_view name) {
  std::string file(name);
  file += LOGTYPE;
  return file;
}

std::string SystemFileName(std::string_view sdef, std::string_view type) {
  std::string file(sdef);
  file += type;
  return file;
}

std::string NodeCheckpointName(std::string_view id, std::string_view kind, std::string_view sdef) {
  std::string file("ND_");
  file += id;
  file += kind;
  file += sdef;
  file += CPTTYPE;
  return file;
}

std::string OutputDataSetName(std::string_view id, std::string_view sdef, std::string_view infile,
                              std::string_view outtype) {
  std::string file("ND_");
  file += id;
  file += SXDW;
  file += sdef;
  file += '_';
  file += infile;
  file += "_OUT";
  file += outtype;
  return file;
}

void PlaceDirectories(Run& ctx, std::string_view root) {
  auto place = [&](std::string_view tail) { return std::string(root) + std::string(tail); };
  ctx.SDEFLIB = place(kSdefDir);
  ctx.INNDLIB = place(kNdefDir);
  ctx.DINPLIB = place(kInputDir);
  ctx.DOUTLIB = place(kOutputDir);
  ctx.CPTLIB = place(kCheckpointDir);
  ctx.MLOGDS = place(kLogPrefix);
  ctx.NDPWDS = place(kPwPrefix);
}

}  // namespace olbek
