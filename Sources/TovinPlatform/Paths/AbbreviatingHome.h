#pragma once

#include <string>
#include <string_view>

namespace tovin {

// A path as a person reads it, with their home folder written "~": the home folder itself gives
// "~" and a path inside it "~/" and the rest. Only a leading home path counts, and only up to a
// "/" (or the path's end), so that with the home "/u/an" the path "/u/anna/x" and
// "/data/u/an/x" stay as they are. A trailing "/" of `home` is ignored; an empty home, or "/",
// abbreviates nothing. Pure; any thread.
std::string abbreviatingHome(std::string_view path, std::string_view home);

// The same against the current home folder (AppPaths::current()).
std::string abbreviatingHome(std::string_view path);

}  // namespace tovin
