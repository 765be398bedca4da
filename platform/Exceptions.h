#pragma once
// The exception classes of the platform's run-time library, as the loader and the
// window see them: each carries the text that the application's default handler shows.

#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string &message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A failed file operation; ErrorCode is the operating system's code as the original
// platform numbers it, or the run-time library's own from 100 up.
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    int ErrorCode() const { return code_; }

private:
    int code_;
};

// The text the run-time library gives an I/O error code.
std::string IOErrorText(int code);

// The silent exception: it ends what is running like any other, but the application's
// default handler shows nothing for it. A load the user cancels ends with it.
class EAbort : public Exception {
public:
    EAbort() : Exception("Operation aborted") {}
};

// A bitmap refused a request, e.g. a row index outside the picture.
class EInvalidGraphicOperation : public Exception {
public:
    using Exception::Exception;
};

// A bitmap (or its palette) could not be given the memory it needs.
class EOutOfResources : public Exception {
public:
    using Exception::Exception;
};

} // namespace platform
