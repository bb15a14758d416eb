// Platform layer: the text files every subsystem reads and writes, and the
// printf-identical number formatting of checkpoint lines and output rows.
// Everything above this module sees files only through these types.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
  /// (text-mode reading), and `next` the offset just past the line. Of a
  /// line longer than `keep` bytes only the first `keep` are kept (and no
  /// LF), the rest is passed over, so memory stays bounded whatever the
  /// file holds. Returns false, leaving `line` empty and `next` = `pos`,
  /// when nothing is there.
  bool ReadLine(int64_t pos, std::string& line, int64_t& next, size_t keep = kKeepAll);
  /// True when the line ReadLine gave last ended with an LF (it may still
  /// have been cut at `keep`); false for a last line still being written.
  bool LastLineEnded() const { return line_ended_; }
  /// True when the file is at least `pos` bytes long and, for `pos` > 0,
  /// the byte before `pos` is an LF: a position a line can start at.
  bool IsLineStart(int64_t pos);
  /// Copies up to `n` bytes at offset `pos` into `out`, from the window when
  /// it holds them (no system call), else by one read; returns the count
  /// (fewer at the end of the file, 0 on an error).
  size_t ReadAt(int64_t pos, char* out, size_t n);

  /// ReadLine keeps a line whole.
  static constexpr size_t kKeepAll = static_cast<size_t>(-1);

 private:
  bool Fill(int64_t pos);
  bool SkipHole(int64_t& at, size_t* skipped);

  static constexpr size_t kBufSize = 64 * 1024;
  int fd_ = -1;
  char* buf_ = nullptr;  // kBufSize bytes while open
  int64_t buf_pos_ = 0;  // file offset of buf_[0]
  size_t buf_len_ = 0;   // valid bytes in buf_
  bool line_ended_ = false;
};

/// Reads the first line of `path`, at most `keep` bytes of it (see
/// InputFile::ReadLine). Returns false when the file cannot be opened; `line`
/// is then empty. An empty file opens and gives an empty `line`.
bool ReadFirstLine(const std::string& path, std::string& line, size_t keep = InputFile::kKeepAll);

/// True when `path` opens for reading (it exists, is readable, is no directory).
bool CanOpenForReading(const std::string& path);

/// A file opened for writing or appending, with its own output buffer. It
/// never writes through a symbolic link: a link in its place does not open.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Close(); }

  /// Creates `path` empty, or empties it.
  bool OpenWrite(const std::string& path);
  /// Creates `path`, failing when anything (a file or a link) is there already.
  bool OpenNew(const std::string& path);
  /// Opens `path` for appending, creating it when missing.
  bool OpenAppend(const std::string& path);
  /// Opens a file of whole lines for appending, creating it when missing.
  /// With `cut_to` >= 0 a longer file is first cut back to `cut_to` bytes
  /// (rows written after the last commit). Otherwise a last line without
  /// its line end can only be a row cut by a crash; it is dropped, so that
  /// the next row does not run into it.
  bool OpenAppendLines(const std::string& path, int64_t cut_to = -1);
  /// True while a file is open.
  bool IsOpen() const { return fd_ >= 0; }
  /// Length of the file once the buffer is written out.
  int64_t size() const { return written_ + static_cast<int64_t>(len_); }
  /// True once the system refused a write since opening (a full disk, an
  /// I/O error): the file then lacks rows that were handed to it.
  bool failed() const { return failed_; }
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
  int64_t written_ = 0;  // file length after the last write to the system
  bool failed_ = false;  // a write error was seen since opening
};

/// The new content of a file, staged under a temporary name beside its
/// target: `<target>.<tag>-<n>.tmp`, created with O_EXCL so that a planted
/// file or link there makes it fail rather than redirect it. A CommitGroup
/// takes the staged file over; one that is not taken over is removed (also
/// by the destructor), so the target keeps its earlier content or stays absent.
class AtomicFile {
 public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile() { Abandon(); }

  /// Creates the temporary file for `target`; false when it cannot be created
  /// or the target is a directory. `tag` marks the temporary name as the
  /// staging of one system (see IsStagedName).
  bool Begin(const std::string& target, std::string_view tag = kDefaultTag);
  /// True between a successful Begin and its hand-over or Abandon.
  bool IsOpen() const { return out_.IsOpen(); }
  /// Appends text to the pending content.
  void Write(std::string_view text) { out_.Write(text); }
  /// The pending content's buffer, for direct formatting.
  OutputFile& out() { return out_; }
  /// Hands the pending content to the system (no sync); false on a write error.
  bool Stage();
  /// Stages, closes and gives up the file: `temp` and `target` receive its
  /// names and the caller owns the temporary file. False (file removed) on
  /// a write error.
  bool Release(std::string* temp, std::string* target);
  /// Stages the file, syncs it and renames it over its target at once: for
  /// a file that is its own group. False on failure (target unchanged).
  bool Commit();
  /// Discards the pending content (no-op when nothing is pending).
  void Abandon();

  static constexpr std::string_view kDefaultTag = "staged";

 private:
  OutputFile out_;
  std::string target_;
  std::string temp_;
};

/// True when `name` is a temporary name AtomicFile::Begin gives under `tag`.
bool IsStagedName(std::string_view name, std::string_view tag);

/// A group of staged files, and of output data sets to cut, that takes
/// effect all at once or not at all. Commit writes a record listing the
/// group, makes the staged files, the record and the covered outputs durable
/// (see Durability), renames the files over their targets, cuts the outputs,
/// syncs the directory and removes the record. A crash after the record is
/// durable leaves it for ApplyCommitRecord (roll forward); before that, only
/// staged files that nothing names are left.
class CommitGroup {
 public:
  CommitGroup() = default;
  CommitGroup(const CommitGroup&) = delete;
  CommitGroup& operator=(const CommitGroup&) = delete;
  ~CommitGroup() { Abandon(); }

  /// The directory every member lies in (with its trailing separator) and
  /// the name of the group's record in it.
  void SetPlace(std::string dir, std::string record_name);

  /// How Commit makes the group durable before its renames.
  enum class Durability {
    /// One syncfs per file system, after the record is written: every dirty
    /// page of the file system is written, other programs' too.
    kFileSystem,
    /// Each file by its own descriptor: the staged files and covered outputs
    /// (their writeback all started, then each waited for) and the
    /// directories naming them, then the record and its directory; nothing
    /// else of the file system is waited for.
    kFiles,
  };
  /// Sets how the group is made durable; with kFiles, `outputs_dir` is the
  /// directory the covered and cut outputs lie in (with its trailing
  /// separator; empty when that is the group's own directory).
  void SetDurability(Durability how, std::string outputs_dir);
  /// Takes `f` over as the group's new content of its target, replacing an
  /// earlier one for the same target; false (f removed) when it cannot be
  /// staged or its target is not in the group's directory.
  bool Add(AtomicFile& f);
  /// Takes a staged file given up by AtomicFile::Release; false (removed)
  /// when its target is not in the group's directory.
  bool Add(std::string temp, std::string target);
  /// The file a reader of `path` must open: its staged content, if any.
  const std::string& Current(const std::string& path) const;
  /// Has `path` cut to `length` bytes when the group takes effect.
  void Cut(const std::string& path, int64_t length);
  /// Includes an open output data set in the group's sync.
  void Cover(const OutputFile& out);
  /// True when nothing is staged and nothing is to be cut.
  bool empty() const { return files_.empty() && cuts_.empty(); }
  /// The targets of the staged files, separated by blanks (for messages).
  std::string Targets() const;
  /// Makes the group take effect under sequence number `seq`; false, with
  /// *err naming the step and the system's reason ("rename <file>: No space
  /// left on device"), when it could not. `*recorded` tells whether the
  /// record was durable, so that the next run completes the group.
  bool Commit(uint64_t seq, std::string* err, bool* recorded);
  /// Removes every staged file and forgets the group.
  void Abandon();

  /// The points of Commit where a crash leaves a distinct state.
  enum FaultPoint { kBeforeRecord, kRecorded, kRenamed, kCut, kSynced };
  /// Test hook, called at every such point (kRenamed after each rename); a
  /// test ends the process there to check that the next run recovers.
  static inline void (*fault_point)(FaultPoint) = nullptr;

 private:
  struct Staged {
    std::string temp;    // full path of the staged content
    std::string target;  // full path it replaces
  };
  struct CutTo {
    std::string path;
    int64_t length;
  };
  // The phases of Commit, in order; each false with *err set on failure.
  bool SyncMembers(int dirfd, std::string* err);  // kFiles, before the record
  bool WriteRecord(uint64_t seq, std::string* err);
  bool SyncGroup(int dirfd, std::string* err);
  bool RenameStaged(std::string* err);
  bool CutOutputs(std::string* err);
  void Forget();
  std::string dir_;
  std::string record_;
  Durability durability_ = Durability::kFileSystem;
  std::string outputs_dir_;  // kFiles: where the covered outputs lie
  std::vector<Staged> files_;
  std::vector<CutTo> cuts_;
  std::vector<int> covered_;  // descriptors of covered outputs (not owned)
};

/// What a commit record found at start-up says.
struct CommitRecord {
  uint64_t seq = 0;
  std::vector<std::pair<std::string, std::string>> renames;  // temp, target names
  std::vector<std::pair<std::string, int64_t>> cuts;         // path, length
};
/// Reads the record at `path`; false when it is absent, torn or malformed
/// (a record is only acted on when it is whole).
bool ReadCommitRecord(const std::string& path, CommitRecord* rec);
/// Completes a recorded group in `dir`: renames each staged file of `tag`
/// still present, cuts each output in `cut_dir`, syncs the directory; false,
/// with *err giving the first failure and its reason, when any step failed.
/// Entries naming anything else are passed over.
bool ApplyCommitRecord(const std::string& dir, std::string_view tag, const std::string& cut_dir,
                       const CommitRecord& rec, std::string* err);
/// Removes the files of `dir` whose names IsStagedName gives for `tag`.
void RemoveStagedFiles(const std::string& dir, std::string_view tag);

/// An exclusive lock on a file, held until the object is destroyed. The
/// kernel releases it when the process dies, so a lock is never stale.
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }

  enum class Result { kHeld, kBusy, kUnavailable };
  /// Takes the lock on `path` (creating the file when missing) without
  /// waiting: kBusy when another process holds it, kUnavailable when the
  /// file can be neither created nor opened, or is no regular file (a
  /// symbolic link, a directory, a fifo).
  Result Acquire(const std::string& path);
  void Release();

 private:
  int fd_ = -1;
};

/// True when the directory path `dir` (with its trailing separator) is this
/// run's directory `own`: spelled the same, resolving to the same place, or
/// ending in the same `tail` under another root.
bool IsSameDirectory(std::string_view dir, const std::string& own, std::string_view tail);
/// Makes `path` refer to a file in `dir` (this run's directory for it, with
/// its trailing separator) when it names one there: spelled as `dir`, in a
/// directory that resolves to the same place, or under another root with
/// the same `tail` (a root moved, copied or spelled differently). False
/// when it names a file anywhere else.
bool PlaceIn(std::string_view path, const std::string& dir, std::string_view tail,
             std::string* placed);

/// True when `text` holds no control character (below 0x20) and none of
/// `forbidden`: the one test of names and paths that come from outside.
bool IsCleanText(std::string_view text, std::string_view forbidden);
/// True when `name` can stand as one entry of a directory: not empty, not
/// "." or "..", no '/' or '\' and no control character.
bool IsFileName(std::string_view name);

/// True when `path` is `dir` followed by one file name (see IsFileName).
bool IsFileIn(std::string_view path, std::string_view dir);

/// Appends `text` to `path` in one open-write-close; false if it cannot open.
bool AppendText(const std::string& path, std::string_view text);

/// Replaces `path` whole with `content`: written to a temporary name beside
/// it, synced and renamed over it, then the directory synced. On failure
/// the old file is untouched and `err` says what failed and the system's
/// reason ("cannot write <temp>: No space left on device").
bool ReplaceFile(const std::string& path, std::string_view content, std::string* err);
/// ReplaceFile for content made piece by piece: `next` puts the next piece in
/// its (emptied) string, leaves it empty at the end, and returns false when
/// the content cannot be made, which leaves the old file untouched.
bool ReplaceFileFrom(const std::string& path, const std::function<bool(std::string*)>& next,
                     std::string* err);

/// Test hook: makes chosen system calls of the file layer fail with a chosen
/// error, as a full disk or a refused directory would. Only tests arm it; an
/// unarmed seam costs each call one relaxed load.
class FaultSeam {
 public:
  enum Call { kOpen, kWrite, kFsync, kFdatasync, kSyncfs, kRename, kFtruncate, kCalls };
  struct Fault {
    Call call = kWrite;
    int nth = 1;            // the first failing call of its kind, counted from 1 after Arm
    int error = 0;          // the errno it fails with
    int times = 1;          // calls that fail from the nth on (kForever: all later ones)
    std::string path_part;  // when set, only calls on a file whose path holds it count
  };
  static constexpr int kForever = 1 << 30;

  /// Arms `fault`, counting calls afresh.
  static void Arm(const Fault& fault);
  /// Disarms; returns how many calls the fault made fail.
  static int Disarm();
  /// Counts a call of kind `call` on the file `path` or, without a path,
  /// on the descriptor `fd`; true, with errno set, when the armed fault
  /// makes it fail.
  static bool Fails(Call call, const char* path, int fd = -1) {
    return armed_.load(std::memory_order_relaxed) && Counts(call, path, fd);
  }

 private:
  static bool Counts(Call call, const char* path, int fd);
  static inline std::atomic<bool> armed_{false};
};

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
/// The shortest text that reads back to the same double (std::to_chars).
std::string ShortestString(double value);

/// Decimal text-to-integer as the C library's atoi reads it (leading white
/// space, one sign, digits up to the first non-digit, 0 without digits), but
/// saturating at the 32-bit range instead of overflowing.
int ToInt(std::string_view text);
/// ToInt for 64-bit values: saturating at the 64-bit range.
int64_t ToInt64(std::string_view text);
/// Decimal text-to-double as strtod reads it (0 when no number is there).
double ToDouble(const std::string& text);

}  // namespace olbek::platform
