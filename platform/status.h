// Result of a platform operation: a code and, on failure, a message that
// names what went wrong. A value type; nothing is thrown across the layer.
#pragma once

#include <string>
#include <utility>

namespace kestrel::platform {

class Status {
 public:
  enum class Code { kOk, kNotFound, kMalformed, kIoError, kInvalidArgument, kWrongType, kFailed };

  Status() = default;
  static Status Ok() { return Status(); }
  static Status NotFound(std::string msg) { return Status(Code::kNotFound, std::move(msg)); }
  static Status Malformed(std::string msg) { return Status(Code::kMalformed, std::move(msg)); }
  static Status IoError(std::string msg) { return Status(Code::kIoError, std::move(msg)); }
  static Status InvalidArgument(std::string msg) {
    return Status(Code::kInvalidArgument, std::move(msg));
  }
  static Status WrongType(std::string msg) { return Status(Code::kWrongType, std::move(msg)); }
  static Status Failed(std::string msg) { return Status(Code::kFailed, std::move(msg)); }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  const std::string& message() const { return message_; }
  bool IsNotFound() const { return code_ == Code::kNotFound; }
  bool IsMalformed() const { return code_ == Code::kMalformed; }

 private:
  Status(Code code, std::string msg) : code_(code), message_(std::move(msg)) {}
  Code code_ = Code::kOk;
  std::string message_;
};

}  // namespace kestrel::platform
