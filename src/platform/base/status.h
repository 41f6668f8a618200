#pragma once
// Status codes: the one table of every code a service reports (0 = success),
// and their words. Each service sets these through its Status()/StatusCode();
// the texts are what the caller and the sysop read.
#include <cstdint>
#include <string>

namespace leaf {

namespace status {
constexpr uint16_t kOk = 0;

// DOS and file errors (from errno by fs::DosErrorFromErrno).
constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kPathNotFound = 3;
constexpr uint16_t kTooManyOpenFiles = 4;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kInsufficientMemory = 8;
constexpr uint16_t kInvalidDrive = 15;
constexpr uint16_t kDiskFull = 101;
constexpr uint16_t kFileNotOpen = 103;
constexpr uint16_t kWriteProtected = 150;
constexpr uint16_t kDriveNotReady = 152;
constexpr uint16_t kDeviceReadError = 161;
constexpr uint16_t kGeneralFailure = 162;

// Serial line and queues.
constexpr uint16_t kOverrun = 2901;
constexpr uint16_t kParityError = 2902;
constexpr uint16_t kFramingError = 2903;
constexpr uint16_t kBufferFull = 2921;
constexpr uint16_t kNoChar = 2922;
constexpr uint16_t kTimeout = 2923;
constexpr uint16_t kStringTooLong = 2925;
constexpr uint16_t kUserAborted = 2926;

// Port and device.
constexpr uint16_t kBadPort = 8900;
constexpr uint16_t kPortNotOpen = 8902;
constexpr uint16_t kBadBaud = 8903;
constexpr uint16_t kNoUart = 8906;
constexpr uint16_t kNotSupported = 8911;

// Protocols.
constexpr uint16_t kXmodemInitFailed = 9900;
constexpr uint16_t kInitCancelled = 9901;
constexpr uint16_t kCancelRequested = 9902;
constexpr uint16_t kNoMatchingFiles = 9906;
constexpr uint16_t kEndOfFile = 9908;
constexpr uint16_t kHandshake = 9909;
constexpr uint16_t kUnexpectedChar = 9914;
constexpr uint16_t kBadCrc = 9915;
constexpr uint16_t kFileRejected = 9919;
constexpr uint16_t kTooManyErrors = 9920;
constexpr uint16_t kZmodemGarbage = 9929;
constexpr uint16_t kZmodemSkip = 9930;
constexpr uint16_t kZmodemBadPosition = 9931;
constexpr uint16_t kZmodemNoHandshake = 9934;

// Archives. The service reports some of its own codes with 10000 added;
// StatusText reads them as the code below.
constexpr uint16_t kArchiveNoMatchingFiles = 10000 + kNoMatchingFiles;
constexpr uint16_t kUnknownMethod = 19960;
constexpr uint16_t kArchiveBadCrc = 19962;
constexpr uint16_t kCannotCreate = 19963;
constexpr uint16_t kBadFormat = 9964;
constexpr uint16_t kNotLzh = 9965;
}  // namespace status

// The words of a 16-bit status code (taken modulo 10000; unknown codes give
// "Unknown error code " and the whole code).
std::string StatusText(uint32_t code);

}  // namespace leaf
