#!/bin/sh
# Runs a test program in a network namespace of its own, with only the
# loopback up, when this machine lets us make one: the fixed discovery ports
# are then the program's alone, whoever else runs the same tests here at the
# same time, and no datagram can leave the machine. Elsewhere the program
# runs as it is (the suite's own lock still keeps such programs apart).
if command -v unshare >/dev/null 2>&1 && command -v ip >/dev/null 2>&1; then
  for how in "-n" "-rn"; do
    if unshare $how -- ip link set lo up 2>/dev/null; then
      exec unshare $how -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
    fi
  done
fi
exec "$@"
