// Platform layer: the text files every subsystem reads and writes, and the
// printf-identical number formatting of checkpoint lines and output rows.
// Everything above this module sees files only through these types.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace olbek::platform {

/// The separator between a directory and a name on this platform.
constexpr char kDirSep = '/';

/// A file opened for reading, with a buffer that keeps a window of it in
/// memory. Reading the line at a position inside the window costs no system
/// call, so a caller that re-positions at the offset it was last given before
/// every read pays nothing for it.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile() { Close(); }

  /// Opens `path` for reading; fails for a missing file and for a directory.
  bool Open(const std::string& path);
  /// True while a file is open.
  bool IsOpen() const { return fd_ >= 0; }
  /// Closes the file (no-op when none is open).
  void Close();

  /// Reads the whole physical line that starts at byte offset `pos`. `line`
  /// receives its text with the LF kept, a CR right before the LF dropped
  /// (text-mode reading), and `next` the offset just past the line. Returns
  /// false, leaving `line` empty and `next` = `pos`, when nothing is there.
  bool ReadLine(int64_t pos, std::string& line, int64_t& next);

 private:
  bool Fill(int64_t pos);

  static constexpr size_t kBufSize = 64 * 1024;
  int fd_ = -1;
  char* buf_ = nullptr;  // kBufSize bytes while open
  int64_t buf_pos_ = 0;  // file offset of buf_[0]
  size_t buf_len_ = 0;   // valid bytes in buf_
};

/// Reads the first line of `path` (see InputFile::ReadLine). Returns false when
/// the file cannot be opened; `line` is then empty. An empty file opens and
/// gives an empty `line`.
bool ReadFirstLine(const std::string& path, std::string& line);

/// True when `path` opens for reading (it exists, is readable, is no directory).
bool CanOpenForReading(const std::string& path);

/// A file opened for writing or appending, with its own output buffer.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Close(); }

  /// Creates `path` empty, or empties it.
  bool OpenWrite(const std::string& path);
  /// Opens `path` for appending, creating it when missing.
  bool OpenAppend(const std::string& path);
  /// Opens a file of whole lines for appending, creating it when missing. A
  /// last line without its line end can only be a row cut by a crash; it is
  /// dropped, so that the next row does not run into it.
  bool OpenAppendLines(const std::string& path);
  /// True while a file is open.
  bool IsOpen() const { return fd_ >= 0; }
  /// Bytes written to the buffer and not yet handed to the system.
  size_t buffered() const { return len_; }
  /// Appends `text` to the buffer, writing the buffer out when it is full.
  void Write(std::string_view text);
  /// Appends `value` as printf's "%i" writes it.
  void WriteInt(long long value);
  /// Appends `value` as printf's "%f" writes it.
  void WriteFixed(double value);
  /// Writes the buffer out; false when the system refused part of it.
  bool Flush();
  /// Flushes and closes (no-op when none is open); false on a write error.
  bool Close();
  /// Flushes and forces the content to disk; false on any error.
  bool Sync();
  /// The open file's descriptor (-1 when none is open).
  int fd() const { return fd_; }

  /// Room for direct formatting: at least `n` (<= kBufSize) bytes at the
  /// returned pointer; Commit the number actually used.
  char* Reserve(size_t n);
  void Commit(size_t n) { len_ += n; }

  static constexpr size_t kBufSize = 64 * 1024;

 private:
  bool Open(const std::string& path, int flags);

  int fd_ = -1;
  char* buf_ = nullptr;
  size_t len_ = 0;
  bool failed_ = false;  // a write error was seen since opening
};

/// Replaces a file atomically: the text goes to a temporary file beside the
/// target, which is flushed, synced and renamed over the target on Commit.
/// A write that is not committed is discarded (also by the destructor), so
/// the target keeps its earlier content or stays absent.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() { Abandon(); }

  /// Creates the temporary file for `target`; false when it cannot be created.
  bool Begin(const std::string& target);
  /// True between a successful Begin and Commit/Abandon.
  bool IsOpen() const { return out_.IsOpen() || prepared_; }
  /// Appends text to the pending content.
  void Write(std::string_view text) { out_.Write(text); }
  /// The pending content's buffer, for direct formatting.
  OutputFile& out() { return out_; }
  /// Hands the pending content to the system without syncing it; the file
  /// stays open. Many staged files can then be synced at once by SyncAll.
  bool Stage();
  /// Forces the staged `files` to disk with one sync per file system instead
  /// of one per file; a file whose sync failed is synced on its own by Prepare.
  static void SyncAll(AtomicFile* const* files, size_t count);
  /// Flushes, syncs (unless SyncAll covered it) and closes the
  /// temporary file without renaming it, so that several files can be made
  /// ready before any of them replaces its target.
  bool Prepare();
  /// Prepares (if not yet done) and renames the temporary file over the
  /// target; false on failure (the temporary file is then removed and the
  /// target left as it was).
  bool Commit();
  /// Discards the pending content (no-op when nothing is pending).
  void Abandon();

 private:
  OutputFile out_;
  std::string target_;
  std::string temp_;
  bool prepared_ = false;  // temp_ is complete on disk, awaiting its rename
  bool synced_ = false;    // a file-system sync has covered the staged content
};

/// True when `name` can stand as one entry of a directory: not empty, not
/// "." or "..", no '/' or '\' and no control character.
bool IsFileName(std::string_view name);

/// True when `path` is `dir` followed by one file name (see IsFileName).
bool IsFileIn(std::string_view path, std::string_view dir);

/// Appends `text` to `path` in one open-write-close; false if it cannot open.
bool AppendText(const std::string& path, std::string_view text);

// Number formatting, byte-identical to the C library's printf in the "C"
// locale. Each writes at `out` and returns the end; the caller provides room
// (kMaxNumberChars covers any "%f" of a finite double).

/// Longest text a "%f" of a double can produce (sign, 309 digits, point, 6).
constexpr size_t kMaxNumberChars = 330;

/// "%<width>.<precision>f": fixed notation, right-aligned in `width`.
char* FormatFixed(char* out, double value, int width = 0, int precision = 6);
/// "%<width>i": decimal integer, right-aligned in `width`.
char* FormatInt(char* out, long long value, int width = 0);
/// "%f" of `value` as a string (for messages and tests).
std::string FixedString(double value, int width = 0, int precision = 6);

/// Decimal text-to-integer as the C library's atoi reads it (leading white
/// space, one sign, digits up to the first non-digit, 0 without digits), but
/// saturating at the 32-bit range instead of overflowing.
int ToInt(std::string_view text);
/// Decimal text-to-double as strtod reads it (0 when no number is there).
double ToDouble(const std::string& text);

}  // namespace olbek::platform
