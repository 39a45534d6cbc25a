#!/usr/bin/env bash
# Sets up a fresh machine, builds a release (which converts the Neubrandenburg
# OpenStreetMap extract into the demo maps), and runs the main job on a device
# root in ./device: the maps go to its storage card, the map engine is
# registered, created by its ProgID, and loads them; then the navigation
# engine starts there and replays the demo walk on its own tick thread,
# telling its automatic events.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIRVANE_TESTS=OFF
cmake --build "$build"
# The device as an installation leaves it: the screen reader in its folder,
# the program's folders and registry values (LocaleDirectory,
# SettingsDirectory, MapPOIDirectory), then the maps on the storage card.
"$build/bin/demo-device" --root device
maps="device/Storage Card/Maps"
mkdir -p "$maps"
cp "$build"/demo-maps/* "$maps/"
"$build/bin/cartovel-demo" --root device

# The navigation engine: started through COM, the demo walk replayed as its
# receiver on its own tick thread (a virtual clock: an hour in seconds).
echo
echo "== The navigation engine (vov-demo): the demo walk told as automatic events"
"$build/bin/vov-demo" --root device data/nmea/neubrandenburg-walk.nmea

# The receiver: the demo walk through Neubrandenburg and a real multi-constellation
# receiver's log replayed through the engine's receiver input, one tick a second.
echo
echo "== The demo walk replayed through the navigation engine's receiver input (nmea-replay):"
echo "   the first ticks, every 300th, and the last, where the receiver falls silent"
walk=$("$build/bin/nmea-replay" data/nmea/neubrandenburg-walk.nmea)
printf '%s\n' "$walk" | awk -v last="$(printf '%s\n' "$walk" | wc -l)" 'NR <= 5 || NR % 300 == 0 || NR > last - 10'
echo
echo "== A u-blox receiver's log with \$GN talkers (first ticks):"
ublox=$("$build/bin/nmea-replay" data/nmea/gpsd/ublox-8.log)
printf '%s\n' "$ublox" | awk 'NR <= 8'

# Installation on an empty device root: korventa-setup stands in for the
# phone's setup engine and calls the setup hooks (Korventa), which register
# the servers, write the shortcuts and the file types and restart the device
# (journaled); removal undoes it. The hooks' waits pass on a virtual clock.
echo
echo "== Installing the product on an empty device root (korventa-setup, the setup hooks Korventa):"
setup_root=$(mktemp -d)
"$build/bin/korventa-setup" install --root "$setup_root" --clock virtual
progids=$(grep -A1 '\\ProgID\]$' "$setup_root/registry.txt" | grep '^@=' | sed 's/^@=sz://; s/"//g')
echo "   $(printf '%s\n' "$progids" | wc -l) classes registered, among them: $(printf '%s\n' "$progids" |
  grep -x 'VOV.GPSCore\|Cartovel.Map\|Dorvanta.Database' | paste -sd' ')"
echo "   the program's shortcut: $(cat "$setup_root/Windows/Start Menu/Quellwork/Tirvane.lnk")"
echo "   the voice-command shortcuts (name: the phone's shortcut text):"
for shortcut in "$setup_root/Windows/Start Menu/Programs/Tirvane Shortcuts/"*.lnk; do
  printf '     %s: %s\n' "$(basename "$shortcut")" "$(cat "$shortcut")"
done
echo "   file types: $(grep -A1 '^\[HKEY_CLASSES_ROOT\\\.[a-z]*\]$' "$setup_root/registry.txt" | grep -v '^--' | paste -sd' ')"
"$build/bin/korventa-setup" remove --root "$setup_root" --clock virtual
echo "   device journal (install, then removal): $(paste -sd' ' "$setup_root/device-journal.txt")"
echo "   files left after removal: $(cd "$setup_root" && find . -type f | sort | paste -sd' ')"
rm -rf "$setup_root"

# The whole trip at a terminal: Tirvane2 in a tmux session on the virtual
# clock, its receiver replaying a walk between two demo addresses, the keys
# typed into tmux by the trip's test program (where am I, the address wizard,
# the walking route, the next turn and route information on the way, repeat
# last after the arrival, the route saved, Exit); a second run lists the points
# of interest nearby, records a trace while the receiver walks, replays it
# from the trace files and stops the replay. It needs the test programs
# of the build, so the build is configured with them once more and only the
# trip's program and what it runs are built.
echo
echo "== The whole trip in a terminal (Tirvane2 in tmux, keys typed by a script):"
echo "   what the screen reader said, with the program clock's milliseconds, and the last screen"
cmake -S . -B "$build" -DTIRVANE_TESTS=ON > /dev/null
cmake --build "$build" --target app_trip_tests
# The three runs of the trip's program: the trip, the places and traces,
# the settings and voice commands; each writes what was said into a file of
# its own.
shown=$(mktemp)
places=$(mktemp)
settings=$(mktemp)
status=0
TIRVANE_TRIP_SHOW="$shown" TIRVANE_PLACES_SHOW="$places" TIRVANE_SETTINGS_SHOW="$settings" "$build/bin/app_trip_tests" --gtest_filter='WholeTrip.*' \
  > "$shown.log" 2>&1 || status=$?
cat "$shown" 2>/dev/null || true
echo
echo "== Places and traces in a terminal (points of interest nearby, a trace recorded and replayed):"
echo "   what the screen reader said, with the program clock's milliseconds"
cat "$places" 2>/dev/null || true
echo
echo "== Settings and voice commands in a terminal (metric units and the clock face by keys, the history's size,"
echo "   words from the desktop through Brisolet, About): what the screen reader said, with the program clock's milliseconds"
cat "$settings" 2>/dev/null || true
if [ "$status" -ne 0 ]; then
  grep -v '^ ' "$shown.log" | tail -40
fi
rm -f "$shown" "$shown.log" "$places" "$settings"
exit "$status"
