#pragma once

#include <string>
#include <string_view>
#include <vector>

// The agent's own names for the folders a task works in, as a person knows them. The agent works
// in `~/Shared/Task` (the task's own folder, which lies deep in the app's data) and in
// `~/Shared/<name>` for each folder shared with the task; a step line that says
// "Saved ~/Shared/Task/hello.txt" names a folder the person does not have. Pure; any thread.
namespace tovin::PlaceWords {

// A folder shared with a task: the name the agent knows it by and where it really is.
struct Shared {
    std::string name;    // "Household bills"
    std::string folder;  // "/home/anna/Documents/Household bills"

    friend bool operator==(const Shared&, const Shared&) = default;
};

// `text` with every path under `~/Shared` named as the person knows it:
// - `~/Shared/Task` is "the task’s folder", and a path in it ("~/Shared/Task/notes/a.txt") is
//   "notes/a.txt in the task’s folder";
// - `~/Shared/<name>` (and a path in it) is the folder shared under that name, its home written
//   "~" (`home`);
// - any other path under `~/Shared` (a folder that is the person's own there) stays as it is.
// A path ends at white space, a quote or a closing bracket; a full stop, comma, colon or
// semicolon that ends it belongs to the sentence.
std::string forPerson(std::string_view text, const std::vector<Shared>& shared,
                      std::string_view home);

}  // namespace tovin::PlaceWords
