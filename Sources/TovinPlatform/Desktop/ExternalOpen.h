#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The app's one way out to the desktop: web and mail addresses to their handler, files to their
// app, files and folders shown in the file manager. Everything a reply, a result, a page or a
// task names leaves the app through here and nowhere else, so that what a model or a page wrote
// can never run a program:
//   - `url` passes only http, https and mailto; any other scheme (file:, javascript:, a custom
//     handler's) is refused.
//   - `file` opens a document in its app, but a program (an execute bit, a desktop launcher) is
//     shown in its folder instead of being started.
// Handing on never waits for the opened app: the opener (`gio open`) is released as soon as it
// starts, and `reveal`'s D-Bus call runs on the opener's one worker, never on the calling thread.
// The worker ends with the process: at exit the call in flight is cancelled and the worker joined.
// Any thread may call these.
// A refusal is reported to the refusal hook (the app traces it) and returns false.
namespace tovin::ExternalOpen {

// Opens a web or mail address with the desktop's handler for its scheme: http, https and mailto
// only. Returns false, and reports, for any other scheme or text that is no address.
bool url(std::string_view address);

// Opens an existing file or folder (links resolved) in its app, a folder in the file manager.
// A program (see `isProgram`) is revealed instead and the refusal reported. Returns false when
// the path does not exist or the opener could not start.
bool file(const std::filesystem::path& path);

// Shows the files or folders in the file manager, selected: through the desktop's
// org.freedesktop.FileManager1.ShowItems, else by opening the folder that holds the first one (a
// folder given with a trailing "/" included). Returns at once; reveals run on the worker in the
// order asked.
void reveal(const std::vector<std::filesystem::path>& paths);

// Whether opening the path could start a program: a regular file (links resolved) with an execute
// bit, or a desktop launcher (".desktop").
bool isProgram(const std::filesystem::path& path);

// Told of every refusal: what was asked (the address or path) and why. The app points it at its
// trace; by default refusals go to syslog. Set once at start-up, before any call.
using RefusalHook = std::function<void(std::string_view asked, std::string_view why)>;
void setRefusalHook(RefusalHook hook);

}  // namespace tovin::ExternalOpen
