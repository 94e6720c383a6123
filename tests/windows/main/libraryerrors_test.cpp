// The C++ library's own throws as loomstead.exe has them (main/libraryerrors.cpp
// linked in): the texts that the shell's boundaries log from what(), and the
// types they tell apart (std::bad_alloc first, then std::exception).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// Makes the C++ library throw through small lambdas and checks what a handler receives that tries
// std::bad_alloc before std::exception. The first table compares the exact what() text. The second
// compares only the type, so its rows leave the text empty and nothing reads it.
struct Case {
    const char* name;
    std::function<void()> run;
    std::string what;
};

TEST(LibraryErrors, ChecksThrowStandardExceptionsWithTheLibrarysTexts) {
    const std::vector<Case> cases = {
        {"substr past the end", [] { (void)std::string("abc").substr(5); },
         "basic_string::substr: __pos (which is 5) > this->size() (which is 3)"},
        {"string at", [] { (void)std::string("x").at(3); },
         "basic_string::at: __n (which is 3) >= this->size() (which is 1)"},
        {"vector at", [] { (void)std::vector<int>(2).at(7); },
         "vector::_M_range_check: __n (which is 7) >= this->size() (which is 2)"},
        {"string too long", [] { std::string s; s.reserve(s.max_size() + 1); }, "basic_string::_M_create"},
        {"vector too long", [] { std::vector<int> v; v.reserve(v.max_size() + 1); }, "vector::reserve"},
        {"stoi not a number", [] { (void)std::stoi("x"); }, "stoi"},
        {"stoi out of range", [] { (void)std::stoi("99999999999999"); }, "stoi"},
    };
    for (const Case& c : cases) {
        bool caught = false;
        try {
            c.run();
        } catch (const std::bad_alloc&) {
            // std::bad_alloc derives from std::exception, so its handler has to stand first or it
            // would never be reached. The flag stays false here, so the row also fails the check
            // after the handlers.
            ADD_FAILURE() << c.name << ": caught as bad_alloc";
        } catch (const std::exception& e) {
            caught = true;
            EXPECT_EQ(std::string(e.what()), c.what) << c.name;
        }
        EXPECT_TRUE(caught) << c.name;
    }
}

TEST(LibraryErrors, AllocationFailuresStayBadAlloc) {
    // SIZE_MAX / sizeof(int) elements still have a byte count that fits size_t, but no object can
    // be that large, so the allocator refuses before asking for memory.
    const std::vector<Case> cases = {
        {"allocator past its size", [] { (void)std::allocator<int>().allocate(SIZE_MAX / sizeof(int)); }, ""},
        {"the library's helper", [] { std::__throw_bad_alloc(); }, ""},
    };
    for (const Case& c : cases) {
        bool caught = false;
        try {
            c.run();
        } catch (const std::bad_alloc&) {
            // Another exception type ends in the empty handler below, so the loop goes on and the
            // row is reported by its name.
            caught = true;
        } catch (...) {
        }
        EXPECT_TRUE(caught) << c.name;
    }
}

}  // namespace
