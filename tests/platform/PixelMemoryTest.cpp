#include "platform/PixelMemory.h"
#include "platform/Graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

using namespace platform;

namespace {

constexpr std::size_t kHuge = PixelMemory::kHugePageBytes;

#ifdef _WIN32
// Whether the page holding address is memory of this process: committed, not only a
// reserved address nor a page given back.
bool isMapped(const void *address)
{
    MEMORY_BASIC_INFORMATION info{};
    EXPECT_NE(::VirtualQuery(address, &info, sizeof info), 0u);
    return info.State == MEM_COMMIT;
}
#else
std::size_t pageSize()
{
    return std::size_t(::sysconf(_SC_PAGESIZE));
}

// Whether the page holding address is mapped in this process: mincore fails with
// ENOMEM for an address outside every mapping.
bool isMapped(const void *address)
{
    const auto page = reinterpret_cast<std::uintptr_t>(address) & ~(pageSize() - 1);
    unsigned char resident = 0;
    if (::mincore(reinterpret_cast<void *>(page), 1, &resident) == 0)
        return true;
    EXPECT_EQ(errno, ENOMEM);
    return false;
}

// The "Key: value" fields of the /proc/self/smaps entry of the mapping that holds
// address, values as their first number (kB for sizes).
std::optional<std::vector<std::pair<std::string, long>>> smapsOf(const void *address)
{
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    std::vector<std::pair<std::string, long>> fields;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (line.find(':') == std::string::npos || line.find(':') > line.find(' ')) {
            // A mapping's first line: "start-end perms offset dev inode path".
            if (inside)
                return fields;
            head >> std::hex >> start >> dash >> end;
            inside = dash == '-' && start <= at && at < end;
            continue;
        }
        if (inside) {
            const std::string key = line.substr(0, line.find(':'));
            std::istringstream value(line.substr(line.find(':') + 1));
            long number = 0;
            value >> number;
            fields.emplace_back(key, number);
        }
    }
    if (inside)
        return fields;
    return std::nullopt;
}

long field(const std::vector<std::pair<std::string, long>> &fields, const std::string &key)
{
    for (const auto &[name, value] : fields)
        if (name == key)
            return value;
    return -1;
}

// Resident kilobytes of the mapping that holds address.
long residentKiB(const void *address)
{
    const auto fields = smapsOf(address);
    return fields ? field(*fields, "Rss") : -1;
}

// The system's transparent huge page mode: "always", "madvise" or "never" (empty when
// the kernel has none).
std::string hugePageMode()
{
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(enabled, modes);
    const auto open = modes.find('['), close = modes.find(']');
    return open == std::string::npos || close == std::string::npos
               ? std::string()
               : modes.substr(open + 1, close - open - 1);
}
#endif

} // namespace

TEST(PixelMemory, BlocksAroundTheHugePageSizeAreZeroedWritableAndFreed)
{
    for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, kHuge - 1, kHuge,
                              kHuge + 1, 3 * kHuge + 12345}) {
        SCOPED_TRACE(bytes);
        const std::uint8_t *first = nullptr;
        const std::uint8_t *last = nullptr;
        // Large blocks are mappings of their own, which alone are kept when freed.
        const bool mapped = bytes >= kHuge;
        PixelMemory::ReleaseSpare();
        {
            PixelMemory memory(bytes);
            ASSERT_NE(memory.Data(), nullptr);
            EXPECT_EQ(memory.Size(), bytes);
            if (mapped) {
                EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.Data()) % kHuge, 0u);
            }
            const std::uint8_t *data = memory.Data();
            EXPECT_TRUE(std::all_of(data, data + bytes, [](std::uint8_t b) { return b == 0; }));
            std::memset(memory.Data(), 0xA5, bytes);
            EXPECT_TRUE(std::all_of(data, data + bytes, [](std::uint8_t b) { return b == 0xA5; }));
            first = data;
            last = data + (bytes ? bytes - 1 : 0);
            EXPECT_TRUE(isMapped(first));
            EXPECT_TRUE(isMapped(last));
        }
        EXPECT_EQ(PixelMemory::SpareBytes() != 0, mapped);
        if (mapped) {
            // Kept for the next block, then gone from the process once given back, not
            // kept in a cache of the C heap.
            EXPECT_EQ(PixelMemory::SpareBytes() >= bytes, true);
            PixelMemory::ReleaseSpare();
            EXPECT_FALSE(isMapped(first));
            EXPECT_FALSE(isMapped(last));
        }
    }
}

TEST(PixelMemory, MovesHandTheBlockOverAndFreeItOnce)
{
    PixelMemory a(kHuge);
    std::uint8_t *data = a.Data();
    data[0] = 7;
    PixelMemory b(std::move(a));
    EXPECT_EQ(a.Data(), nullptr);
    EXPECT_EQ(a.Size(), 0u);
    EXPECT_EQ(b.Data(), data);
    EXPECT_EQ(b.Size(), kHuge);

    PixelMemory c(16);
    c = std::move(b);
    EXPECT_EQ(c.Data(), data);
    EXPECT_EQ(c.Data()[0], 7);
    c = PixelMemory();
    // Freed once, as the mapping it was: one spare, not two.
    EXPECT_EQ(PixelMemory::SpareBytes(), kHuge);
    PixelMemory::ReleaseSpare();
    EXPECT_FALSE(isMapped(data));
}

// The memory of a freed large block serves the next block whose owner writes every byte,
// bytes and all, and only such a block; what it does not need goes back at once, and so
// does a spare that is too small, when it is given back.
TEST(PixelMemory, AFreedLargeBlockServesOnlyTheNextOneThatWritesEveryByte)
{
    PixelMemory::ReleaseSpare();
    std::uint8_t *first = nullptr;
    {
        PixelMemory a(3 * kHuge);
        std::memset(a.Data(), 0xA5, a.Size());
        first = a.Data();
    }
    EXPECT_EQ(PixelMemory::SpareBytes(), 3 * kHuge);
    {
        PixelMemory zero(2 * kHuge); // asks for zeros: fresh memory
        EXPECT_FALSE(zero.Recycled());
        EXPECT_NE(zero.Data(), first);
        EXPECT_EQ(zero.Data()[kHuge], 0);
        EXPECT_EQ(PixelMemory::SpareBytes(), 3 * kHuge);
        PixelMemory unset(2 * kHuge, PixelMemory::Contents::Unset);
        EXPECT_TRUE(unset.Recycled());
        EXPECT_EQ(unset.Data(), first);
        // Its bytes are what the freed block left, or zeros where the system took its
        // pages back meanwhile: its owner writes them all.
        EXPECT_FALSE(isMapped(first + 2 * kHuge)); // the third huge page went back
        EXPECT_EQ(PixelMemory::SpareBytes(), 0u);

        PixelMemory fresh(kHuge, PixelMemory::Contents::Unset); // nothing to take
        EXPECT_FALSE(fresh.Recycled());
        EXPECT_EQ(fresh.Data()[0], 0);
    }
    // The last block freed is the one kept; a larger one than it needs fresh memory.
    EXPECT_EQ(PixelMemory::SpareBytes(), 2 * kHuge);
    PixelMemory larger(4 * kHuge, PixelMemory::Contents::Unset);
    EXPECT_FALSE(larger.Recycled());
    EXPECT_EQ(larger.Data()[4 * kHuge - 1], 0);
    PixelMemory::ReleaseSpare();
    EXPECT_EQ(PixelMemory::SpareBytes(), 0u);
}

TEST(PixelMemory, LargeBlocksAskForHugePagesAndStayUntouchedUntilWritten)
{
#ifdef _WIN32
    GTEST_SKIP() << "Linux only: it reads the mapping's huge page and resident figures in "
                    "/proc/self/smaps, and Windows has no transparent huge pages";
#else
    const std::size_t bytes = 32 * kHuge + 4096;
    PixelMemory memory(bytes);
    ASSERT_NE(memory.Data(), nullptr);
    const auto fields = smapsOf(memory.Data());
    ASSERT_TRUE(fields.has_value());

    // The tail is rounded up to a whole huge page, which costs under a sixteenth more.
    EXPECT_TRUE(isMapped(memory.Data() + 33 * kHuge - 1));

    const std::string mode = hugePageMode();
    const long eligible = field(*fields, "THPeligible");
    if ((mode == "always" || mode == "madvise") && eligible >= 0) {
        EXPECT_EQ(eligible, 1) << "transparent huge pages are in '" << mode << "' mode";
    }

    // Nothing is touched before the load writes: the memory costs nothing until then.
    // (Reading it first would cost memory on kernels that give a read fault a huge page
    // of its own instead of the shared zero page, so it is not read here.)
    EXPECT_LT(residentKiB(memory.Data()), long(bytes / 1024 / 16));
    EXPECT_EQ(memory.Data()[0], 0);
    EXPECT_EQ(memory.Data()[bytes - 1], 0);

    std::memset(memory.Data(), 1, bytes);
    EXPECT_GE(residentKiB(memory.Data()), long(bytes / 1024));
#endif
}

TEST(PixelMemory, BitmapsOfHugePagesKeepSharingCopyOnWriteAndWhiteDevicePixels)
{
    // 1024 × 1024 at 24 bits: 3 MiB, a block of its own.
    Bitmap original;
    original.SetPixelFormat(PixelFormat::pf24bit);
    original.SetSize(1024, 1024);
    original.ScanLine(1023)[3071] = 42;
    const std::uint8_t *pixels = std::as_const(original).ScanLine(0);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(pixels) % kHuge, 0u);
    EXPECT_EQ(std::as_const(original).ScanLine(500)[100], 0);

    {
        Bitmap copy = original;
        EXPECT_TRUE(copy.SharesPixelsWith(original));
        copy.ScanLine(0)[0] = 9;
        EXPECT_FALSE(copy.SharesPixelsWith(original));
        EXPECT_EQ(std::as_const(copy).ScanLine(1023)[3071], 42);
        EXPECT_EQ(std::as_const(original).ScanLine(0)[0], 0);
        EXPECT_EQ(std::as_const(original).ScanLine(0), pixels);

        // The last holder of shared pixels frees them.
        Bitmap holder = original;
        const std::uint8_t *copied = std::as_const(copy).ScanLine(0);
        original = Bitmap();
        EXPECT_TRUE(isMapped(pixels));
        holder = Bitmap();
        EXPECT_EQ(PixelMemory::SpareBytes(), 3u << 20); // kept for the next picture
        PixelMemory::ReleaseSpare();
        EXPECT_FALSE(isMapped(pixels));
        EXPECT_TRUE(isMapped(copied));
    }

    Bitmap device;
    device.SetSize(1024, 1024); // 4 MiB at 32 bits per pixel, all white
    const std::uint8_t *row = std::as_const(device).ScanLine(1023);
    EXPECT_TRUE(
        std::all_of(row, row + device.RowBytes(), [](std::uint8_t b) { return b == 0xFF; }));
}
