// Definitions and workspace build: the definition-line tokenizer, the SDEF
// and its checkpoint, the NDEF of every node, the PW checkpoint, and the
// build of every node's workspaces and checkpoints.
#pragma once

#include <string>
#include <string_view>

#include "core/core.h"
#include "engine/workspace.h"

namespace olbek::defs {

/// Scratch key and value of GETNNDEF.
struct NNDEF {
  std::string NNKEY;
  std::string NNVAL;
};

/// Longest node number id; the id goes into every file name of its node.
constexpr size_t kNodeIdChars = 7;
/// Characters of a definition line that take part; the rest of a longer line is dropped.
constexpr size_t kDefLineChars = kLineChars;

/// Longest SDEF checkpoint line read; a longer one is damage.
constexpr size_t kMaxSdefEntry = 1 << 20;

/// Reads the definition line at pos (its first kDefLineChars kept); false at end of file.
bool ReadDefLine(platform::InputFile& in, int64_t& pos, std::string& line);
/// Splits src.KSLINE into keyword and value, written to tgt->KSKEY / KSVAL.
void PSNDEF(const KS& src, KS* tgt);
/// Drops one trailing LF from a name taken from a definition value.
std::string_view DropLineEnd(std::string_view name);
/// True when name can be part of a file name: not empty, at most max_len
/// characters, no '/', '\', ',' or control character.
bool IsNamePart(std::string_view name, size_t max_len);

/// Reports a failure that makes the definitions unusable: `text` at level 12,
/// then the end message under the same tag; marks pw (when given) ERROR; RC 12.
int FailDefinitions(Run& ctx, PW* pw, std::string_view text, std::string_view subject,
                    std::string_view tag);

/// A name without its extension: the text between any leading dots and the
/// next '.'; empty for a name made only of dots.
std::string_view CutExtension(std::string_view name);
/// The SDEF name as BUILDFN cleans it (directory part dropped, then cut at the
/// first '.' after any leading dots); empty when no name is left.
std::string CleanSdefName(std::string_view name);
/// Cleans the SDEF name in pw and derives the SDEF, SDEF checkpoint and run
/// log paths; kNoName when no name is left.
int BUILDFN(Run& ctx, PW* pw);
/// What CBSDEF decided: read the checkpoints back, or build (replacing an
/// SDEF checkpoint, or without one, in a build or a run).
enum class SdefBuild { kReadBack = 0, kReplace = 1, kMissing = 2, kMissingInBuild = 3 };
/// Decides between building and reading back (*build); builds the SDEF
/// checkpoint when building, tokenizing into the scratch `ks`.
int CBSDEF(Run& ctx, PW* pw, KS* ks, SdefBuild* build);
/// Reads the SDEF data set, writes the SDEF checkpoint and sets ctx.SNN.
int BLDSDEF(Run& ctx, PW* pw, KS* ks);

/// Entry k (1-based) of the SDEF checkpoint: the node number id and NDEF name
/// of line k; false when that line or an earlier one is missing or empty, or
/// line k holds no id and name.
bool ReadSdefEntry(platform::InputFile& in, int k, std::string* id, std::string* name);

/// Writes the node's PW checkpoint to pw->NDPWDS.
int BLDNDPW(Run& ctx, PW* pw);
/// Reads node ctx.CNN's PW back from the SDEF checkpoint and its PW checkpoint.
int GETNNDEF(Run& ctx, PW* pw, NNDEF* nn);

/// Applies one tokenized NDEF line to the node's DW and its fresh AW.
int SETNDVAL(Run& ctx, const KS& ks, DW* dw, AW* aw);
/// Reads the node's NDEF, completes its DW and writes its DW and AW checkpoints.
int BLDDWAW(Run& ctx, PW* pw, DW* dw, KS* ks);

/// Builds node k (1-based) from line k of the SDEF checkpoint: PW, DW, checkpoints.
int BLDCPTW(Run& ctx, int k, const PW& MPW, PW* pw, DW* dw, KS* ks);

}  // namespace olbek::defs
