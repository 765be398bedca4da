#pragma once
// The PCX unit: reads a PCX picture file into a platform::Bitmap.
//
// The unit keeps its working state at unit level, as the program's one loader: the
// header of the last file read, a 256-entry palette table that carries over from one
// load to the next, the reason the last header was rejected, and the logical palette
// last handed to a bitmap. One load runs at a time, on the caller's thread.

#include "pcx/Format.h"
#include "pcx/LoadProgress.h"
#include "platform/FileIO.h"
#include "platform/Graphics.h"

#include <string>

namespace PCX {

// Loads fileName into bitmap. After a return the bitmap holds the picture (Rejection::None),
// or the header was rejected: then the bitmap is untouched, the result says which way
// and PCXErrorText() says so in words.
// Raises platform::EInOutError for file errors (a missing file, a file too short for
// its palette trailer), platform::EInvalidGraphicOperation for a refused row and
// platform::EOutOfResources for a picture larger than a bitmap of its format can hold.
// The file and the line buffers are released on every way out. Called while a load
// runs (from its progress), it raises platform::Exception with kLoadRunning and leaves
// the running load as it was.
inline constexpr const char *kLoadRunning = "A picture is being loaded already";
Rejection LoadPCX(const platform::FileRef &fileName, platform::Bitmap &bitmap,
                  const LoadProgress &progress = {});

// Read access to the unit-level state.
const PCXHeaderRecord &PCXHeaderInfo();
const PaletteTable &PCXPalette();
const std::string &PCXErrorText();
const platform::LogicalPalette &LogPalette();

} // namespace PCX
