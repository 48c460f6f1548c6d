#!/usr/bin/env bash
# Builds the program's target alone (configured as scripts/run configures) in a fresh build
# folder, starts it with --sim on the offscreen platform and waits until its log shows the chip
# list read, the adapter ready and the chip selected.
# Usage: fresh_build_start.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$1
build=$2

rm -rf "$build"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" -j 4 --target fennark >"$build.log" 2>&1 || { tail -n 30 "$build.log"; exit 1; }
[ -f "$build/bin/ChipList.dat" ] || { echo "building the program made no ChipList.dat"; exit 1; }

# The program keeps its files beside itself in a build tree.
printf '[Lang]\nId=1\n' >"$build/bin/Fennark.ini"
log=$build/start.log
# A Fennark already open for this user would take the start over (and this test would watch
# the wrong window): the instance lock goes in a runtime folder of this run's own, short
# enough for a socket's path.
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='fennark.log.info=true' \
  "$build/bin/fennark" --sim=W25Q64FV 2>"$log" &
pid=$!

wanted=("ChipList.dat version: " "Adapter in use: simulated adapter with W25Q64FV" "CH341 programmer detected,"
        "Selected device: W25Q64FV")
ready=0
for _ in $(seq 600); do
  ready=1
  for w in "${wanted[@]}"; do grep -qF "$w" "$log" || ready=0; done
  [ $ready = 1 ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

cat "$log"
if [ $ready != 1 ]; then
  echo "the program did not reach the ready state with the chip list loaded"
  exit 1
fi
# Up to the chip (the update check may still say it found no server).
if sed -n '1,/Selected device: /p' "$log" | grep -q "error: "; then
  echo "the start logged an error"
  exit 1
fi
echo "ready with the chip list loaded"
