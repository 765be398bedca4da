#pragma once
// Writes PCX fixtures into a folder of their own and loads them.

#include "PcxWriter.h"
#include "TestProcess.h"
#include "pcx/PCX.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class PcxFixture : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testprocess::ScratchFolder("pcx"); }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const pcxwrite::Bytes &bytes, const std::string &name = "t.pcx")
    {
        const std::string path = (dir_ / name).string();
        pcxwrite::WriteFile(path, bytes);
        return path;
    }
    // Header plus pixel codes as given, padded so that the trailer seek succeeds.
    static pcxwrite::Bytes withCodes(const pcxwrite::Header &h, const pcxwrite::Bytes &codes)
    {
        return pcxwrite::Concat(pcxwrite::HeaderBytes(h), codes);
    }
    platform::Bitmap load(const pcxwrite::Bytes &bytes)
    {
        platform::Bitmap bmp;
        PCX::LoadPCX(file(bytes), bmp);
        return bmp;
    }
    static std::vector<int> row(const platform::Bitmap &bmp, int r, std::size_t count)
    {
        const std::uint8_t *p = bmp.ScanLine(r);
        return std::vector<int>(p, p + count);
    }

    std::filesystem::path dir_;
};
