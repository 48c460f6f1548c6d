#!/usr/bin/env bash
# Installs the build into a fresh prefix as a packager would (cmake --install), checks that the
# program, its chip list, the menu entry with its icon and the adapter's udev rule are in their
# places, and starts the installed program: it must read the chip list it brought along.
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/fennark_install_XXXXXX")
trap 'rm -rf "$root"' EXIT
prefix=$root/prefix

cmake --install "$build" --prefix "$prefix" >"$root/install.log" 2>&1 || { cat "$root/install.log"; exit 1; }

fail=0
need() {  # need FILE WHAT
  if [ ! -f "$prefix/$1" ]; then echo "missing: $1 ($2)"; fail=1; fi
}
need bin/fennark "the program"
need share/fennark/ChipList.dat "the shipped chip list"
need share/applications/fennark.desktop "the menu entry"
need share/icons/hicolor/256x256/apps/fennark.png "the icon"
need lib/udev/rules.d/60-fennark-ch341a.rules "the udev rule"
[ -x "$prefix/bin/fennark" ] || { echo "bin/fennark is not executable"; fail=1; }
[ $fail = 0 ] || exit 1

desktop=$prefix/share/applications/fennark.desktop
# The window's class (and its desktop file name) is "fennark": the desktop ties it to this entry.
for line in "Type=Application" "Exec=fennark %f" "Icon=fennark" "StartupWMClass=fennark" "Terminal=false"; do
  grep -qxF "$line" "$desktop" || { echo "fennark.desktop lacks \"$line\""; fail=1; }
done
rule=$(grep -v '^#' "$prefix/lib/udev/rules.d/60-fennark-ch341a.rules")
for part in 'ATTR{idVendor}=="1a86"' 'ATTR{idProduct}=="5512"' 'TAG+="uaccess"' 'GROUP="plugdev"'; do
  grep -qF "$part" <<<"$rule" || { echo "the udev rule lacks $part"; fail=1; }
done
[ $fail = 0 ] || exit 1

# The installed program, with a home of its own: it must find the chip list in share/fennark.
export HOME=$root/home XDG_CONFIG_HOME=$root/home/.config XDG_DATA_HOME=$root/home/.local/share
export XDG_RUNTIME_DIR=$root/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/fennark" && printf '[Lang]\nId=1\n' >"$XDG_CONFIG_HOME/fennark/Fennark.ini"
log=$root/start.log
QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='fennark.log.info=true' "$prefix/bin/fennark" --sim=24C02 2>"$log" &
pid=$!
found=0
for _ in $(seq 300); do
  grep -qF "ChipList.dat version: " "$log" && grep -qF "Selected device: 24C02" "$log" && { found=1; break; }
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [ $found != 1 ]; then
  cat "$log"
  echo "the installed program did not read its chip list"
  exit 1
fi
# Its own files go to the user's places, none beside the program.
[ -d "$XDG_DATA_HOME/fennark/DumpsBackup" ] || { echo "no dump folder in the user's data folder"; exit 1; }
[ ! -e "$prefix/bin/DumpsBackup" ] || { echo "the installed program wrote beside itself"; exit 1; }
echo "installed and started: the chip list was read from share/fennark"
