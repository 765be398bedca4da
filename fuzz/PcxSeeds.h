#pragma once
// Small PCX files of every picture kind, and malformed ones: the fuzzer's seeds, and
// the set that the replay and endurance tests load.

#include "PcxWriter.h"

#include <string>
#include <vector>

namespace pcxseeds {

struct Seed {
    std::string name; // a file name, ending in .pcx
    pcxwrite::Bytes bytes;
};

std::vector<Seed> Seeds();

} // namespace pcxseeds
