#include "TovinDaemon/Loop/StepResults.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <type_traits>
#include <variant>

#include "TovinDaemon/Gates/Vocabulary.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::StepResults {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMostDetailCharacters = 4000;
constexpr std::size_t kMostNewFiles = 20;
constexpr std::string_view kGuestHome = "/home/vade/";
constexpr std::string_view kSharedPrefix = "~/Shared/";

std::string replacedAll(std::string text, std::string_view from, std::string_view to) {
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

// The role of the result element an action leaves its output in.
std::optional<std::string_view> outputRole(const ComputerAction& action) {
    if (const auto* file = action.as<ComputerAction::File>()) {
        const auto& op = file->operation;
        if (op.as<FileOperation::Read>() || op.as<FileOperation::ReadPart>() ||
            op.as<FileOperation::List>() || op.as<FileOperation::Find>()) {
            return ScreenElement::fileTextRole;
        }
        return std::nullopt;
    }
    if (action.as<ComputerAction::Connector>()) {
        return ScreenElement::appResultRole;
    }
    if (action.as<ComputerAction::Command>()) {
        return ScreenElement::commandOutputRole;
    }
    if (action.as<ComputerAction::Browse>()) {
        return ScreenElement::browseResultRole;
    }
    return std::nullopt;
}

// Whether `path` lies inside `base` (or is it), compared piece by piece: "/a/Task2" is not
// inside "/a/Task".
bool isInsideBase(const fs::path& path, const fs::path& base) {
    auto inner = path.begin();
    for (auto piece = base.begin(); piece != base.end(); ++piece, ++inner) {
        if (piece->empty()) {
            continue;  // a trailing separator
        }
        if (inner == path.end() || *inner != *piece) {
            return false;
        }
    }
    return true;
}

bool isHiddenName(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

}  // namespace

std::optional<std::string> downloadSharedFolder(const ComputerAction& action) {
    const auto* download = action.as<ComputerAction::Download>();
    if (download == nullptr || !download->folder.starts_with(kSharedPrefix)) {
        return std::nullopt;
    }
    std::string name = download->folder.substr(kSharedPrefix.size());
    while (!name.empty() && name.back() == '/') {
        name.pop_back();
    }
    if (name.empty() || name == "Task" || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

std::optional<std::string> output(const ComputerAction& action) {
    const auto* file = action.as<ComputerAction::File>();
    if (file == nullptr) {
        return std::nullopt;
    }
    using Op = FileOperation;
    return std::visit(
        [](const auto& op) -> std::optional<std::string> {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Op::Write> || std::is_same_v<T, Op::MakeDocument> ||
                          std::is_same_v<T, Op::MakeSheet>) {
                return op.path;
            } else if constexpr (std::is_same_v<T, Op::Rename> || std::is_same_v<T, Op::Move>) {
                if (Vocabulary::isTrash(op.to)) {
                    return std::nullopt;
                }
                return op.to;
            } else if constexpr (std::is_same_v<T, Op::Convert>) {
                const std::size_t slash = op.path.find_last_of('/');
                const std::size_t dot = op.path.find_last_of('.');
                const bool hasExtension =
                    dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
                return (hasExtension ? op.path.substr(0, dot) : op.path) + "." + op.to;
            } else if constexpr (std::is_same_v<T, Op::Copy> || std::is_same_v<T, Op::MergePDFs> ||
                                 std::is_same_v<T, Op::ExtractPages>) {
                return op.to;
            } else {
                return std::nullopt;
            }
        },
        file->operation.value());
}

std::optional<std::string> downloadFolder(const ComputerAction& action) {
    if (const auto* download = action.as<ComputerAction::Download>()) {
        return "a download in " + download->folder;
    }
    return std::nullopt;
}

std::optional<Url> sharedFileURL(std::string_view path, const std::vector<fs::path>& shared) {
    std::string virtualPath(path);
    if (virtualPath.starts_with(kGuestHome)) {
        virtualPath = "~/" + virtualPath.substr(kGuestHome.size());
    }
    if (!virtualPath.starts_with(kSharedPrefix)) {
        return std::nullopt;
    }
    std::vector<std::string> pieces;
    std::string_view rest = std::string_view(virtualPath).substr(kSharedPrefix.size());
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        if (!piece.empty()) {
            pieces.emplace_back(piece);
        }
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    if (pieces.size() < 2 || std::find(pieces.begin(), pieces.end(), "..") != pieces.end()) {
        return std::nullopt;
    }
    for (const fs::path& folder : shared) {
        if (folder.filename() != pieces.front()) {
            continue;
        }
        fs::path located = folder;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            located /= pieces[i];
        }
        return Url::fromFilePath(located.string());
    }
    return std::nullopt;
}

std::optional<std::string> inTaskFolder(std::string_view path,
                                        const std::vector<fs::path>& shared) {
    std::string virtualPath(path);
    if (virtualPath.starts_with(kGuestHome)) {
        virtualPath = "~/" + virtualPath.substr(kGuestHome.size());
    }
    if (!virtualPath.starts_with(kSharedPrefix)) {
        return std::nullopt;
    }
    std::string rest = virtualPath.substr(kSharedPrefix.size());
    while (!rest.empty() && rest.front() == '/') {
        rest.erase(rest.begin());
    }
    const std::string first = rest.substr(0, rest.find('/'));
    if (first.empty() || first == "." || first == "..") {
        return std::nullopt;
    }
    const auto named = [&](std::string_view name) {
        return std::any_of(shared.begin(), shared.end(),
                           [&](const fs::path& folder) { return folder.filename() == name; });
    };
    if (named(first) || !named("Task")) {
        return std::nullopt;
    }
    return std::string(kSharedPrefix) + "Task/" + rest;
}

std::string byteCount(std::uintmax_t bytes) {
    if (bytes == 0) {
        return "Zero KB";
    }
    if (bytes == 1) {
        return "1 byte";
    }
    if (bytes < 1000) {
        return fmt::format("{} bytes", bytes);
    }
    const double value = static_cast<double>(bytes);
    if (bytes < 999'500) {
        return fmt::format("{:.0f} KB", value / 1e3);
    }
    if (bytes < 999'950'000) {
        return fmt::format("{:.1f} MB", value / 1e6);
    }
    return fmt::format("{:.2f} GB", value / 1e9);
}

std::string saved(std::string_view path, const std::vector<fs::path>& shared) {
    const std::optional<Url> url = sharedFileURL(path, shared);
    if (url) {
        std::error_code error;
        const fs::path file = url->filePath();
        if (fs::is_regular_file(file, error)) {
            const std::uintmax_t size = fs::file_size(file, error);
            if (!error) {
                return std::string(path) + " \u00B7 " + byteCount(size);
            }
        }
    }
    return std::string(path);
}

std::optional<std::string> detail(const ComputerAction& action, StepOutcome outcome,
                                  const std::optional<ScreenSnapshot>& after,
                                  const std::optional<std::string>& hint,
                                  const std::vector<fs::path>& shared) {
    if (outcome != StepOutcome::performed) {
        return hint;
    }
    if (const std::optional<std::string> path = output(action)) {
        return saved(inTaskFolder(*path, shared).value_or(*path), shared);
    }
    const std::optional<std::string_view> role = outputRole(action);
    if (!role || !after) {
        return std::nullopt;
    }
    const auto element =
        std::find_if(after->elements.begin(), after->elements.end(),
                     [&](const ScreenElement& candidate) { return candidate.role == *role; });
    if (element == after->elements.end() || element->label.empty()) {
        return std::nullopt;
    }
    std::string label = element->label;
    if (*role == ScreenElement::fileTextRole) {
        label = replacedAll(std::move(label), " | ", "\n");
    }
    if (text::characterCount(label) <= kMostDetailCharacters) {
        return label;
    }
    return text::prefix(label, kMostDetailCharacters) + "\n\u2026";
}

bool isWorkingCopy(const fs::path& folder) {
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        return false;
    }
    const std::string name = folder.filename().string();
    if (name == "node_modules" || name == "__pycache__" || name == "site-packages" ||
        name == "target") {
        return true;
    }
    return fs::exists(fs::symlink_status(folder / ".git", error));
}

std::vector<std::string> newFiles(const std::vector<fs::path>& shared,
                                  std::chrono::system_clock::time_point since,
                                  const std::vector<std::string>& besides,
                                  const std::string& folder) {
    const auto task = std::find_if(shared.begin(), shared.end(), [&](const fs::path& candidate) {
        return candidate.filename() == folder;
    });
    if (task == shared.end()) {
        return {};
    }
    std::error_code error;
    const fs::path base = fs::canonical(*task, error);
    if (error) {
        return {};
    }
    // File times are kept on the file clock; the cut-off is taken over to it once.
    const auto cutoff = fs::file_time_type::clock::from_sys(since - std::chrono::seconds(1));
    std::vector<std::string> found;
    fs::recursive_directory_iterator walk(base, fs::directory_options::skip_permission_denied,
                                          error);
    const fs::recursive_directory_iterator end;
    while (!error && walk != end && found.size() < kMostNewFiles) {
        const fs::directory_entry& entry = *walk;
        std::error_code itemError;
        const fs::file_status status = entry.symlink_status(itemError);
        const bool isFolder = !itemError && fs::is_directory(status);
        if (isHiddenName(entry.path()) || (isFolder && isWorkingCopy(entry.path()))) {
            if (isFolder) {
                walk.disable_recursion_pending();
            }
        } else if (!itemError && !isFolder) {
            const fs::path real = fs::canonical(entry.path(), itemError);
            const bool regular = !itemError && fs::is_regular_file(real, itemError);
            const auto modified =
                regular ? fs::last_write_time(real, itemError) : fs::file_time_type::min();
            if (regular && !itemError && modified >= cutoff && isInsideBase(real, base)) {
                const fs::path relative = real.lexically_relative(base);
                std::string rest = relative.generic_string();
                while (!rest.empty() && rest.front() == '/') {
                    rest.erase(rest.begin());
                }
                while (!rest.empty() && rest.back() == '/') {
                    rest.pop_back();
                }
                std::string path = "~/Shared/" + folder + "/" + rest;
                if (std::find(besides.begin(), besides.end(), path) == besides.end()) {
                    found.push_back(std::move(path));
                }
            }
        }
        walk.increment(error);
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<TaskResult> results(const std::vector<std::string>& paths,
                                const std::vector<fs::path>& shared) {
    std::vector<TaskResult> made;
    made.reserve(paths.size());
    for (const std::string& path : paths) {
        const std::size_t slash = path.find_last_of('/');
        made.push_back(TaskResult{
            .id = Uuid::random(),
            .kind = TaskResult::Kind::file,
            .title = slash == std::string::npos ? path : path.substr(slash + 1),
            .location = sharedFileURL(path, shared),
        });
    }
    return made;
}

bool showsSignIn(const ScreenSnapshot& snapshot) {
    return std::any_of(
               snapshot.elements.begin(), snapshot.elements.end(),
               [](const ScreenElement& element) { return element.role == "password text"; }) ||
           std::any_of(snapshot.context.formFields.begin(), snapshot.context.formFields.end(),
                       [](const FormField& field) { return field.isSecure; });
}

HelpRequest stuckQuestion() {
    return HelpRequest::choice("I\u2019m stuck. Take over or stop?", {"Take Over", "Stop"});
}

bool stopsWhenStuck(std::string_view question, std::string_view answer) {
    const HelpRequest asked = stuckQuestion();
    const auto* choice = asked.as<HelpRequest::Choice>();
    return choice != nullptr && question == choice->question &&
           text::lowercased(text::trimWhitespaceAndNewlines(answer)) ==
               text::lowercased(choice->options.back());
}

bool handBack(const std::function<bool(const HelpRequest&)>& help,
              const std::function<void(TaskEvent)>& emit) {
    const HelpRequest question = stuckQuestion();
    emit(TaskEvent::needsHelp(question));
    return help(question);
}

}  // namespace tovin::StepResults
