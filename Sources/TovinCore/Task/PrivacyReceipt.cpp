#include "TovinCore/Task/PrivacyReceipt.h"

#include <algorithm>
#include <type_traits>
#include <variant>

#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Connectors/ConnectorName.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Split.h"

namespace tovin {

namespace {

// Every entry goes in this way, file names included.
void addReceiptEntry(std::string entry, std::vector<std::string>& list) {
    if (entry.starts_with("www.")) {
        entry.erase(0, 4);
    }
    if (std::find(list.begin(), list.end(), entry) == list.end()) {
        list.push_back(std::move(entry));
    }
}

void addReceiptHost(const Url& url, std::vector<std::string>& sites) {
    if (!url.host().empty()) {
        addReceiptEntry(url.host(), sites);
    }
}

std::string receiptFileName(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "google calendar" → "Google Calendar": each word's first letter upper case, the rest lower.
std::string capitalisedWords(std::string_view name) {
    std::string out;
    bool wordStart = true;
    std::size_t i = 0;
    while (i < name.size()) {
        if (name[i] == ' ') {
            out += ' ';
            wordStart = true;
            ++i;
            continue;
        }
        std::size_t end = name.find(' ', i);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        const std::string_view word = name.substr(i, end - i);
        if (wordStart) {
            const std::string first = text::prefix(word, 1);
            out += text::uppercased(first);
            out += text::lowercased(word.substr(first.size()));
        }
        wordStart = false;
        i = end;
    }
    return out;
}

}  // namespace

std::vector<std::string> PrivacyReceipt::paths(const FileOperation& operation) {
    using Op = FileOperation;
    return std::visit(
        [](const auto& op) -> std::vector<std::string> {
            using T = std::decay_t<decltype(op)>;
            if constexpr (std::is_same_v<T, Op::Write> || std::is_same_v<T, Op::Delete> ||
                          std::is_same_v<T, Op::Read> || std::is_same_v<T, Op::ReadPart> ||
                          std::is_same_v<T, Op::MakeDocument> || std::is_same_v<T, Op::MakeSheet> ||
                          std::is_same_v<T, Op::Convert>) {
                return {op.path};
            } else if constexpr (std::is_same_v<T, Op::Rename> || std::is_same_v<T, Op::Move> ||
                                 std::is_same_v<T, Op::Copy>) {
                return {op.from};
            } else if constexpr (std::is_same_v<T, Op::MergePDFs>) {
                std::vector<std::string> out{op.to};
                out.insert(out.end(), op.paths.begin(), op.paths.end());
                return out;
            } else if constexpr (std::is_same_v<T, Op::MoveMany>) {
                std::vector<std::string> out;
                for (const FileMove& move : op.moves) {
                    out.push_back(move.from);
                }
                return out;
            } else if constexpr (std::is_same_v<T, Op::ExtractPages>) {
                return {op.path, op.to};
            } else {
                return {};  // list, make a folder, find
            }
        },
        operation.value());
}

bool PrivacyReceipt::record(const ComputerAction& action, const std::optional<Url>& at) {
    const PrivacyReceipt before = *this;
    if (const auto* open = action.as<ComputerAction::Open>()) {
        addReceiptHost(open->url, sites);
    }
    if (const auto* browse = action.as<ComputerAction::Browse>(); browse && browse->goal.start) {
        addReceiptHost(*browse->goal.start, sites);
    }
    if (at && at->host() != "localhost") {
        addReceiptHost(*at, sites);
    }
    if (const auto* file = action.as<ComputerAction::File>()) {
        for (const std::string& path : paths(file->operation)) {
            addReceiptEntry(receiptFileName(path), files);
        }
    } else if (const auto* command = action.as<ComputerAction::Command>()) {
        if (command->run.network) {
            addReceiptEntry("A command online", apps);
        }
    } else if (const auto* connector = action.as<ComputerAction::Connector>()) {
        addReceiptEntry(ConnectorName::fixed(connector->call.connector)
                            .value_or(capitalisedWords(connector->call.connector)),
                        apps);
    }
    return *this != before;
}

std::string PrivacyReceipt::summary() const {
    std::vector<std::string> parts;
    if (!sites.empty()) {
        const std::size_t shown = std::min<std::size_t>(sites.size(), 3);
        std::string part =
            "Visited " +
            text::joined({sites.begin(), sites.begin() + static_cast<long>(shown)}, ", ");
        if (sites.size() > 3) {
            part += " and " + std::to_string(sites.size() - 3) + " more";
        }
        parts.push_back(std::move(part));
    }
    if (webSearches > 0) {
        parts.push_back(webSearches == 1 ? "1 web search"
                                         : std::to_string(webSearches) + " web searches");
    }
    if (!apps.empty()) {
        // A receipt an earlier build stored names the desktop apps by their id's words.
        const std::string storedDesktopApps = capitalisedWords(ConnectorName::desktopAppsId);
        std::vector<std::string> named;
        for (const std::string& app : apps) {
            named.push_back(app == storedDesktopApps ? std::string(ConnectorName::desktopApps)
                                                     : app);
        }
        parts.push_back("Used " + text::joined(named, ", "));
    }
    if (onlineAssistant) {
        parts.push_back("Online assistant");
    } else if (parts.empty()) {
        parts.push_back("Nothing left your computer");
    }
    if (!files.empty()) {
        parts.push_back(files.size() == 1
                            ? "1 file stayed on your computer"
                            : std::to_string(files.size()) + " files stayed on your computer");
    }
    return text::joined(parts, " \u00B7 ");
}

void Codec<PrivacyReceipt>::encode(Json& out, const PrivacyReceipt& value,
                                   const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("sites", value.sites);
    w.required("webSearches", value.webSearches);
    w.required("apps", value.apps);
    w.required("onlineAssistant", value.onlineAssistant);
    w.required("files", value.files);
}

PrivacyReceipt Codec<PrivacyReceipt>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return PrivacyReceipt{
        r.required<std::vector<std::string>>("sites"), r.required<std::int64_t>("webSearches"),
        r.required<std::vector<std::string>>("apps"), r.required<bool>("onlineAssistant"),
        r.required<std::vector<std::string>>("files")};
}

}  // namespace tovin
