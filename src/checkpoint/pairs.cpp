// Reading a one-line checkpoint file of key/value pairs, shared by the DW and
// AW checkpoints: the line is read whole and no token is cut; a pair the
// record does not take is reported the same way for both.
#include "checkpoint/checkpoint.h"

namespace olbek::checkpoint {

int RestorePairs(Run& ctx, const std::string& file, std::string_view tag,
                 std::string_view damage_tag,
                 const std::function<int(std::string_view, std::string_view)>& set) {
  std::string line;
  // In a build the checkpoint just written is still staged: read that.
  if (!platform::ReadFirstLine(ctx.system->group.Current(file), line, kMaxCheckpointLine + 1)) {
    MESSAGE(ctx, kError, MSGUO, file, tag);
    return kError;
  }
  // No checkpoint line is anywhere near this long: the file is damaged.
  if (line.size() > kMaxCheckpointLine) {
    MESSAGE(ctx, kError, MSGINVK, file, damage_tag);
    return kError;
  }
  // Commas and the line end separate tokens; a run of them is one separator,
  // so an empty token never occurs and a key left without value is dropped.
  std::string_view text(line);
  int result = kOk;
  size_t pos = 0;
  std::string_view key;
  bool have_key = false;
  for (;;) {
    pos = text.find_first_not_of(",\n", pos);
    if (pos == std::string_view::npos) break;
    size_t end = std::min(text.find_first_of(",\n", pos), text.size());
    std::string_view token = text.substr(pos, end - pos);
    pos = end;
    if (!have_key) {
      key = token;
      have_key = true;
    } else {
      result = set(key, token);
      have_key = false;
    }
  }
  return result;
}

int RefuseKey(Run& ctx, std::string_view key, std::string_view file, std::string_view tag) {
  std::string text(MSGINVK);
  text += key;
  text += ": ";
  MESSAGE(ctx, kError, text, file, tag);
  return kError;
}

}  // namespace olbek::checkpoint
