#!/usr/bin/env bash
# Makes the Windows package from a Windows build (scripts/test.sh's build-windows):
#   scripts/windows-package.sh BUILD    -> BUILD/qovpcx-VERSION-windows-x64.zip
# It holds qovpcx.exe, every DLL it needs that Windows does not have (found from the
# imports of the program and of each DLL taken, from Qt's and mingw-w64's folders), the
# platform plugin and the style plugin Qt loads at run time (and what they import), and
# a short text on where the converter goes. The last line is the zip's path.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(qovpcx VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")
name=qovpcx-$version-windows-x64
objdump=x86_64-w64-mingw32-objdump
qt=$(sed -n 's/^Qt6_DIR:PATH=\(.*\)\/lib\/cmake\/Qt6$/\1/p' "$build/CMakeCache.txt")
[ -n "$qt" ] || { echo "windows-package: $build was not built with Qt" >&2; exit 1; }
cxx=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
# Where the DLLs come from: Qt's, then mingw-w64's run-time.
search=("$qt/bin" "$(dirname "$("$cxx" -print-file-name=libstdc++-6.dll)")"
        /usr/x86_64-w64-mingw32/lib)

stage=$build/package/$name
rm -rf "$build/package"
mkdir -p "$stage/platforms" "$stage/styles"
cp "$build/bin/qovpcx.exe" "$stage/"
cp "$qt/plugins/platforms/qwindows.dll" "$stage/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$stage/styles/"

# take FILE: copies each DLL that FILE imports and that a search folder has, then what
# that one imports. A DLL found in no folder is Windows' own.
declare -A taken=()
take() {
  local dll folder
  for dll in $("$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
    [ -n "${taken[${dll,,}]:-}" ] && continue
    taken[${dll,,}]=1
    for folder in "${search[@]}"; do
      if [ -f "$folder/$dll" ]; then
        cp "$folder/$dll" "$stage/"
        take "$stage/$dll"
        break
      fi
    done
  done
}
take "$stage/qovpcx.exe"
take "$stage/platforms/qwindows.dll"
take "$stage/styles/qwindowsvistastyle.dll"
# Debug information is of no use to a user: it is most of the DLLs' size.
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.dll "$stage"/*/*.dll "$stage/qovpcx.exe"

cat >"$stage/README.txt" <<TEXT
qovpcx $version for 64-bit Windows

In one folder qovpcx lists the QOV pictures and the PCX pictures side by side,
converts the selected one to the other format with the converter rirerav.exe,
shows PCX pictures and deletes PCX files.

The converter is not part of this package. Put rirerav.exe into this folder,
beside qovpcx.exe; qovpcx starts it from there and from nowhere else. Without
it, both Convert buttons say that it cannot be started.

Start qovpcx.exe from this folder: the DLLs beside it and the folders
platforms and styles belong to it.
TEXT
sed -i 's/$/\r/' "$stage/README.txt" # Windows' line ends

rm -f "$build/$name.zip"
(cd "$build/package" && cmake -E tar cf "$build/$name.zip" --format=zip "$name")
echo "windows-package: $(ls "$stage" | wc -l) files, $(du -sh "$stage" | cut -f1) unpacked," \
  "$(du -h "$build/$name.zip" | cut -f1) zipped" >&2
echo "$build/$name.zip"
