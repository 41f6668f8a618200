// The archive service: reading, extracting and writing LZH archives with
// level-0 headers. Member data always streams through small buffers.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "platform/archive/archive.h"
#include "platform/archive/lh1_decoder.h"
#include "platform/archive/lh1_encoder.h"
#include "platform/archive/lzh_header.h"
#include "platform/fs/dosfs.h"

namespace leaf {

namespace st = status;

namespace {

constexpr size_t kChunk = 16384;
constexpr uint64_t kProgressStep = 32768;
// Coded before a member that has not shrunk at all is given up on and
// stored (see AddOneFile).
constexpr uint64_t kSampleBytes = 32768;

// Status of a failed create or write of an output file: the DOS code where
// it says something the user can act on, else "Unable to create output file".
uint16_t OutputFailure(int err, const std::string& path) {
  int dos = fs::DosErrorForPath(err, path);
  if (dos == st::kPathNotFound || dos == st::kInvalidDrive || dos == st::kDiskFull || dos == st::kDriveNotReady)
    return static_cast<uint16_t>(dos);
  return st::kCannotCreate;
}

// Owns one open descriptor: closed when it goes, unless Close or Release
// took it first.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { Close(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  // The result of close(2): 0, or -1 with errno (a write can fail here).
  int Close() {
    int r = fd_ >= 0 ? ::close(fd_) : 0;
    fd_ = -1;
    return r;
  }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// One member's original bytes as they pass through: their CRC-16, their
// count and the progress callback, called at the start and then every
// 32 KB (and at the end when asked for).
class MemberStream {
 public:
  MemberStream(std::function<bool(uint64_t)> progress, uint64_t total, bool reportAtEnd)
      : progress_(std::move(progress)), total_(total), reportAtEnd_(reportAtEnd) {}
  // The first report (0 bytes); false when the callback cancels.
  bool Start() { return progress_(0); }
  void Count(const uint8_t* p, size_t n) {
    crc_ = Crc16Arc(p, n, crc_);
    done_ += n;
  }
  // Reports when a step has been passed; false when the callback cancels.
  bool Report() {
    if (done_ < next_ && !(reportAtEnd_ && done_ == total_)) return true;
    next_ = done_ + kProgressStep;
    return progress_(done_);
  }
  // From the start again (a member stored after coding it gained nothing).
  void Restart() {
    crc_ = 0;
    done_ = 0;
    next_ = kProgressStep;
  }
  uint16_t Crc() const { return crc_; }
  uint64_t Done() const { return done_; }

 private:
  std::function<bool(uint64_t)> progress_;
  uint64_t total_;
  bool reportAtEnd_;
  uint16_t crc_ = 0;
  uint64_t done_ = 0;
  uint64_t next_ = kProgressStep;
};

// Writes through a small buffer at an offset that can be moved back (for
// patching a header once the data behind it is known).
class OutFile {
 public:
  explicit OutFile(int fd) : fd_(fd) {}
  bool Write(const uint8_t* p, size_t n) {
    while (n > 0) {
      if (len_ == sizeof buf_ && !Flush()) return false;
      size_t take = std::min(n, sizeof buf_ - len_);
      std::memcpy(buf_ + len_, p, take);
      len_ += take;
      p += take;
      n -= take;
    }
    return true;
  }
  bool Write(const std::vector<uint8_t>& v) { return Write(v.data(), v.size()); }
  bool Flush() {
    size_t done = 0;
    while (done < len_) {
      ssize_t w = ::pwrite(fd_, buf_ + done, len_ - done, static_cast<off_t>(offset_ + done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error_ = w < 0 ? errno : ENOSPC;
        return false;
      }
      done += static_cast<size_t>(w);
    }
    offset_ += len_;
    len_ = 0;
    return true;
  }
  bool SeekTo(uint64_t off) {
    if (!Flush()) return false;
    offset_ = off;
    return true;
  }
  uint64_t Tell() const { return offset_ + len_; }
  int Error() const { return error_; }

 private:
  int fd_;
  uint64_t offset_ = 0;
  uint8_t buf_[32768];
  size_t len_ = 0;
  int error_ = 0;
};

ssize_t ReadAt(int fd, uint8_t* p, size_t n, uint64_t off) {
  for (;;) {
    ssize_t r = ::pread(fd, p, n, static_cast<off_t>(off));
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// Opens a file to read only when it is a regular one: without O_NONBLOCK
// a FIFO planted under an archive's name would hold the open until a
// writer came, and everything waiting behind it (a door's callers, a
// publication's build) with it. -1 with errno (EISDIR for anything but a
// regular file).
int OpenRegularFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.IsOpen()) return -1;
  struct stat sb;
  if (::fstat(fd.get(), &sb) != 0 || !S_ISREG(sb.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  // A regular file reads the same either way; the flag goes so that no
  // later read sees it.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd.Release();
}

uint64_t FileSize(int fd) {
  struct stat sb;
  return ::fstat(fd, &sb) == 0 ? static_cast<uint64_t>(sb.st_size) : 0;
}

struct ScannedMember {
  lzh::Header Header;
  uint64_t HeaderOffset = 0;
  uint64_t DataOffset = 0;
};

// Walks the headers of an archive from its first one. Stops at the end
// byte, at the end of the file, or at the first broken header (status).
class HeaderWalker {
 public:
  HeaderWalker(int fd, uint64_t first) : fd_(fd), next_(first), size_(FileSize(fd)) {}

  // True with m filled, false at the end or on an error (Status()).
  bool Next(ScannedMember* m) {
    uint8_t b[257];
    ssize_t got = ReadAt(fd_, b, sizeof b, next_);
    if (got < 0) {
      status_ = static_cast<uint16_t>(fs::DosErrorFromErrno(errno));
      return false;
    }
    switch (lzh::ParseHeader(b, static_cast<size_t>(got), &m->Header)) {
      case lzh::ParseResult::kEnd: return false;
      case lzh::ParseResult::kTruncated:
      case lzh::ParseResult::kBadFormat: status_ = st::kBadFormat; return false;
      case lzh::ParseResult::kOk: break;
    }
    m->HeaderOffset = next_;
    m->DataOffset = next_ + m->Header.Raw.size();
    // Data that the file does not hold: a cut-off archive.
    if (m->DataOffset + m->Header.PackedSize > size_) {
      status_ = st::kBadFormat;
      return false;
    }
    next_ = m->DataOffset + m->Header.PackedSize;
    return true;
  }
  uint16_t Status() const { return status_; }

 private:
  int fd_;
  uint64_t next_;
  uint64_t size_;
  uint16_t status_ = 0;
};

// Finds the first header within the first 2048 bytes: kOk with its offset,
// or the status that says why there is none.
uint16_t LocateFirstHeader(int fd, uint64_t* offset) {
  uint8_t b[lzh::kFirstHeaderSearch + 5];
  ssize_t got = ReadAt(fd, b, sizeof b, 0);
  if (got < 0) return static_cast<uint16_t>(fs::DosErrorFromErrno(errno));
  size_t limit = std::min<size_t>(static_cast<size_t>(got), lzh::kFirstHeaderSearch + 4);
  long at = lzh::FindFirstHeader(b, limit);
  if (at < 0) return st::kNotLzh;
  *offset = static_cast<uint64_t>(at);
  return st::kOk;
}

// The part of a stored name that is safe to create in the output
// directory: its last component, with any drive or directory dropped, and
// without control characters (a file name that a listing would print as
// a terminal command). False when nothing usable remains.
bool SafeMemberName(const std::string& stored, std::string* name) {
  if (stored.find('\0') != std::string::npos) return false;
  size_t cut = stored.find_last_of("/\\:");
  size_t from = cut == std::string::npos ? 0 : cut + 1;
  *name = fs::WithoutControlCharacters(std::string_view(stored).substr(from));
  return !name->empty() && *name != "." && *name != "..";
}

bool MatchesAny(const FileMaskList& masks, const std::string& name) {
  if (masks.Empty()) return true;
  for (const auto& m : masks.Masks())
    if (fs::MatchMask(fs::BaseNameOf(m), name)) return true;
  return false;
}

// Member order: by directory, then name, then extension, without regard
// to case (ties by exact bytes so that the order is total).
bool MemberLess(const std::string& a, const std::string& b) {
  std::string da = fs::DirectoryOf(a), db = fs::DirectoryOf(b);
  if (!fs::EqualsNoCase(da, db) || da != db) return fs::NameLess(da, db);
  std::string na = fs::StemOf(a), nb = fs::StemOf(b);
  if (na != nb) return fs::NameLess(na, nb);
  return fs::NameLess(fs::ExtensionOf(a), fs::ExtensionOf(b));
}

// Progress in the callback's 32-bit range, whatever the file's size.
void Scale(uint64_t& done, uint64_t& total) {
  while (total > static_cast<uint64_t>(INT32_MAX)) {
    total >>= 1;
    done >>= 1;
  }
}

}  // namespace

struct ArchiveService::Impl {
  std::string path;      // current archive, from Open or Create
  int fd = -1;           // open for reading after Open
  uint64_t firstHeader = 0;
  uint16_t createStatus = 0;  // a failed Create, reported again by AddFiles
  bool replacing = false;     // CreateReplacing: the old file's members are not kept

  ~Impl() { CloseFd(); }
  void CloseFd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

ArchiveService::ArchiveService() : impl_(std::make_unique<Impl>()) {}
ArchiveService::~ArchiveService() = default;

void ArchiveService::Open(const std::string& pathIn) {
  status_ = st::kOk;
  Close();
  const std::string path = fs::Located(pathIn);
  Fd fd(OpenRegularFile(path));
  if (!fd.IsOpen()) {
    status_ = static_cast<uint16_t>(fs::DosErrorForPath(errno, path));
    return;
  }
  uint64_t first = 0;
  uint16_t s = LocateFirstHeader(fd.get(), &first);
  if (s == st::kOk) {
    ScannedMember m;
    HeaderWalker w(fd.get(), first);
    if (!w.Next(&m) && w.Status() != 0) s = w.Status();
  }
  if (s != st::kOk) {
    status_ = s;
    return;
  }
  impl_->fd = fd.Release();
  impl_->path = path;
  impl_->firstHeader = first;
  impl_->createStatus = 0;
}

void ArchiveService::Close() {
  impl_->CloseFd();
  impl_->path.clear();
  impl_->createStatus = 0;
  impl_->replacing = false;
}

std::vector<ArchiveMember> ArchiveService::List() {
  status_ = st::kOk;
  std::vector<ArchiveMember> out;
  if (impl_->fd < 0) {
    status_ = st::kFileNotOpen;
    return out;
  }
  HeaderWalker w(impl_->fd, impl_->firstHeader);
  ScannedMember m;
  while (w.Next(&m)) {
    ArchiveMember a;
    a.Name = m.Header.Name;
    a.Method = m.Header.Method;
    a.PackedSize = m.Header.PackedSize;
    a.OriginalSize = m.Header.OriginalSize;
    a.DosTime = m.Header.DosTime;
    a.DosDate = m.Header.DosDate;
    a.Crc = m.Header.Crc;
    out.push_back(std::move(a));
  }
  status_ = w.Status();
  return out;
}

namespace {

// Reads one member's data (stored or -lh1-) and hands the original bytes
// to sink, checking the CRC; returns the status, or the sink's own when it
// fails.
uint16_t DecodeMember(int fd, const ScannedMember& m, const std::function<uint16_t(const uint8_t*, size_t)>& sink,
                      const std::function<bool(uint64_t)>& progress) {
  const lzh::Header& h = m.Header;
  bool stored = h.Method == "-lh0-";
  if (!stored && h.Method != "-lh1-") return st::kUnknownMethod;
  // Sizes that no stream of the method can have.
  if (stored ? h.PackedSize != h.OriginalSize
             : uint64_t{h.OriginalSize} > uint64_t{h.PackedSize} * 64 + 64)
    return st::kBadFormat;

  uint64_t offset = m.DataOffset;
  uint64_t end = m.DataOffset + h.PackedSize;
  bool readFailed = false;
  auto read = [&](uint8_t* p, size_t cap) -> size_t {
    size_t want = static_cast<size_t>(std::min<uint64_t>(cap, end - offset));
    if (want == 0) return 0;
    ssize_t r = ReadAt(fd, p, want, offset);
    if (r <= 0) {
      readFailed = true;
      return 0;
    }
    offset += static_cast<uint64_t>(r);
    return static_cast<size_t>(r);
  };

  uint8_t buf[kChunk];
  std::optional<lh1::Decoder> decoder;
  if (!stored) decoder.emplace(read, h.PackedSize, h.OriginalSize);
  MemberStream stream(progress, h.OriginalSize, true);
  if (!stream.Start()) return st::kUserAborted;
  while (stream.Done() < h.OriginalSize) {
    size_t n = stored ? read(buf, sizeof buf) : decoder->Read(buf, sizeof buf);
    if (n == 0) break;
    stream.Count(buf, n);
    if (uint16_t s = sink(buf, n)) return s;
    if (!stream.Report()) return st::kUserAborted;
  }
  if (stream.Done() < h.OriginalSize) return readFailed ? st::kGeneralFailure : st::kArchiveBadCrc;
  if ((decoder && decoder->Corrupt()) || stream.Crc() != h.Crc) return st::kArchiveBadCrc;
  return st::kOk;
}

}  // namespace

void ArchiveService::Extract(const FileMaskList& masks, const std::string& directory, fs::FoldedNames* known) {
  status_ = st::kOk;
  if (impl_->fd < 0) {
    status_ = st::kFileNotOpen;
    return;
  }
  if (nameCallback_) nameCallback_(impl_->path);
  const std::string dir = fs::WithTrailingSeparator(fs::NormalizeSeparators(directory));
  // The directory is listed once, when a name is first missed, not
  // scanned for each member.
  fs::FoldedNames listed;
  fs::FoldedNames& names = known ? *known : listed;
  Fd dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirFd.IsOpen()) {
    status_ = OutputFailure(errno, dir + "x");
    return;
  }
  HeaderWalker w(impl_->fd, impl_->firstHeader);
  ScannedMember m;
  int matched = 0;
  while (w.Next(&m)) {
    std::string name;
    if (!SafeMemberName(m.Header.Name, &name)) {
      status_ = st::kBadFormat;
      return;
    }
    if (!MatchesAny(masks, name)) continue;
    ++matched;

    // An existing file that differs only in case is the same DOS name:
    // write over it rather than beside it.
    struct stat existing;
    if (::fstatat(dirFd.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!names.Loaded()) names.Load(dir);
      if (auto spelt = names.Find(name)) name = *spelt;
    }
    const std::string target = dir + name;
    // Whatever had the name goes first and the member is made anew, through
    // the directory's descriptor: a link planted under the name (soft or
    // hard) is dropped, never written through.
    ::unlinkat(dirFd.get(), name.c_str(), 0);
    Fd out(::openat(dirFd.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out.IsOpen()) {
      status_ = OutputFailure(errno, target);
      return;
    }
    OutFile file(out.get());
    auto sink = [&](const uint8_t* p, size_t n) -> uint16_t {
      return file.Write(p, n) ? st::kOk : OutputFailure(file.Error(), target);
    };
    uint64_t total = m.Header.OriginalSize;
    auto progress = [&](uint64_t done) {
      if (!progressCallback_) return true;
      uint64_t d = done, t = total;
      Scale(d, t);
      return progressCallback_(static_cast<int32_t>(d), static_cast<int32_t>(t));
    };
    uint16_t s = DecodeMember(impl_->fd, m, sink, progress);
    if (s == st::kOk && !file.Flush()) s = OutputFailure(file.Error(), target);
    if (s == st::kOk) {
      std::time_t t = fs::FromDosStamp(fs::DosStamp{m.Header.DosDate, m.Header.DosTime});
      struct timespec times[2] = {{t, 0}, {t, 0}};
      ::futimens(out.get(), times);
    }
    if (out.Close() != 0 && s == st::kOk) s = OutputFailure(errno, target);
    if (s != st::kOk) {
      ::unlinkat(dirFd.get(), name.c_str(), 0);
      names.Remove(name);
      status_ = s;
      return;
    }
    names.Add(name);
  }
  if (w.Status() != 0) {
    status_ = w.Status();
    return;
  }
  if (matched == 0) status_ = st::kArchiveNoMatchingFiles;
}

void ArchiveService::Create(const std::string& pathIn) { CreateAt(pathIn, false); }

void ArchiveService::CreateReplacing(const std::string& pathIn) { CreateAt(pathIn, true); }

void ArchiveService::CreateAt(const std::string& pathIn, bool replacing) {
  status_ = st::kOk;
  Close();
  std::string path = fs::NormalizeSeparators(pathIn);
  std::string base = fs::BaseNameOf(path);
  if (fs::ExtensionOf(base).empty()) path += (!base.empty() && base.back() == '.') ? "LZH" : ".LZH";
  std::string dir = fs::DirectoryOf(path);
  if (!dir.empty()) {
    auto r = fs::Resolve(dir);
    struct stat sb;
    if (!r || ::stat(r->c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) {
      status_ = impl_->createStatus = st::kPathNotFound;
      return;
    }
    dir = fs::WithTrailingSeparator(*r);
  }
  path = dir + fs::BaseNameOf(path);
  if (!replacing && fs::Resolve(path)) {
    status_ = impl_->createStatus = st::kCannotCreate;
    return;
  }
  // Nothing is written yet: AddFiles makes the file, so a failed run leaves
  // no empty archive behind.
  impl_->path = path;
  impl_->replacing = replacing;
}

namespace {

struct NewMember {
  std::string Stored;  // name inside the archive
  std::string Source;  // file on disk
};

struct PlannedMember {
  std::string Stored;
  const NewMember* Fresh = nullptr;           // coded from a file
  const ScannedMember* Kept = nullptr;        // copied from the old archive
};

// Stores a member whose coding did not pay: its bytes as they are, read
// again from the start and written over the coded data from dataAt.
uint16_t StoreMember(OutFile& out, const std::string& outPath, int in, uint64_t dataAt, MemberStream& stream,
                     lzh::Header& h) {
  if (!out.SeekTo(dataAt)) return OutputFailure(out.Error(), outPath);
  h.Method = "-lh0-";
  stream.Restart();
  uint8_t buf[kChunk];
  for (;;) {
    ssize_t r = ReadAt(in, buf, sizeof buf, stream.Done());
    if (r < 0) return static_cast<uint16_t>(fs::DosErrorFromErrno(errno));
    if (r == 0) break;
    stream.Count(buf, static_cast<size_t>(r));
    if (!out.Write(buf, static_cast<size_t>(r))) return OutputFailure(out.Error(), outPath);
    if (stream.Done() > UINT32_MAX) return st::kCannotCreate;
    if (!stream.Report()) return st::kUserAborted;
  }
  h.PackedSize = h.OriginalSize = static_cast<uint32_t>(stream.Done());
  h.Crc = stream.Crc();
  return st::kOk;
}

// Codes one file into the archive at the writer's position: a header,
// then -lh1- data, or the file stored when it is empty or coding would not
// make it smaller. The header is patched once sizes and CRC are known.
uint16_t AddOneFile(OutFile& out, const std::string& outPath, const std::string& source, const std::string& stored,
                    const std::function<bool(int32_t, int32_t)>& callback, std::unique_ptr<lh1::Encoder>& coder) {
  Fd in(OpenRegularFile(source));
  if (!in.IsOpen()) return static_cast<uint16_t>(fs::DosErrorForPath(errno, source));
  struct stat sb;
  if (::fstat(in.get(), &sb) != 0) return static_cast<uint16_t>(fs::DosErrorFromErrno(errno));
  const uint64_t total = static_cast<uint64_t>(sb.st_size);
  if (total > UINT32_MAX) return st::kCannotCreate;  // more than the header's sizes can say
  auto progress = [&](uint64_t done) {
    if (!callback) return true;
    uint64_t d = std::min(done, total), t = total;
    Scale(d, t);
    return callback(static_cast<int32_t>(d), static_cast<int32_t>(t));
  };

  lzh::Header h;
  h.Method = "-lh1-";
  h.Name = stored;
  fs::DosStamp stamp = fs::ToDosStamp(sb.st_mtime);
  h.DosDate = stamp.Date;
  h.DosTime = stamp.Time;
  const uint64_t headerAt = out.Tell();
  if (!out.Write(lzh::BuildHeader(h))) return OutputFailure(out.Error(), outPath);
  const uint64_t dataAt = out.Tell();

  uint8_t buf[kChunk];
  MemberStream stream(progress, total, false);
  bool coded = false;
  if (!stream.Start()) return st::kUserAborted;
  if (total > 0) {
    bool writeFailed = false;
    auto sink = [&](const uint8_t* p, size_t n) {
      if (!out.Write(p, n)) writeFailed = true;
      return !writeFailed;
    };
    // One coder for the whole archive: a new one for each member would
    // make and clear its tables each time, which costs more than coding a
    // small member.
    // (A member of a gigabyte or more gets a coder of its own, whose
    // positions have the whole of their range to run through.)
    if (coder && total < lh1::kRestartLimit)
      coder->Restart(sink);
    else
      coder = std::make_unique<lh1::Encoder>(sink);
    lh1::Encoder& enc = *coder;
    bool tooBig = false;
    for (;;) {
      ssize_t r = ::read(in.get(), buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) return static_cast<uint16_t>(fs::DosErrorFromErrno(errno));
      if (r == 0) break;
      stream.Count(buf, static_cast<size_t>(r));
      enc.Write(buf, static_cast<size_t>(r));
      if (stream.Done() > UINT32_MAX) return st::kCannotCreate;
      if (writeFailed) return OutputFailure(out.Error(), outPath);
      if (enc.PackedBytes() >= std::max(total, stream.Done())) {
        tooBig = true;  // no gain: stop coding, store it instead
        break;
      }
      // A member whose first part does not shrink at all (an archive, a
      // picture, anything packed already) is stored without coding the
      // rest.
      if (enc.CodedBytes() >= kSampleBytes && enc.PackedBytes() >= enc.CodedBytes()) {
        tooBig = true;
        break;
      }
      if (!stream.Report()) return st::kUserAborted;
    }
    if (!tooBig) {
      enc.Finish();
      if (writeFailed) return OutputFailure(out.Error(), outPath);
      tooBig = enc.PackedBytes() >= stream.Done();
    }
    if (!tooBig) {
      coded = true;
      h.PackedSize = static_cast<uint32_t>(enc.PackedBytes());
      h.OriginalSize = static_cast<uint32_t>(stream.Done());
      h.Crc = stream.Crc();
    }
  }
  if (!coded) {
    if (uint16_t status = StoreMember(out, outPath, in.get(), dataAt, stream, h)) return status;
  }
  in.Close();
  if (!progress(total)) return st::kUserAborted;
  const uint64_t endAt = out.Tell();
  if (!out.SeekTo(headerAt) || !out.Write(lzh::BuildHeader(h)) || !out.SeekTo(endAt))
    return OutputFailure(out.Error(), outPath);
  return st::kOk;
}

// Copies a member of the old archive as it was: header bytes and packed
// data unchanged.
uint16_t CopyKeptMember(OutFile& out, const std::string& outPath, int oldFd, const ScannedMember& m) {
  if (!out.Write(m.Header.Raw)) return OutputFailure(out.Error(), outPath);
  uint64_t left = m.Header.PackedSize, off = m.DataOffset;
  uint8_t buf[kChunk];
  while (left > 0) {
    ssize_t r = ReadAt(oldFd, buf, static_cast<size_t>(std::min<uint64_t>(left, sizeof buf)), off);
    if (r <= 0) return st::kBadFormat;
    if (!out.Write(buf, static_cast<size_t>(r))) return OutputFailure(out.Error(), outPath);
    left -= static_cast<uint64_t>(r);
    off += static_cast<uint64_t>(r);
  }
  return st::kOk;
}

// The files that the masks name, in mask order, each mask in directory
// order; the archive itself (and its stand-ins, `skip`) never. A mask
// that matches no file is an error, as is a name too long for a header.
uint16_t GatherNewMembers(const FileMaskList& masks, const std::vector<fs::FileIdentity>& skip, bool withoutDirectory,
                          std::vector<NewMember>& fresh) {
  for (const auto& rawMask : masks.Masks()) {
    std::string mask = fs::NormalizeSeparators(rawMask);
    std::string dir, pattern;
    struct stat sb;
    auto resolved = fs::Resolve(mask);
    if (mask.back() == '/' || (resolved && ::stat(resolved->c_str(), &sb) == 0 && S_ISDIR(sb.st_mode))) {
      dir = fs::WithTrailingSeparator(resolved ? *resolved : mask);
      pattern = "*.*";
    } else {
      dir = fs::DirectoryOf(mask);
      pattern = fs::BaseNameOf(mask);
      if (!dir.empty()) {
        if (auto rd = fs::Resolve(dir)) dir = fs::WithTrailingSeparator(*rd);
      }
    }
    int err = 0;
    auto entries = fs::Search(dir, pattern, false, &err);
    if (err != 0) return static_cast<uint16_t>(err);
    size_t before = fresh.size();
    for (const auto& e : entries) {
      std::string source = dir + e.Name;
      struct stat fb;
      if (::stat(source.c_str(), &fb) != 0 || !S_ISREG(fb.st_mode)) continue;
      fs::FileIdentity id{fb.st_dev, fb.st_ino};
      if (std::find(skip.begin(), skip.end(), id) != skip.end()) continue;
      NewMember nm;
      nm.Source = source;
      if (withoutDirectory) {
        nm.Stored = e.Name;
      } else {
        std::string rel = dir;
        while (rel.rfind("./", 0) == 0) rel.erase(0, 2);
        while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
        std::replace(rel.begin(), rel.end(), '/', '\\');
        nm.Stored = rel + e.Name;
      }
      if (nm.Stored.size() > lzh::kMaxNameLength) return st::kCannotCreate;
      fresh.push_back(std::move(nm));
    }
    if (fresh.size() == before) return st::kFileNotFound;
  }
  if (fresh.empty()) return st::kFileNotFound;
  return st::kOk;
}

// One member per name: a later match replaces an earlier one. Names are
// looked up folded, so that the work stays linear in the member count.
std::vector<NewMember> OnePerName(const std::vector<NewMember>& fresh) {
  std::vector<NewMember> unique;
  std::unordered_set<std::string> seen;
  for (auto it = fresh.rbegin(); it != fresh.rend(); ++it)
    if (seen.insert(fs::LowerAscii(it->Stored)).second) unique.push_back(*it);
  return unique;
}

// The members of the archive as it stands (an empty file, or one that
// holds only the end byte, has none).
uint16_t ReadOldMembers(int fd, std::vector<ScannedMember>& old) {
  uint8_t first = 0;
  bool empty = FileSize(fd) == 0 || (ReadAt(fd, &first, 1, 0) == 1 && first == 0);
  if (empty) return st::kOk;
  uint64_t at = 0;
  uint16_t s = LocateFirstHeader(fd, &at);
  if (s != st::kOk) return s;
  HeaderWalker w(fd, at);
  ScannedMember m;
  while (w.Next(&m)) old.push_back(m);
  return w.Status();
}

// The new archive's members in member order: the new files, and the old
// members that none of them replaces.
std::vector<PlannedMember> PlanMembers(const std::vector<NewMember>& unique, const std::vector<ScannedMember>& old) {
  std::vector<PlannedMember> plan;
  std::unordered_set<std::string> fresh;
  for (const auto& n : unique) {
    plan.push_back(PlannedMember{n.Stored, &n, nullptr});
    fresh.insert(fs::LowerAscii(n.Stored));
  }
  for (const auto& o : old)
    if (!fresh.count(fs::LowerAscii(o.Header.Name))) plan.push_back(PlannedMember{o.Header.Name, nullptr, &o});
  std::stable_sort(plan.begin(), plan.end(),
                   [](const PlannedMember& a, const PlannedMember& b) { return MemberLess(a.Stored, b.Stored); });
  return plan;
}

// Writes the whole new archive into outFd: every planned member, then the
// end byte, and cuts the file there.
uint16_t WriteArchive(int outFd, const std::string& outPath, const std::vector<PlannedMember>& plan, int oldFd,
                      const std::function<bool(int32_t, int32_t)>& callback) {
  OutFile out(outFd);
  std::unique_ptr<lh1::Encoder> coder;
  for (const auto& pm : plan) {
    uint16_t s = pm.Kept ? CopyKeptMember(out, outPath, oldFd, *pm.Kept)
                         : AddOneFile(out, outPath, pm.Fresh->Source, pm.Stored, callback, coder);
    if (s != st::kOk) return s;
  }
  uint8_t zero = 0;
  if (!out.Write(&zero, 1) || !out.Flush()) return OutputFailure(out.Error(), outPath);
  if (::ftruncate(outFd, static_cast<off_t>(out.Tell())) != 0) return OutputFailure(errno, outPath);
  return st::kOk;
}

}  // namespace

void ArchiveService::AddFiles(const FileMaskList& masks) {
  status_ = st::kOk;
  if (impl_->createStatus != 0) {
    status_ = impl_->createStatus;
    return;
  }
  if (impl_->path.empty()) {
    status_ = st::kFileNotOpen;
    return;
  }
  // The archive is about to be replaced; a reader of the old one would
  // see stale offsets.
  impl_->CloseFd();
  const std::string archivePath = impl_->path;
  if (nameCallback_) nameCallback_(archivePath);

  std::string stem = fs::DirectoryOf(archivePath) + fs::StemOf(archivePath);
  const std::string oldPath = stem + ".)1(";
  const std::string newPath = stem + ".)2(";
  // Never add the archive (or its stand-ins) to itself.
  std::vector<fs::FileIdentity> skip;
  for (const auto* p : {&archivePath, &oldPath, &newPath})
    if (auto id = fs::IdentityOf(*p)) skip.push_back(*id);

  std::vector<NewMember> fresh;
  if (uint16_t s = GatherNewMembers(masks, skip, storeWithoutDirectory_, fresh)) {
    status_ = s;
    return;
  }
  const std::vector<NewMember> unique = OnePerName(fresh);

  // The members of the archive as it stands, to keep those not replaced.
  bool hadOld = !impl_->replacing && ::access(archivePath.c_str(), F_OK) == 0;
  Fd oldFd(hadOld ? OpenRegularFile(archivePath) : -1);
  std::vector<ScannedMember> old;
  if (hadOld) {
    if (!oldFd.IsOpen()) {
      status_ = static_cast<uint16_t>(fs::DosErrorForPath(errno, archivePath));
      return;
    }
    if (uint16_t s = ReadOldMembers(oldFd.get(), old)) {
      status_ = s;
      return;
    }
  }
  const std::vector<PlannedMember> plan = PlanMembers(unique, old);

  // The new archive is written beside the old one as ".)2(" and takes the
  // real name only when it is complete and on the disk: one rename, so
  // that after a crash, a kill or a full disk either the old archive or the
  // whole new one has the name.
  // A leftover of a killed run (or a link planted under the name) goes
  // first; the stand-in is always a fresh file.
  ::unlink(newPath.c_str());
  Fd outFd(::open(newPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!outFd.IsOpen()) {
    status_ = OutputFailure(errno, newPath);
    return;
  }
  // Only the file this run made is renamed or erased under the stand-in's
  // name: had another writer (one that ignored the compiler's lock) put its
  // own there, that one could be half written.
  struct stat made;
  const bool known = ::fstat(outFd.get(), &made) == 0;
  auto stillOurs = [&] {
    auto now = fs::IdentityOf(newPath);
    return known && now && *now == fs::FileIdentity{made.st_dev, made.st_ino};
  };
  auto restore = [&] {
    if (stillOurs()) ::unlink(newPath.c_str());
  };
  uint16_t s = WriteArchive(outFd.get(), newPath, plan, oldFd.get(), progressCallback_);
  if (s == st::kOk && ::fsync(outFd.get()) != 0) s = OutputFailure(errno, newPath);
  if (outFd.Close() != 0 && s == st::kOk) s = OutputFailure(errno, newPath);
  oldFd.Close();
  if (s == st::kOk && !stillOurs()) s = st::kCannotCreate;
  if (s == st::kOk && ::rename(newPath.c_str(), archivePath.c_str()) != 0) s = OutputFailure(errno, archivePath);
  if (s != st::kOk) {
    restore();
    status_ = s;
    return;
  }
  // The rename itself is on the disk only once the directory is.
  const std::string where = fs::DirectoryOf(archivePath);
  int dirFd = ::open(where.empty() ? "." : where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    if (::fsync(dirFd) != 0 && errno != EINVAL) status_ = OutputFailure(errno, archivePath);
    ::close(dirFd);
  }
}

}  // namespace leaf
