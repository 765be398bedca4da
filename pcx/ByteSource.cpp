#include "pcx/ByteSource.h"

#include <cstring>

namespace PCX::detail {

void ByteSource::Refill()
{
    blockStart_ = file_.FilePos();
    std::size_t got = 0;
    file_.BlockRead(block_.data(), kBufferSize, got);
    std::memset(block_.data() + got, 0, kBufferSize - got);
    pos_ = 0;
    left_ = kBufferSize;
    ended_ = got < kBufferSize;
}

} // namespace PCX::detail
