#include "internal/log/rotation.h"

namespace logger {

RotatingLog::RotatingLog(LogFileOps& file, std::uint64_t sizeAtOpen, std::uint64_t limit)
    : file_(file), size_(sizeAtOpen), limit_(limit), nextTry_(limit) {}

void RotatingLog::Write(std::string_view bytes) {
    if (size_ > 0 && size_ + bytes.size() > nextTry_) {
        if (const auto fresh = file_.MoveAside()) {
            size_ = *fresh;
            nextTry_ = limit_;
        } else {
            nextTry_ = size_ + bytes.size() + kRotationRetryBytes;
        }
    }
    file_.Append(bytes);
    size_ += bytes.size();
}

}  // namespace logger
