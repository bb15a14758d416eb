// The node data checkpoint: one line of the DW's 14 key/value pairs, written
// by WCPTND and restored by RESTODW through SETDWSTR.
#include "checkpoint/checkpoint.h"

namespace olbek::checkpoint {

namespace {

// One DW field: its key and either its text or its integer member.
struct DwKey {
  std::string_view key;
  std::string DW::*text;
  int DW::*number;
};

// Record order, which is also the file order.
constexpr DwKey kDwKeys[] = {
    {"DW.SDEFNAM", &DW::SDEFNAM, nullptr}, {"DW.STATUS", nullptr, &DW::STATUS},
    {"DW.INDS", &DW::INDS, nullptr},       {"DW.INPSN", nullptr, &DW::INPSN},
    {"DW.OUTDS", &DW::OUTDS, nullptr},     {"DW.NDDWDS", &DW::NDDWDS, nullptr},
    {"DW.NDAWDS", &DW::NDAWDS, nullptr},   {"DW.EOFLOG", nullptr, &DW::EOFLOG},
    {"DW.FCLOSE", nullptr, &DW::FCLOSE},   {"DW.INFILE", &DW::INFILE, nullptr},
    {"DW.INTYPE", &DW::INTYPE, nullptr},   {"DW.OUTTYPE", &DW::OUTTYPE, nullptr},
    {"DW.FLG", nullptr, &DW::FLG},         {"DW.ENDDW", nullptr, &DW::ENDDW},
};

// The directory a path field must name a file in: paths come back from the
// checkpoint and are then opened, emptied and written, so a checkpoint can
// never lead the program to a file outside the run's own directories.
const std::string* DirectoryOf(const Context& ctx, std::string DW::*field) {
  if (field == &DW::INDS) return &ctx.DINPLIB;
  if (field == &DW::OUTDS) return &ctx.DOUTLIB;
  if (field == &DW::NDDWDS || field == &DW::NDAWDS) return &ctx.CPTLIB;
  return nullptr;
}

}  // namespace

void WCPTND(const Context& ctx, platform::OutputFile& out, DW* dw) {
  // The record carries the pause count of the run that wrote it.
  dw->FCLOSE = ctx.FCLOSE;
  bool first = true;
  for (const DwKey& k : kDwKeys) {
    if (!first) out.Write(",");
    first = false;
    out.Write(k.key);
    out.Write(",");
    if (k.text != nullptr) {
      out.Write(dw->*k.text);
    } else {
      out.WriteInt(dw->*k.number);
    }
  }
  out.Write("\n");
}

int RESTODW(Context& ctx, const PW& pw, DW* dw) {
  std::string file = pw.CPTLIB + pw.NDDW;
  return RestorePairs(ctx, file, "RDW: ", [&](std::string_view key, std::string_view value) {
    return SETDWSTR(ctx, dw, key, value, file);
  });
}

int SETDWSTR(Context& ctx, DW* dw, std::string_view key, std::string_view value,
             std::string_view file) {
  for (const DwKey& k : kDwKeys) {
    if (key != k.key) continue;
    if (k.text == nullptr) {
      dw->*k.number = platform::ToInt(value);
      return kOk;
    }
    const std::string* dir = DirectoryOf(ctx, k.text);
    if (dir != nullptr && !platform::IsFileIn(value, *dir))
      return RefuseKey(ctx, key, file, "SDW: ");
    dw->*k.text = value;
    return kOk;
  }
  return RefuseKey(ctx, key, file, "SDW: ");
}

}  // namespace olbek::checkpoint
