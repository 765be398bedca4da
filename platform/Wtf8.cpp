/*
 * Converts names between UTF-16 and WTF-8. One direction takes any input, joining surrogate pairs
 * before a shared encoder writes each code point. The other sorts by lead byte and refuses
 * whatever the first could not have written, so no two accepted byte strings give the same UTF-16.
 */
#include "platform/Wtf8.h"

namespace platform {

namespace {

// Surrogates are not refused: a lone 0xD800 takes the three-byte branch and becomes ED A0 80.
void Append(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

bool IsLead(char32_t c)
{
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsTrail(char32_t c)
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

} // namespace

std::string Wtf8FromUtf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // The bounds test must come before the look ahead. D83D DE00 gives 0x10000 + 0xF400 +
        // 0x200 = 0x1F600, and ++i steps over the trail.
        if (IsLead(c) && i + 1 < text.size() && IsTrail(text[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        Append(out, c);
    }
    return out;
}

std::optional<std::u16string> Utf16FromWtf8(std::string_view text)
{
    std::u16string out;
    // Enough for any input, since no sequence yields more code units than it has bytes.
    out.reserve(text.size());
    bool lastWasLead = false; // a lone lead surrogate just written
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        // 0 marks a byte that cannot start a sequence: a stray continuation byte, or 0xF8 and
        // above.
        const int length = b < 0x80         ? 1
                           : (b >> 5) == 6  ? 2
                           : (b >> 4) == 14 ? 3
                           : (b >> 3) == 30 ? 4
                                            : 0;
        if (length == 0 || i + std::size_t(length) > text.size())
            return std::nullopt;
        char32_t c = length == 1   ? b
                     : length == 2 ? (b & 0x1F)
                     : length == 3 ? (b & 0x0F)
                                   : (b & 0x07);
        for (int k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + std::size_t(k)]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            c = (c << 6) | (next & 0x3F);
        }
        // The shortest form only, and nothing beyond Unicode.
        static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 decodes to 0, below the 0x80 that two bytes must reach, so it is refused.
        if (c < kLeast[length] || c > 0x10FFFF)
            return std::nullopt;
        // Otherwise ED A0 BD ED B8 80 and F0 9F 98 80 would both turn into D83D DE00.
        if (lastWasLead && IsTrail(c))
            return std::nullopt; // a pair is written as one code point
        lastWasLead = IsLead(c);
        if (c >= 0x10000) {
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += std::size_t(length);
    }
    return out;
}

} // namespace platform
