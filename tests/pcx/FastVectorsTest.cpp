// The fast way's window routines against the rule they stand for, written out byte by
// byte: a code byte whose two top bits are set starts a run, and the byte after it is
// the run's value, whatever its bits.

#include "pcx/FastVectors.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

using PCX::detail::kWide;
using PCX::detail::RunCodeMask;
using PCX::detail::RunCodesAmong;
using PCX::detail::WideGrowthBound;

namespace {

bool looksLikeACode(std::uint8_t b)
{
    return (b & 0xC0) == 0xC0;
}

// Bit i set when byte i looks like a run code.
std::uint64_t highOf(const std::vector<std::uint8_t> &bytes)
{
    std::uint64_t high = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        high |= std::uint64_t(looksLikeACode(bytes[i])) << i;
    return high;
}

// The run codes of bytes that start with a code, walked one code at a time.
std::uint64_t walkedRunCodes(const std::vector<std::uint8_t> &bytes)
{
    std::uint64_t runs = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (looksLikeACode(bytes[i]))
            runs |= std::uint64_t{1} << i++; // the next byte is its value
    return runs;
}

std::vector<std::uint8_t> randomBytes(std::uint32_t &seed, std::size_t count, int codesIn10)
{
    std::vector<std::uint8_t> bytes(count);
    for (auto &b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        const std::uint8_t low = std::uint8_t(seed >> 8);
        b = int(seed >> 24) % 10 < codesIn10 ? std::uint8_t(0xC0 | low) : std::uint8_t(low & 0xBF);
    }
    return bytes;
}

} // namespace

TEST(RunCodesAmong, PicksTheRunCodesOfEveryStretch)
{
    struct Case {
        const char *what;
        std::vector<std::uint8_t> bytes;
        std::uint64_t runs;
    };
    std::vector<std::uint8_t> lastPlace(31, 0x01), allCodes(64, 0xFF), afterALiteral(64, 0xC1);
    lastPlace.push_back(0xC3);
    afterALiteral[0] = 0x3F;
    const Case cases[] = {
        {"literals only", {0x01, 0x3F, 0x80, 0xBF}, 0},
        {"a run whose value is a literal", {0xC5, 0x07, 0xC1, 0x00}, 0b0101},
        {"a value that looks like a code", {0xC5, 0xC7, 0x01}, 0b001},
        {"a stretch from an even place", {0xC4, 0xC3, 0xC5, 0xC1, 0x07}, 0b00101},
        {"a stretch from an odd place", {0x00, 0xC1, 0xC1, 0xC1}, 0b1010},
        {"stretches of both kinds", {0xC4, 0xC3, 0xC5, 0xC1, 0x07, 0xC2, 0xC2, 0xC2}, 0xA5},
        {"a code on the last place of 32", lastPlace, std::uint64_t{1} << 31},
        {"64 places that all look like codes", allCodes, 0x5555555555555555},
        {"63 of them after a literal", afterALiteral, 0xAAAAAAAAAAAAAAAA},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(walkedRunCodes(c.bytes), c.runs) << c.what << ": the case itself";
        EXPECT_EQ(RunCodesAmong(highOf(c.bytes)), c.runs) << c.what;
        if (c.bytes.size() <= 32) {
            EXPECT_EQ(RunCodesAmong(std::uint32_t(highOf(c.bytes))), c.runs) << c.what;
        }
    }
    // And windows of random bytes, from a few codes to nothing else.
    std::uint32_t seed = 5;
    for (int codesIn10 : {1, 3, 5, 7, 9, 10})
        for (int round = 0; round < 200; ++round) {
            const auto bytes = randomBytes(seed, 64, codesIn10);
            ASSERT_EQ(RunCodesAmong(highOf(bytes)), walkedRunCodes(bytes)) << codesIn10;
            const std::vector<std::uint8_t> half(bytes.begin(), bytes.begin() + 32);
            ASSERT_EQ(RunCodesAmong(std::uint32_t(highOf(half))), walkedRunCodes(half))
                << codesIn10;
        }
}

// What a window's loop asks of it: where the bytes that look like run codes are, and the
// most its codes can give (each such byte counted as its run, every other byte as 1).
TEST(WindowMasks, RunCodeMaskAndGrowthBoundAsTheBytesSay)
{
    std::uint32_t seed = 11;
    for (int codesIn10 : {0, 2, 5, 8, 10})
        for (int round = 0; round < 100; ++round) {
            const auto bytes = randomBytes(seed, kWide, codesIn10);
            const std::vector<std::uint8_t> first(bytes.begin(), bytes.begin() + 32);
            ASSERT_EQ(RunCodeMask(bytes.data()), highOf(first)) << codesIn10;
            std::size_t bound = 0;
            for (std::uint8_t b : bytes)
                bound += looksLikeACode(b) ? b & 0x3F : 1;
            ASSERT_EQ(WideGrowthBound(bytes.data()), bound) << codesIn10;
        }
}
