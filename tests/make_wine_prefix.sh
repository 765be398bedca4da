#!/bin/sh
# Makes the Wine prefix of the Wine tests once, in the build folder: Wine fills a new
# prefix on its first start, which takes seconds. WINEPREFIX, WINEDEBUG and
# WINEDLLOVERRIDES (no Mono or Gecko prompts) come from the test's environment.
#
# With "serve", it also starts Wine's server, kept for 60 s after its last program, and
# Wine's own background programs in it, so that the tests do not start them each time.
# Those programs would otherwise start with the first test program, keep its output
# open and so keep ctest waiting for it as long as the server lives; started here, they
# write nowhere. Stop them with `wineserver -k`.
set -eu
if [ ! -d "$WINEPREFIX/dosdevices" ]; then
  wine wineboot --init
  wineserver -w
fi
test -L "$WINEPREFIX/dosdevices/z:"
if [ "${1:-}" = serve ]; then
  wineserver -p60 </dev/null >/dev/null 2>&1 &
  wine cmd /c exit </dev/null >/dev/null 2>&1
fi
