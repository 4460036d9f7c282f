# Sourced by the scripts that run Windows programs under Wine (tests/run-windows,
# tests/check-packages): start_wine sets up a quiet prefix of its own under build/ with one
# persistent server, which stop_wine (or the end of the script) stops again.

start_wine() {
  # No debug output, no offer to install Mono or Gecko, no window system.
  export WINEPREFIX=${WINEPREFIX:-$PWD/build/wine}
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY WAYLAND_DISPLAY
  mkdir -p "$WINEPREFIX"
  # Debian's wineserver wrapper stops the server when its last process ends, so every program
  # would start Wine anew (ctest took 230 s instead of 5): keep one server for the whole run.
  # (A server already running for this prefix fails the start and is used as it is.)
  wineserver -p 2>/dev/null || echo "using the wineserver already running for $WINEPREFIX"
  trap stop_wine EXIT
  # Wine's services (started with the prefix) once, with their output going nowhere: started
  # by the first test discovery they would inherit its pipes, keep them open and hang it.
  wineboot --init >/dev/null 2>&1 </dev/null
}

stop_wine() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
