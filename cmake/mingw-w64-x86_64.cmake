# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake
# The programs are linked statically, so they run without mingw-w64's DLLs beside them,
# unless they use Qt.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QOVPCX_MINGW_PREFIX x86_64-w64-mingw32)
# The posix thread model (g++-mingw-w64-x86-64-posix): GoogleTest needs std::mutex, which
# the win32 one of this GCC lacks.
set(CMAKE_C_COMPILER ${QOVPCX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QOVPCX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${QOVPCX_MINGW_PREFIX}-windres)

# Libraries and headers come from the Windows side only, and from Qt built for Windows
# (QOVPCX_QT_WINDOWS: the folder scripts/qt-windows.sh gives); programs run here.
set(CMAKE_FIND_ROOT_PATH /usr/${QOVPCX_MINGW_PREFIX} ${QOVPCX_QT_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built against Qt's DLLs (QOVPCX_STATIC_RUNTIME=OFF) share mingw-w64's run-time
# DLLs with them, so that exceptions and the C++ library cross the DLLs' edges as one.
if(NOT DEFINED QOVPCX_STATIC_RUNTIME OR QOVPCX_STATIC_RUNTIME)
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()
