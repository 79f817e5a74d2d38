#pragma once

#include <string>
#include <string_view>

// Brings a path that a model wrote into the model's own view of the person's files: "~/Shared"
// for the shared folders, "~/Shared/Task" for the task's folder, "~/Downloads" for the downloads.
// Models write quotes around paths, "file://" addresses, relative paths, other home folders and
// "Workspace" folders; all of these come back in that view.
//
// This only rewrites the text. Keeping paths inside the allowed folders is the file layer's work,
// which resolves every path and refuses the rest. Pure; any thread may call it.
namespace tovin::GuestPath {

inline constexpr std::string_view taskFolder = "~/Shared/Task";

// `path` in the model's view. With `writing`, a path outside the view (an absolute path or one
// under another "~" folder) becomes a file of that name in the task's folder; when only reading,
// it is returned as it is. Text that is empty once trimmed comes back unchanged.
std::string canonical(std::string_view path, bool writing);

}  // namespace tovin::GuestPath
