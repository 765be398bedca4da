/*
 * Reads the byte source's next block and pads it with zeros.
 */
#include "pcx/ByteSource.h"

#include <cstring>

namespace PCX::detail {

void ByteSource::Refill()
{
    // Taken before BlockRead moves the file position on.
    blockStart_ = file_.FilePos();
    std::size_t got = 0;
    file_.BlockRead(block_.data(), blockSize_, got);
    std::memset(block_.data() + got, 0, blockSize_ - got);
    pos_ = 0;
    left_ = blockSize_;
    ended_ = got < blockSize_;
}

} // namespace PCX::detail
