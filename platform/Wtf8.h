#pragma once
// Windows names are UTF-16 that need not be well formed: a surrogate may stand alone.
// The program holds names as 8-bit strings, so they are kept as WTF-8 (UTF-8 that also
// writes a lone surrogate as its three bytes), which turns back into the very same
// UTF-16, and no file is lost for its name.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The UTF-16 code units as WTF-8: well-formed pairs as one code point, lone surrogates
// as themselves.
std::string Wtf8FromUtf16(std::u16string_view text);

// The WTF-8 (so also UTF-8) text as UTF-16; nullopt when it is neither, or holds a
// surrogate pair written as two three-byte sequences (WTF-8 writes a pair as one).
std::optional<std::u16string> Utf16FromWtf8(std::string_view text);

} // namespace platform
