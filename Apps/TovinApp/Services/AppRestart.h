#pragma once

#include <string>
#include <string_view>
#include <vector>

// Work that must happen after the app has ended: opening it again in a new language, or an
// update's swap of the program followed by the new program's start. A fixed shell script runs
// under /bin/sh, started now and left to itself; it waits for this process to end and then does
// its work. Nothing the app reads or is given (its path, its arguments) is ever written into the
// script's text: all of it arrives as the script's positional parameters.
namespace tovin::AppRestart {

// The script `now` runs: waits while process "$1" exists (kill -0, every 0.2 s), then starts
// "$2" with the arguments after it, detached in a session of its own (setsid).
inline constexpr std::string_view reopenScript =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; shift; "
    "exec setsid -f \"$@\" </dev/null";

// Starts `/bin/sh -c <script> tovin-after-exit <this process's id> <arguments…>`, so that in the
// script "$1" is this process's id and "$2"… are `arguments` as given. The shell runs in a
// session of its own, with no input and the app's output; it is not waited for. False when it
// could not be started. Any thread.
bool runAfterExit(std::string_view script, const std::vector<std::string>& arguments);

// The program this process runs (what /proc/self/exe leads to), and the arguments it was
// started with (after the program's own name, as /proc/self/cmdline holds them).
std::string program();
std::vector<std::string> launchArguments();

// Quits the app and has it opened again once its process has ended, with this run's launch
// arguments (a sample-data or demo run stays one). A shell that cannot be started is ignored:
// the app quits anyway and is not reopened. The app quits its normal way (settings saved and
// the rest of the quit work) once the main thread's current event is done. Main thread only.
void now();

}  // namespace tovin::AppRestart
