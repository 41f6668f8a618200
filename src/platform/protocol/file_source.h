#pragma once
// The file a sender sends: opened once by the sender base (by the path as
// it exists on disk) and read by the protocol in the way it needs: in
// order into its own buffer (XMODEM, ASCII), in order with a look-ahead
// kept contiguous (Kermit, whose repeat groups may take many bytes for one
// packet), or by position (ZMODEM, whose receiver may ask for any
// position again).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace leaf {

class FileSource {
 public:
  FileSource() = default;
  ~FileSource();
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens path for reading: 0, or the errno of the failure.
  int Open(const std::string& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // The file's modification time and mode bits, as it was opened.
  std::time_t ModifiedTime() const { return mtime_; }
  unsigned Mode() const { return mode_; }

  // In order: up to n bytes into out (fewer only at the end of the file or
  // on a read error).
  size_t Read(uint8_t* out, size_t n);

  // In order, with look-ahead: makes at least `want` bytes available (fewer
  // only at the end of the file); false on a read error.
  bool Fill(size_t want);
  const uint8_t* Data() const { return ahead_.data() + start_; }
  size_t Available() const { return end_ - start_; }
  void Consume(size_t n) { start_ += n; }

  // By position: points at n bytes at pos (n no more than the 64 KB
  // window); nullptr on a read error or when the file holds fewer.
  const uint8_t* Get(int64_t pos, size_t n);

 private:
  int fd_ = -1;
  std::time_t mtime_ = 0;
  unsigned mode_ = 0;
  // The in-order look-ahead (made on first use).
  std::vector<uint8_t> ahead_;
  size_t start_ = 0, end_ = 0;
  bool eof_ = false;
  // The positional window (made on first use).
  std::vector<uint8_t> window_;
  int64_t windowStart_ = 0;
  size_t windowLength_ = 0;
};

}  // namespace leaf
