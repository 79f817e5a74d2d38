#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where the agent's names for a task's folders are on disk. The model works in `~/Shared/Task`,
// `~/Shared/<name>` and `~/Downloads`, names that are no folders of the person's: a desktop app
// the agent drives must be handed the real folders instead (a Save As dialog given
// "~/Shared/Task/budget.ods" saves nowhere the task can see), and what the app shows of them is
// read back under the model's names, so that a path crosses between the two whole. Every task
// has folders of its own, so the places are the calling task's. Pure; any thread.
namespace tovin::PlacePaths {

// One folder of a task: the name the model knows it by and where it is.
struct Place {
    std::string name;  // "~/Shared/Task", "~/Shared/Accounting", "~/Downloads"
    std::string real;  // "/home/anna/.local/share/Tovin/Tasks/1a2b3c4d/Task"

    friend bool operator==(const Place&, const Place&) = default;
};

// `text` with every path that begins with a place's name beginning with its real folder instead:
// "~/Shared/Task/a b.ods" becomes "/home/anna/…/Task/a b.ods". The longest name wins; a name
// counts only as a whole path piece (not inside a longer word, nor followed by more of a name),
// and the rest of the path is kept as written. A path under `~/Shared` that names no place is
// in the task's own folder (the place "~/Shared/Task"), as the file tools take it.
std::string forApp(std::string_view text, const std::vector<Place>& places);

// `text` with every real folder of a place, written in full, from the home folder ("~/…", with
// `home`) or as a file address, named as the model knows it: the way back of `forApp`.
std::string forModel(std::string_view text, const std::vector<Place>& places,
                     std::string_view home);

}  // namespace tovin::PlacePaths
