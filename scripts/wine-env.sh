# Sourced by the test scripts: the wine environment of the Windows build.
# Usage: . scripts/wine-env.sh BUILD_DIR; wine_start; ...; wine_stop
WINE_BUILD_DIR="$1"
export WINEPREFIX="$WINE_BUILD_DIR/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="
unset DISPLAY
WINE64=/usr/lib/wine/wine64

wine_start() {
  mkdir -p "$WINEPREFIX"
  # A persistent server started with its output detached: wine's background
  # services keep the output of whoever starts them, which would hang ninja
  # and ctest.
  # (A server already running for this prefix is fine.)
  wineserver -p </dev/null >/dev/null 2>&1 || true
  "$WINE64" wineboot -i </dev/null >/dev/null 2>&1 || true
  # One Windows process started and ended before the tests start theirs.
  "$WINE64" cmd.exe /c exit 0 </dev/null >/dev/null 2>&1 || true
}

wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}
