#pragma once
// How a load of a file ends, as text: "picture W H FORMAT", "rejected: TEXT" or
// "error: TEXT", followed, with dump, by the palette and every row in hex. pcxdecode
// prints it, and the regression files hold it, so a test compares exactly what a file
// records.

#include "platform/Graphics.h"

#include <string>

namespace pcxreport {

// The outcome line and, for a picture with dump, "palette N", N lines "R G B",
// "rows H" and H lines of the row's bytes in hex (as many as the pixels take).
std::string Report(const std::string &file, bool dump);

// The picture part of a report: the outcome line of a loaded bitmap and its dump.
std::string PictureLine(const platform::Bitmap &bitmap);
std::string Dump(const platform::Bitmap &bitmap);

} // namespace pcxreport
