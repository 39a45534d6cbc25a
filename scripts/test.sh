#!/usr/bin/env bash
# Sets up a fresh machine, builds everything in Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs a short fuzzing of the map reader
# (FUZZ_SECONDS, default 60; 0 skips it), runs the navigation engine's tests
# (its tick thread, its events, its receiver input) under ThreadSanitizer,
# then every test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${BUILD_DIR:-build/sanitize}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIRVANE_SANITIZE=ON -DTIRVANE_WERROR=ON
cmake --build "$build"
bash scripts/fuzz.sh
# The engine's threads: the tick thread, a stop from inside an event, the
# fix shared between the tick and the user program's calls, and every
# operation of the engine's interface from four threads at once on the demo
# maps, each thread through all of them a set number of rounds (with the map
# engine, the database server and the maps).
tsan=${TSAN_BUILD_DIR:-build/tsan}
# What ThreadSanitizer cannot see of the dynamic loader's own locking is in
# tests/support/tsan_suppressions.txt.
tsan_options="halt_on_error=1 suppressions=$PWD/tests/support/tsan_suppressions.txt"
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIRVANE_TSAN=ON
cmake --build "$tsan" --target engine_core_tests engine_server_tests engine_lookaround_street_tests \
  engine_lookaround_poi_tests engine_threads_tests Cartovel Dorvanta VOV demo-maps platform_ui_tests platform_named_tests orlavoce_tests \
  orlavoce_unload_tests orlavoce_audio_tests app_shell_tests app_shell_reader_tests app_shell_catalogue_tests app_shell_input_tests \
  app_shell_input_reader_tests app_shell_device_tests app_shell_event_tests platform_device_tests format_rmf_route_map_cache_test \
  mapengine_route_request_tests engine_route_files_tests app_screens_tests app_screens_manager_tests \
  app_shell_core_session_tests app_screens_walk_tests app_screens_popup_menu_tests app_screens_engine_tests \
  app_screens_main_dialog_demo_tests app_screens_main_dialog_commands_tests app_screens_main_dialog_announcements_tests \
  app_screens_main_dialog_reader_tests app_screens_address_wizard_tests command_sender \
  app_shell_listener_tests \
  app_screens_main_dialog_route_commands_tests
# The route-file and trace-file screens and commands on the demo engine.
cmake --build "$tsan" --target app_screens_file_commands_tests
# Screens 2 and 9 filled beside the engine's replaying tick thread.
cmake --build "$tsan" --target app_screens_place_demo_tests
# The virtual clock's control socket, and the trip's expected run (the engine's tick thread
# beside the recording callback).
cmake --build "$tsan" --target platform_clock_control_tests trip_support_tests
# The trace commands: recording, replay, pause, resume and stop on the engine's tick thread.
cmake --build "$tsan" --target app_screens_trace_commands_tests
# The host's serial ports: gpsd's stream read while a fake gpsd serves it on a thread of the test.
cmake --build "$tsan" --target platform_os_tests
# The receiver's port dialog on the demo engine.
cmake --build "$tsan" --target app_screens_receiver_port_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/engine_core_tests" --gtest_brief=1
# The window system's threads (sent and posted messages, timers, modal loops)
# and the screen reader's speech thread.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/platform_ui_tests" --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/platform_named_tests" --gtest_brief=1
# The virtual clock's control server on its own thread, moving the clock under a waiting thread and
# settling a window's thread.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/platform_clock_control_tests" --gtest_brief=1
# The trip's expected run: the engine following the walking route on the demo map while its tick
# thread hands the events to the recording callback.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/trip_support_tests" --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/platform_os_tests" --gtest_brief=1 --gtest_filter='HostPortsTest.*'
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/orlavoce_tests" --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/orlavoce_audio_tests" --gtest_brief=1
# The screen reader's servers and the user program's client of them: in one
# process, in two, and stopped as the reader's library is unloaded.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/orlavoce_unload_tests" --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_shell_tests" --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_shell_reader_tests" --gtest_brief=1
# The user program's shell: its catalogue read while it is loaded again, the key mapper and
# the edit subclass on the window system, the input handler's link in and across processes.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_shell_catalogue_tests" --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_shell_input_tests" --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_shell_input_reader_tests" --gtest_brief=1
# The command listener run by this process while a second one sends and posts to it over the
# window system's socket (its listening thread beside the user-interface thread).
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_shell_listener_tests" --gtest_brief=1
# Brisolet: its command lines posted to a listener window of the test's own (the window system's
# listening thread beside the user-interface thread and the thread that runs the forwarder).
cmake --build "$tsan" --target setup_brisolet_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/setup_brisolet_tests" --gtest_brief=1
# The device services: the busy indicator's speech and sound threads, the keep-awake thread and
# the sound player's reaper.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/platform_device_tests" --gtest_brief=1
# The converter's reading of a compressed extract: its decompression and feed threads beside the
# two passes that read their pipes, whole and stopped early.
cmake --build "$tsan" --target tools_osm2rmf_test
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/tools_osm2rmf_test" --gtest_brief=1 \
  --gtest_filter='*Compressed*:*EveryInputFormat*'
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_shell_device_tests" --gtest_brief=1
# The automatic events' outputs: the vibration player's thread and the announcement history
# written by one thread while another reads it.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_shell_event_tests" --gtest_brief=1
# The automatic-event table reloaded and edited (directly and through its dialog) while another
# thread reads it as the event sink does.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_tests" --gtest_brief=1
# The announcement history screen filled again and again while another thread adds to the history.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_manager_tests" --gtest_brief=1
# The engine session on the demo maps: the engine's tick thread beside the program's calls.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_shell_core_session_tests" --gtest_brief=1
# The engine's events through the program's sink on walks of the demo map, the event dialog
# pressed again and again meanwhile.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_walk_tests" --gtest_brief=1
# The popup menus opened while a trace is replayed on the engine's tick thread.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_popup_menu_tests" --gtest_brief=1
# Screens 0 and 4 filled on the user-interface thread beside the engine's replaying tick thread.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_engine_tests" --gtest_brief=1
# The main window on the demo map: its timers, keys and the program's event sink on the user-interface
# thread while the engine's tick thread replays the demo walk and posts the events to it.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_main_dialog_demo_tests" --gtest_brief=1
# The main window and its command listener reached from a second process on the demo engine:
# the window system's listening thread beside the user-interface thread and the engine.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_main_dialog_commands_tests" --gtest_brief=1
# The main window's announcements asking the demo engine while its tick thread replays the demo walk.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_main_dialog_announcements_tests" --gtest_brief=1
# The main window with the screen reader's own library loaded and reading the screen: the reader's
# speech thread beside the user-interface thread on the virtual clock.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_main_dialog_reader_tests" --gtest_brief=1
# The address wizard on the demo engine: the busy indicator's threads around each search.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_address_wizard_tests" --gtest_brief=1
# The main window's route, destination, waypoint and location commands on the demo engine: the
# busy indicator's threads, the window system's listening thread and a second process's address.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_main_dialog_route_commands_tests" --gtest_brief=1
# The route-file and trace-file screens and commands on the demo engine: the open-file, rename and
# delete dialogs on the user-interface thread while the engine's tick thread runs.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_file_commands_tests" --gtest_brief=1
# The main window's trace commands on the demo engine: a trace recorded, replayed, paused, resumed
# and stopped while the engine's tick thread reads it, and the busy indicator's threads around a
# route made from a trace.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_trace_commands_tests" --gtest_brief=1
# Screens 2 and 9 filled on the user-interface thread beside the engine's replaying tick thread.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_place_demo_tests" --gtest_brief=1
# The receiver's port dialog: the busy indicator's threads as it opens, and the engine's tick thread
# reading the pseudo-terminal receiver at the port it saved.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_screens_receiver_port_tests" --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/engine_server_tests" --gtest_brief=1
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/engine_lookaround_street_tests" --gtest_brief=1
# Three rounds of every operation from each thread here (two under ctest):
# more interleavings for ThreadSanitizer to see.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} ENGINE_THREADS_ROUNDS=3 "$tsan/bin/engine_threads_tests" --gtest_brief=1
# A route file read on one thread while another calls the engine.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/engine_route_files_tests" --gtest_brief=1 \
  --gtest_filter='RouteFilesTest.AFileIsParsedWithoutTheEngineLock*'
# The look-around's points with the stand-in servers and on the demo walk.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/engine_lookaround_poi_tests" --gtest_brief=1
# The router's tables kept per map, used by routes on successive threads and two maps at
# once, and the map engine's route thread kept between requests from several threads.
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/format_rmf_route_map_cache_test" --gtest_brief=1 \
  --gtest_filter='RouteMapCacheTest.ReadersRouteOnThreads*'
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/mapengine_route_request_tests" --gtest_brief=1 \
  --gtest_filter='RouteRequestCacheTest.*'
# The program Tirvane2 as processes (start-up, one instance, an error inside
# start-up, shutdown), the programs themselves built with ThreadSanitizer: a
# race in one ends it with ThreadSanitizer's status, which the test sees.
cmake --build "$tsan" --target app_program_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-$tsan_options} "$tsan/bin/app_program_tests" --gtest_brief=1
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
# What the builds take on disk, for a machine with little of it.
du -sh "$build" "$tsan" "${FUZZ_BUILD_DIR:-build/fuzz}" 2>/dev/null || true
