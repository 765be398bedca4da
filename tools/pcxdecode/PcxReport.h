#pragma once
// How a load of a file ends, as text: "picture W H FORMAT", "rejected: TEXT" or
// "error: TEXT", followed, with dump, by the palette and every row in hex. pcxdecode
// prints it, and the regression files hold it, so a test compares exactly what a file
// records.

#include "platform/Graphics.h"

#include <string>

namespace pcxreport {

// The outcome line and, for a picture with dump, "palette N", N lines "R G B",
// "rows H" and H lines of the row's bytes in hex (as many as the pixels take). With
// loaded, the bitmap the load made is left there for the caller.
std::string Report(const std::string &file, bool dump, platform::Bitmap *loaded = nullptr);

// The outcome line of a loaded bitmap: "picture W H FORMAT" and a line end.
std::string PictureLine(const platform::Bitmap &bitmap);

} // namespace pcxreport
