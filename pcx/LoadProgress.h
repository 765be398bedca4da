#pragma once
// What a load tells its caller as it goes.

#include <cstdint>
#include <functional>

namespace PCX {

// Told after each row of a load: the rows done so far and the picture's height. It may
// end the load by raising an exception (platform::EAbort when the user cancels), which
// leaves LoadPCX like an I/O error: the file closed, the line buffers freed.
using LoadProgress = std::function<void(std::uint32_t rowsDone, std::uint32_t rows)>;

} // namespace PCX
