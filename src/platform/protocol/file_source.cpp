#include "platform/protocol/file_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace leaf {

namespace {
constexpr size_t kLookAheadBytes = 256 * 1024;
constexpr size_t kWindowBytes = 64 * 1024;
}  // namespace

FileSource::~FileSource() { Close(); }

int FileSource::Open(const std::string& path) {
  Close();
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return errno;
  struct stat st {};
  if (fstat(fd_, &st) == 0) {
    mtime_ = st.st_mtime;
    mode_ = static_cast<unsigned>(st.st_mode);
  }
  return 0;
}

void FileSource::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  start_ = end_ = 0;
  eof_ = false;
  windowStart_ = 0;
  windowLength_ = 0;
}

bool FileSource::Fill(size_t want) {
  if (end_ - start_ >= want || eof_) return true;
  if (ahead_.empty()) ahead_.resize(kLookAheadBytes);
  if (start_ > 0) {
    std::memmove(ahead_.data(), ahead_.data() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  while (end_ < ahead_.size() && !eof_) {
    ssize_t r = read(fd_, ahead_.data() + end_, ahead_.size() - end_);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) eof_ = true;
    end_ += static_cast<size_t>(r);
    if (end_ - start_ >= want) break;
  }
  return true;
}

size_t FileSource::Read(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (Available() == 0 && (!Fill(n - done) || Available() == 0)) break;
    size_t take = std::min(n - done, Available());
    std::memcpy(out + done, Data(), take);
    Consume(take);
    done += take;
  }
  return done;
}

const uint8_t* FileSource::Get(int64_t pos, size_t n) {
  if (window_.empty()) window_.resize(kWindowBytes);
  if (pos < windowStart_ || pos + static_cast<int64_t>(n) > windowStart_ + static_cast<int64_t>(windowLength_)) {
    windowStart_ = pos;
    windowLength_ = 0;
    while (windowLength_ < window_.size()) {
      ssize_t r = pread(fd_, window_.data() + windowLength_, window_.size() - windowLength_,
                        windowStart_ + static_cast<int64_t>(windowLength_));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      windowLength_ += static_cast<size_t>(r);
    }
    if (windowLength_ < n) return nullptr;
  }
  return window_.data() + (pos - windowStart_);
}

}  // namespace leaf
