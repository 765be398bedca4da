#pragma once
// Which way a load decodes its lines. LoadPCX takes the fast way unless the build asks
// for the plain one (QOVPCX_PLAIN_DECODER); the tests and the fuzzer choose a way per
// load and compare what the ways give.

#include "pcx/LoadProgress.h"
#include "pcx/LoaderState.h"

namespace PCX::detail {

enum class Decoder { Plain, Fast };
struct Decoding {
    Decoder decoder = Decoder::Fast;
    Vectors widest = Vectors::Avx512;
    std::size_t block = kBlockSize; // the byte source's block (ByteSource::SetBlockSize)
};

// LoadPCX, decoding the way given, into the same unit-level state.
Rejection LoadPCXWith(const Decoding &decoding, const platform::FileRef &fileName,
                      platform::Bitmap &bitmap, const LoadProgress &progress = {});

} // namespace PCX::detail
