#include "internal/log/rotation.h"

namespace logger {

RotatingLog::RotatingLog(LogFileOps& file, std::uint64_t sizeAtOpen, std::uint64_t limit, Header header)
    : file_(file), size_(sizeAtOpen), limit_(limit), nextTry_(limit), header_(header) {}

void RotatingLog::Write(std::string_view bytes) {
    if (size_ > 0 && size_ + bytes.size() > nextTry_) {
        if (const auto fresh = file_.MoveAside()) {
            size_ = *fresh;
            nextTry_ = limit_;
            // Before this run's first line the file gets the lines held since
            // the start, which begin with the header's own.
            if (header_ != nullptr && wrote_) {
                const std::string header = header_();
                file_.Append(header);
                size_ += header.size();
            }
        } else {
            nextTry_ = size_ + bytes.size() + kRotationRetryBytes;
        }
    }
    file_.Append(bytes);
    size_ += bytes.size();
    wrote_ = true;
}

}  // namespace logger
