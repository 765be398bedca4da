/*
 * Checks the conversion between UTF-16 and WTF-8 in both directions. One table is encoded,
 * compared with exact bytes and decoded again, so a mistake made alike in both directions still
 * shows. The other holds byte strings that decoding must refuse with an empty optional.
 */
#include "platform/Wtf8.h"

#include <gtest/gtest.h>

namespace {

using platform::Utf16FromWtf8;
using platform::Wtf8FromUtf16;

// Names a Windows folder may hold, and their WTF-8 form: every one must come back as
// the very same UTF-16, or the file it names could not be opened again.
struct RoundTrip {
    const char *what;
    std::u16string utf16;
    std::string wtf8;
};

TEST(Wtf8, NamesComeBackUnchanged)
{
    // A lone surrogate takes the ordinary three-byte pattern: 0xD83D splits into the bits 1101,
    // 100000 and 111101, which gives ed a0 bd.
    const RoundTrip cases[] = {
        {"ASCII", u"picture.pcx", "picture.pcx"},
        {"two bytes", u"\u00e9t\u00e9.pcx", "\xc3\xa9t\xc3\xa9.pcx"},
        {"three bytes", u"\u212a.pcx", "\xe2\x84\xaa.pcx"},
        {"a pair", u"\U0001F600.pcx", "\xf0\x9f\x98\x80.pcx"},
        {"lone lead", std::u16string{u'a', char16_t(0xD83D), u'b'},
         "a\xed\xa0\xbd"
         "b"},
        {"lone trail", std::u16string{char16_t(0xDE00), u'.'}, "\xed\xb8\x80."},
        {"trail then lead", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
         "\xed\xb0\x80\xed\xa0\x80"},
        {"lead at the end", std::u16string{u'x', char16_t(0xDBFF)}, "x\xed\xaf\xbf"},
        {"last of two bytes and first of three", u"\u07ff\u0800", "\xdf\xbf\xe0\xa0\x80"},
        {"empty", u"", ""},
    };
    for (const RoundTrip &c : cases) {
        EXPECT_EQ(Wtf8FromUtf16(c.utf16), c.wtf8) << c.what;
        const std::optional<std::u16string> back = Utf16FromWtf8(c.wtf8);
        // An assertion, not an expectation, because the next line dereferences the optional.
        ASSERT_TRUE(back) << c.what;
        EXPECT_EQ(*back, c.utf16) << c.what;
    }
}

TEST(Wtf8, RefusesWhatNoNameWasWrittenAs)
{
    // The split pair is refused because its UTF-16 already has the form f0 9f 98 80 in the table
    // above; accepting both would give one name two spellings.
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"a lone continuation byte", "a\x80"},
        {"a cut sequence", "\xe2\x82"},
        {"an overlong slash", "\xc0\xaf"},
        {"an overlong three bytes", "\xe0\x80\xaf"},
        {"beyond Unicode", "\xf4\x90\x80\x80"},
        {"a pair as two sequences", "\xed\xa0\xbd\xed\xb8\x80"},
        {"a byte that starts nothing", "\xff"},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(Utf16FromWtf8(c.bytes)) << c.what;
}

} // namespace
