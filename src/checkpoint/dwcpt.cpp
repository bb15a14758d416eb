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
  int64_t DW::*wide;  // the input position, which can pass 2 GiB
};

// Record order, which is also the file order.
constexpr DwKey kDwKeys[] = {
    {"DW.SDEFNAM", &DW::SDEFNAM, nullptr, nullptr}, {"DW.STATUS", nullptr, &DW::STATUS, nullptr},
    {"DW.INDS", &DW::INDS, nullptr, nullptr},       {"DW.INPSN", nullptr, nullptr, &DW::INPSN},
    {"DW.OUTDS", &DW::OUTDS, nullptr, nullptr},     {"DW.NDDWDS", &DW::NDDWDS, nullptr, nullptr},
    {"DW.NDAWDS", &DW::NDAWDS, nullptr, nullptr},   {"DW.EOFLOG", nullptr, &DW::EOFLOG, nullptr},
    {"DW.FCLOSE", nullptr, &DW::FCLOSE, nullptr},   {"DW.INFILE", &DW::INFILE, nullptr, nullptr},
    {"DW.INTYPE", &DW::INTYPE, nullptr, nullptr},   {"DW.OUTTYPE", &DW::OUTTYPE, nullptr, nullptr},
    {"DW.FLG", nullptr, &DW::FLG, nullptr},         {"DW.ENDDW", nullptr, &DW::ENDDW, nullptr},
};

// The directory a path field must name a file in, and that directory's
// place under a root: paths come back from the checkpoint and are then
// opened, emptied and written, so a checkpoint can never lead the program to
// a file outside the run's own directories.
struct PathDir {
  const std::string* dir;
  std::string_view tail;
};

PathDir DirectoryOf(const Run& ctx, std::string DW::*field) {
  if (field == &DW::INDS) return {&ctx.DINPLIB, kInputDir};
  if (field == &DW::OUTDS) return {&ctx.DOUTLIB, kOutputDir};
  if (field == &DW::NDDWDS || field == &DW::NDAWDS) return {&ctx.CPTLIB, kCheckpointDir};
  return {nullptr, {}};
}

}  // namespace

void WCPTND(const Run& ctx, platform::OutputFile& out, DW* dw) {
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
    } else if (k.wide != nullptr) {
      out.WriteInt(dw->*k.wide);
    } else {
      out.WriteInt(dw->*k.number);
    }
  }
  out.Write("\n");
}

int RESTODW(Run& ctx, const PW& pw, DW* dw) {
  std::string file = pw.CPTLIB + pw.NDDW;
  return RestorePairs(ctx, file,
                      "RDW: ", "SDW: ", [&](std::string_view key, std::string_view value) {
                        return SETDWSTR(ctx, dw, key, value, file);
                      });
}

int SETDWSTR(Run& ctx, DW* dw, std::string_view key, std::string_view value,
             std::string_view file) {
  for (const DwKey& k : kDwKeys) {
    if (key != k.key) continue;
    if (k.wide != nullptr) {
      dw->*k.wide = platform::ToInt64(value);
      return kOk;
    }
    if (k.text == nullptr) {
      dw->*k.number = platform::ToInt(value);
      return kOk;
    }
    PathDir place = DirectoryOf(ctx, k.text);
    if (place.dir == nullptr) {
      dw->*k.text = value;
      return kOk;
    }
    // A root spelled otherwise, moved or copied keeps its nodes' files.
    if (!platform::PlaceIn(value, *place.dir, place.tail, &(dw->*k.text))) {
      MESSAGE(ctx, kError, MSGOUTROOT, value, "SDW: ");
      return kError;
    }
    return kOk;
  }
  return RefuseKey(ctx, key, file, "SDW: ");
}

}  // namespace olbek::checkpoint
