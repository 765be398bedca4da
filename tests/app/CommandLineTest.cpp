// How arguments are written into a Windows command line. On Windows the line is also
// split again by the system's own parser, which must give back each argument as it was.
#include "app/ConverterStart.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "app/WinApi.h"

#include <shellapi.h>
#endif

namespace {

struct LineCase {
    const char *what;
    std::vector<std::string> argv;
    std::string line;
};

// In the backslash case the argument is a, backslash, quote, b. Its backslash is doubled and the
// quote gets one of its own, so three stand before the quote. A trailing backslash inside quotes
// is doubled because a single one would escape the closing quote.
const LineCase kLines[] = {
    {"plain words stay as they are",
     {"C:\\p\\rirerav.exe", "a.pcx", "b.qov"},
     "C:\\p\\rirerav.exe a.pcx b.qov"},
    {"a blank quotes the argument",
     {"p", "C:\\My Pictures\\a b.pcx"},
     "p \"C:\\My Pictures\\a b.pcx\""},
    {"a tab quotes it too", {"p", "a\tb"}, "p \"a\tb\""},
    {"an empty argument is a pair of quotes", {"p", "", "x"}, "p \"\" x"},
    {"a quote is escaped", {"p", "say \"hi\""}, "p \"say \\\"hi\\\"\""},
    {"a quote without a blank quotes the argument", {"p", "a\"b"}, "p \"a\\\"b\""},
    {"backslashes before a quote are doubled", {"p", "a\\\"b"}, "p \"a\\\\\\\"b\""},
    {"a trailing backslash in quotes is doubled",
     {"p", "C:\\My Pictures\\"},
     "p \"C:\\My Pictures\\\\\""},
    {"backslashes elsewhere stay single", {"p", "C:\\a b\\c\\\\d"}, "p \"C:\\a b\\c\\\\d\""},
    {"a trailing backslash without a blank stays", {"p", "C:\\dir\\"}, "p C:\\dir\\"},
    {"non-ASCII passes through", {"p", "\xc3\xa9t\xc3\xa9 1.pcx"}, "p \"\xc3\xa9t\xc3\xa9 1.pcx\""},
};

// Each expected line is compared with the built one; on Windows it is also split again, so a wrong
// entry in the table itself would show up there.
TEST(WindowsCommandLine, QuotesByTheRulesProgramsSplitBy)
{
    for (const LineCase &c : kLines) {
        EXPECT_EQ(app::WindowsCommandLine(c.argv), c.line) << c.what;
#ifdef _WIN32
        int count = 0;
        // The result is one block holding the pointers and all the strings, so a single LocalFree
        // releases it, after the strings have been copied out.
        wchar_t **split = ::CommandLineToArgvW(app::win::Wide(c.line).c_str(), &count);
        ASSERT_TRUE(split) << c.what;
        std::vector<std::string> back;
        for (int i = 0; i < count; ++i)
            back.push_back(app::win::Narrow(split[i]));
        ::LocalFree(split);
        EXPECT_EQ(back, c.argv) << c.what;
#endif
    }
}

} // namespace
