#pragma once
// The I/O error code with which opening a file for reading ends, or 0 when it opens:
// what the file run-time's tests of both systems ask of every awkward name.

#include "platform/Exceptions.h"
#include "platform/FileIO.h"

inline int OpenError(const platform::FileRef &file)
{
    platform::UntypedFile f;
    f.AssignFile(file);
    try {
        f.Reset(1);
    } catch (const platform::EInOutError &e) {
        return e.ErrorCode();
    }
    return 0;
}
