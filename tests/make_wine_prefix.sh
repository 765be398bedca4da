#!/bin/sh
# Makes the Wine prefix of the Wine tests once, in the build folder: Wine fills a new
# prefix on its first start, which takes seconds. WINEPREFIX, WINEDEBUG and
# WINEDLLOVERRIDES (no Mono or Gecko prompts) come from the test's environment.
set -eu
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  wine wineboot --init
  wineserver -w
fi
test -L "$WINEPREFIX/dosdevices/z:"
