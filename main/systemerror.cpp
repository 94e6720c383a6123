// The exception GCC's C++ library throws when a lock or a once-flag fails,
// replaced so that the library's error-category tables and the exception
// classes they build (with the string code they bring, about 30 KB) stay out
// of loomstead.exe. Linked into the executable only: a program that uses
// another part of the library's system_error.o (GoogleTest does) gets this
// helper from there, and the link would stop at the duplicate.
//
// The library throws std::system_error(std::error_code(code,
// std::generic_category())), whose what() is the generic category's message
// for the code, which is strerror's text. The shell's boundaries catch it as
// std::exception and log what(), so it throws a std::exception with that text.
#include <cstring>
#include <exception>

#if defined(__GLIBCXX__)

namespace {

class SystemError final : public std::exception {
public:
    explicit SystemError(int code) noexcept {
        std::strncpy(text_, std::strerror(code), sizeof text_ - 1);
        text_[sizeof text_ - 1] = '\0';
    }
    const char* what() const noexcept override { return text_; }

private:
    char text_[128];
};

}  // namespace

namespace std {
void __throw_system_error(int code) { throw SystemError(code); }
}  // namespace std

#endif
