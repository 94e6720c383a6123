// What a mail link keeps on its way to the mail program, as a table.
#include "rules/mailto.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
    const char* name;
    std::string address;
    std::optional<std::string> rebuilt;
};

const Case kCases[] = {
    {"Plain", "mailto:a@example.com", "mailto:a@example.com"},
    {"Several", "mailto:a@example.com,b@example.com", "mailto:a@example.com,b@example.com"},
    {"NoRecipient", "mailto:?to=a@example.com", "mailto:?to=a@example.com"},
    {"UpperCaseScheme", "MAILTO:a@example.com", "mailto:a@example.com"},
    {"TheFiveFields", "mailto:a@x.example?to=b@x.example&cc=c@x.example&bcc=d@x.example&subject=Hi&body=Yo",
     "mailto:a@x.example?to=b@x.example&cc=c@x.example&bcc=d@x.example&subject=Hi&body=Yo"},
    {"FieldNamesInAnyCase", "mailto:a@x.example?Subject=Hi&BODY=Yo", "mailto:a@x.example?subject=Hi&body=Yo"},
    {"EscapesStay", "mailto:a@x.example?subject=Hello%20there%26more",
     "mailto:a@x.example?subject=Hello%20there%26more"},
    // What a mail program may take as a file, and every other field, is left out.
    {"Attach", "mailto:x@evil.example?attach=C:/Users/me/secret.docx", "mailto:x@evil.example"},
    {"AttachmentBetweenOthers", "mailto:x@evil.example?subject=Hi&attachment=/etc/passwd&body=Yo",
     "mailto:x@evil.example?subject=Hi&body=Yo"},
    {"EscapedFieldName", "mailto:x@evil.example?%61ttach=/etc/passwd", "mailto:x@evil.example"},
    {"EscapedKeptName", "mailto:x@evil.example?%73ubject=Hi", "mailto:x@evil.example?subject=Hi"},
    {"FromAndHeaders", "mailto:x@evil.example?from=ceo@x.example&in-reply-to=1&X-Mailer=y", "mailto:x@evil.example"},
    {"FieldWithoutValue", "mailto:a@x.example?subject&body=Yo", "mailto:a@x.example?body=Yo"},
    {"EmptyFields", "mailto:a@x.example?&&subject=Hi&", "mailto:a@x.example?subject=Hi"},
    {"OnlyDroppedFields", "mailto:a@x.example?attach=x", "mailto:a@x.example"},
    {"Fragment", "mailto:a@x.example?subject=Hi#attach=x", "mailto:a@x.example?subject=Hi"},
    // Backslashes, written or escaped, anywhere: a Windows or UNC path.
    {"BackslashInAttach", "mailto:x@evil.example?attach=C:\\Users\\me\\secret.docx", std::nullopt},
    {"UncInAttachment", "mailto:x@evil.example?attachment=\\\\evil.example\\share\\a", std::nullopt},
    {"BackslashInBody", "mailto:a@x.example?body=C:\\temp", std::nullopt},
    {"EscapedBackslash", "mailto:a@x.example?subject=%5C%5Cevil.example%5Cshare", std::nullopt},
    {"EscapedBackslashLowerCase", "mailto:a@x.example?body=%5c", std::nullopt},
    {"BackslashInRecipient", "mailto:\\\\evil.example\\a@x.example", std::nullopt},
    // A line break outside the body would start a header of its own.
    {"LineBreakInSubject", "mailto:a@x.example?subject=a%0D%0ABcc:spy@evil.example", std::nullopt},
    {"LineFeedInSubject", "mailto:a@x.example?subject=a%0abcc:spy@evil.example", std::nullopt},
    {"LineBreakInTo", "mailto:a@x.example?to=b@x.example%0D%0ASubject:x", std::nullopt},
    {"LineBreakInRecipients", "mailto:a@x.example%0D%0ABcc:spy@evil.example", std::nullopt},
    {"LineBreakInBody", "mailto:a@x.example?body=line%0D%0Aline", "mailto:a@x.example?body=line%0D%0Aline"},
    // A line break in a field that is left out does not matter.
    {"LineBreakInADroppedField", "mailto:a@x.example?x-note=a%0D%0Ab", "mailto:a@x.example"},
    // An escaped escape is text, not a line break.
    {"EscapedPercent", "mailto:a@x.example?subject=100%250A", "mailto:a@x.example?subject=100%250A"},
    // No mail link.
    {"Https", "https://x.example/", std::nullopt},
    {"Short", "mail", std::nullopt},
    {"Empty", "", std::nullopt},
};

class MailtoTest : public ::testing::TestWithParam<Case> {};

TEST_P(MailtoTest, Rebuilds) {
    const Case& c = GetParam();
    EXPECT_EQ(edge::RebuildMailto(c.address), c.rebuilt) << c.address;
}

INSTANTIATE_TEST_SUITE_P(Rows, MailtoTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What is rebuilt is rebuilt to itself.
TEST(MailtoTest, IsItsOwnForm) {
    for (const Case& c : kCases) {
        if (c.rebuilt) {
            EXPECT_EQ(edge::RebuildMailto(*c.rebuilt), c.rebuilt) << c.name;
        }
    }
}

}  // namespace
