// The engine workspace checkpoint: one line of the AW's 72 key/value pairs,
// written by WCPTAPI and restored by RESTOAW through SETAWSTR. The file keeps
// six decimals of every double; inf and nan travel as "%f" writes them.
#include <iterator>

#include "checkpoint/checkpoint.h"

namespace olbek::checkpoint {

namespace {

// One AW field: its key and either its integer or its double member.
struct AwKey {
  // Written to the file as it stands and compared with the file's token on restore, so changing a
  // key makes lines already written refuse it.
  std::string_view key;
  // Exactly one of the two member pointers is set in each row. Writer and reader both test this
  // one for null and otherwise follow `real` unchecked, so a row with neither would dereference a
  // null member pointer.
  int AW::*number;
  double AW::*real;
};

// File order, which differs from the record's order.
constexpr AwKey kAwKeys[] = {
    {"AW.PLSTAT", &AW::PLSTAT, nullptr},   {"AW.FDNM", nullptr, &AW::FDNM},
    {"AW.FDC", nullptr, &AW::FDC},         {"AW.FDZ", nullptr, &AW::FDZ},
    {"AW.FDNV", nullptr, &AW::FDNV},       {"AW.PIFFSMOD", &AW::PIFFSMOD, nullptr},
    {"AW.FFPFAIL", nullptr, &AW::FFPFAIL}, {"AW.FDCPTS", &AW::FDCPTS, nullptr},
    {"AW.FDPTS", &AW::FDPTS, nullptr},     {"AW.PITTFF", nullptr, &AW::PITTFF},
    {"AW.cntfdc", &AW::cntfdc, nullptr},   {"AW.fdctot", nullptr, &AW::fdctot},
    {"AW.fdc", nullptr, &AW::fdc},         {"AW.cntfd", &AW::cntfd, nullptr},
    {"AW.totfd", nullptr, &AW::totfd},     {"AW.ixfd", &AW::ixfd, nullptr},
    {"AW.fd1", nullptr, &AW::fd1},         {"AW.fd2", nullptr, &AW::fd2},
    {"AW.fd3", nullptr, &AW::fd3},         {"AW.fd4", nullptr, &AW::fd4},
    {"AW.fd5", nullptr, &AW::fd5},         {"AW.fdnom", nullptr, &AW::fdnom},
    {"AW.fd", nullptr, &AW::fd},           {"AW.ffp", nullptr, &AW::ffp},
    {"AW.dps", nullptr, &AW::dps},         {"AW.fflv", nullptr, &AW::fflv},
    {"AW.ffs", nullptr, &AW::ffs},         {"AW.ffin", nullptr, &AW::ffin},
    {"AW.ffq", &AW::ffq, nullptr},         {"AW.ffbd", nullptr, &AW::ffbd},
    {"AW.ffap", nullptr, &AW::ffap},       {"AW.fftp", nullptr, &AW::fftp},
    {"AW.rc0", &AW::rc0, nullptr},         {"AW.rs0", &AW::rs0, nullptr},
    {"AW.rc1", &AW::rc1, nullptr},         {"AW.rs1", &AW::rs1, nullptr},
    {"AW.t0", nullptr, &AW::t0},           {"AW.t1", nullptr, &AW::t1},
    {"AW.t2", nullptr, &AW::t2},           {"AW.t3", nullptr, &AW::t3},
    {"AW.a1", nullptr, &AW::a1},           {"AW.a2", nullptr, &AW::a2},
    {"AW.a3", nullptr, &AW::a3},           {"AW.dt", nullptr, &AW::dt},
    {"AW.da", nullptr, &AW::da},           {"AW.rt", nullptr, &AW::rt},
    {"AW.ra", nullptr, &AW::ra},           {"AW.dra", nullptr, &AW::dra},
    {"AW.drt", nullptr, &AW::drt},         {"AW.st", nullptr, &AW::st},
    {"AW.sa", nullptr, &AW::sa},           {"AW.tst", nullptr, &AW::tst},
    {"AW.tsa", nullptr, &AW::tsa},         {"AW.dsp", &AW::dsp, nullptr},
    {"AW.sdsp", &AW::sdsp, nullptr},       {"AW.sdt", nullptr, &AW::sdt},
    {"AW.idpt", &AW::idpt, nullptr},       {"AW.ndsp", &AW::ndsp, nullptr},
    {"AW.pflag", &AW::pflag, nullptr},     {"AW.ptof", nullptr, &AW::ptof},
    {"AW.lsta", nullptr, &AW::lsta},       {"AW.pdt", nullptr, &AW::pdt},
    {"AW.pda", nullptr, &AW::pda},         {"AW.dtoff", nullptr, &AW::dtoff},
    {"AW.degrade", &AW::degrade, nullptr}, {"AW.modoff", nullptr, &AW::modoff},
    {"AW.bdtime", nullptr, &AW::bdtime},   {"AW.rul", nullptr, &AW::rul},
    {"AW.soh", nullptr, &AW::soh},         {"AW.ph", nullptr, &AW::ph},
    {"AW.bd", nullptr, &AW::bd},           {"AW.eol", nullptr, &AW::eol},
};
// Stops the build when a row is dropped or added without changing the count; it does not notice a
// key listed twice or paired with the wrong member.
static_assert(std::size(kAwKeys) == 72);

}  // namespace

// Walks the table, so row order alone fixes the line: a PLSTAT of 3 starts it as
// "AW.PLSTAT,3,AW.FDNM,".
void WCPTAPI(platform::OutputFile& out, const AW& aw) {
  for (const AwKey& k : kAwKeys) {
    out.Write(k.key);
    out.Write(",");
    if (k.number != nullptr) {
      out.WriteInt(aw.*k.number);
    } else {
      // Digits past the sixth decimal do not survive a restore: 0.0000004 is written as 0.000000
      // and comes back as 0.
      out.WriteFixed(aw.*k.real);
    }
    // The last pair gets a comma too, so the line ends in ",\n"; RestorePairs takes such a run of
    // separators as one.
    out.Write(",");
  }
  out.Write("\n");
}

// Fields whose keys the file does not hold keep the values `aw` had before the call.
int RESTOAW(Run& ctx, const PW& pw, AW* aw) {
  std::string file = pw.CPTLIB + pw.NDAW;
  return RestorePairs(ctx, file,
                      "RAW: ", "SAW: ", [&](std::string_view key, std::string_view value) {
                        // Runs once per pair while RestorePairs is still working, so capturing the
                        // local `file` by reference is sound.
                        return SETAWSTR(ctx, aw, key, value, file);
                      });
}

int SETAWSTR(Run& ctx, AW* aw, std::string_view key, std::string_view value,
             std::string_view file) {
  for (const AwKey& k : kAwKeys) {
    // The whole key must match, case included: "AW.FDC" and "AW.fdc" are different fields.
    if (key != k.key) continue;
    if (k.number != nullptr) {
      aw->*k.number = platform::ToInt(value);
    } else {
      // The value is a slice of the longer checkpoint line, so it is copied into a string of its
      // own before conversion.
      aw->*k.real = platform::ToDouble(std::string(value));
    }
    return kOk;
  }
  // Reached only when no row matched, so `aw` is unchanged here.
  return RefuseKey(ctx, key, file, "SAW: ");
}

}  // namespace olbek::checkpoint
