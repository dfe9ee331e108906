# Sourced by the scripts that open windows: with no DISPLAY, starts an X
# server of our own (Xvfb; Mesa's software OpenGL draws into it) on the first
# free display number from $1 up, exports DISPLAY and stops the server on exit.
start_own_xvfb() {
  local n=$1
  while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
  Xvfb :$n -screen 0 "${2:-1280x1024x24}" -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
  export DISPLAY=:$n
  for _ in $(seq 50); do [ -e /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
}
