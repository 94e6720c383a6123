// The scope-exit helper runs its cleanup exactly once, at the end of the
// scope it was made in, however that scope is left.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "internal/scope/scopeexit.h"

namespace {

struct LeaveCase {
    const char* name;
    void (*leave)(std::vector<std::string>& journal);
};

// The inner block ends before the last push, so the order body, cleanup, after shows that cleanup
// runs at the closing brace, not at the function's return.
void AtTheEndOfTheBlock(std::vector<std::string>& journal) {
    {
        const scope::ScopeExit done([&] { journal.push_back("cleanup"); });
        journal.push_back("body");
    }
    journal.push_back("after");
}

void ByAnEarlyReturn(std::vector<std::string>& journal) {
    const scope::ScopeExit done([&] { journal.push_back("cleanup"); });
    journal.push_back("body");
    // The line above has just pushed an entry, so this test holds and the push of "never" is not
    // reached.
    if (!journal.empty()) {
        return;
    }
    journal.push_back("never");
}

void ByAnException(std::vector<std::string>& journal) {
    try {
        // The guard lives inside the try block, so unwinding destroys it before the handler's body
        // runs: "cleanup" comes before "caught".
        const scope::ScopeExit done([&] { journal.push_back("cleanup"); });
        journal.push_back("body");
        throw std::runtime_error("out");
    } catch (const std::runtime_error&) {
        journal.push_back("caught");
    }
}

// Locals are destroyed in reverse order of construction, so `inner` writes before `outer`.
void NestedInReverseOrder(std::vector<std::string>& journal) {
    const scope::ScopeExit outer([&] { journal.push_back("outer"); });
    const scope::ScopeExit inner([&] { journal.push_back("inner"); });
    journal.push_back("body");
}

TEST(ScopeExit, RunsItsCleanupOnceHoweverTheScopeIsLeft) {
    const struct {
        LeaveCase c;
        std::vector<std::string> journal;
    } cases[] = {
        {{"at the end of the block", &AtTheEndOfTheBlock}, {"body", "cleanup", "after"}},
        {{"by an early return", &ByAnEarlyReturn}, {"body", "cleanup"}},
        {{"by an exception", &ByAnException}, {"body", "cleanup", "caught"}},
        {{"two, last made first run", &NestedInReverseOrder}, {"body", "inner", "outer"}},
    };
    for (const auto& k : cases) {
        // A fresh journal for each case keeps a missing or doubled cleanup from being hidden by
        // another case's entries.
        std::vector<std::string> journal;
        k.c.leave(journal);
        EXPECT_EQ(journal, k.journal) << k.c.name;
    }
}

}  // namespace
