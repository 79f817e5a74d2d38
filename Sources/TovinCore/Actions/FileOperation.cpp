#include "TovinCore/Actions/FileOperation.h"

#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {

namespace {

// Files that conventionally carry no type; writing "README" must not make "README.md".
constexpr std::array<std::string_view, 7> typelessNames{
    "makefile", "dockerfile", "license", "readme", "procfile", "gemfile", "brewfile"};

std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path == "/") {
        return path;
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool hasExtension(std::string_view component) {
    const std::size_t dot = component.rfind('.');
    return dot != std::string_view::npos && dot + 1 < component.size();
}

}  // namespace

std::string FileOperation::withType(std::string_view path) {
    const std::string_view component = lastComponent(path);
    if (component.empty() || hasExtension(component) || component.front() == '.' ||
        path.back() == '/') {
        return std::string(path);
    }
    const std::string lower = text::lowercased(component);
    for (const auto name : typelessNames) {
        if (lower == name) {
            return std::string(path);
        }
    }
    return std::string(path) + ".md";
}

void hashInto(HashBuilder& h, const FileOperation& operation) {
    h.add(operation.value().index());
    std::visit(
        [&](const auto& op) {
            using T = std::decay_t<decltype(op)>;
            using Op = FileOperation;
            if constexpr (std::is_same_v<T, Op::Write>) {
                h.add(op.path).add(op.text);
            } else if constexpr (std::is_same_v<T, Op::Rename> || std::is_same_v<T, Op::Move> ||
                                 std::is_same_v<T, Op::Copy>) {
                h.add(op.from).add(op.to);
            } else if constexpr (std::is_same_v<T, Op::Delete> || std::is_same_v<T, Op::Read> ||
                                 std::is_same_v<T, Op::MakeFolder>) {
                h.add(op.path);
            } else if constexpr (std::is_same_v<T, Op::ReadPart>) {
                h.add(op.path).add(op.from).add(op.lookingFor);
            } else if constexpr (std::is_same_v<T, Op::MakeDocument>) {
                h.add(op.path).add(op.markdown);
            } else if constexpr (std::is_same_v<T, Op::MakeSheet>) {
                h.add(op.path).add(op.rows).add(op.append);
            } else if constexpr (std::is_same_v<T, Op::Convert>) {
                h.add(op.path).add(op.to);
            } else if constexpr (std::is_same_v<T, Op::List>) {
                h.add(op.folder);
            } else if constexpr (std::is_same_v<T, Op::MergePDFs>) {
                h.add(op.paths).add(op.to);
            } else if constexpr (std::is_same_v<T, Op::MoveMany>) {
                h.add(op.moves);
            } else if constexpr (std::is_same_v<T, Op::ExtractPages>) {
                h.add(op.path).add(op.pages).add(op.to);
            } else {
                static_assert(std::is_same_v<T, Op::Find>);
                h.add(op.folder).add(op.text);
            }
        },
        operation.value());
}

void Codec<FileMove>::encode(Json& out, const FileMove& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("from", value.from);
    w.required("to", value.to);
}

FileMove Codec<FileMove>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return FileMove(r.required<std::string>("from"), r.required<std::string>("to"));
}

void Codec<FileOperation>::encode(Json& out, const FileOperation& value,
                                  const CodecOptions& options) {
    UnionWriter u(out, value.caseName(), options);
    ObjectWriter& p = u.payload();
    std::visit(
        [&](const auto& op) {
            using T = std::decay_t<decltype(op)>;
            using Op = FileOperation;
            if constexpr (std::is_same_v<T, Op::Write>) {
                p.required("path", op.path);
                p.required("text", op.text);
            } else if constexpr (std::is_same_v<T, Op::Rename> || std::is_same_v<T, Op::Move> ||
                                 std::is_same_v<T, Op::Copy>) {
                p.required("from", op.from);
                p.required("to", op.to);
            } else if constexpr (std::is_same_v<T, Op::Delete> || std::is_same_v<T, Op::Read> ||
                                 std::is_same_v<T, Op::MakeFolder>) {
                p.required("path", op.path);
            } else if constexpr (std::is_same_v<T, Op::ReadPart>) {
                p.required("path", op.path);
                p.required("from", op.from);
                p.optional("lookingFor", op.lookingFor);
            } else if constexpr (std::is_same_v<T, Op::MakeDocument>) {
                p.required("path", op.path);
                p.required("markdown", op.markdown);
            } else if constexpr (std::is_same_v<T, Op::MakeSheet>) {
                p.required("path", op.path);
                p.required("rows", op.rows);
                p.required("append", op.append);
            } else if constexpr (std::is_same_v<T, Op::Convert>) {
                p.required("path", op.path);
                p.required("to", op.to);
            } else if constexpr (std::is_same_v<T, Op::List>) {
                p.required("folder", op.folder);
            } else if constexpr (std::is_same_v<T, Op::MergePDFs>) {
                p.required("paths", op.paths);
                p.required("to", op.to);
            } else if constexpr (std::is_same_v<T, Op::MoveMany>) {
                p.required("_0", op.moves);
            } else if constexpr (std::is_same_v<T, Op::ExtractPages>) {
                p.required("path", op.path);
                p.required("pages", op.pages);
                p.required("to", op.to);
            } else {
                static_assert(std::is_same_v<T, Op::Find>);
                p.required("folder", op.folder);
                p.required("text", op.text);
            }
        },
        value.value());
}

FileOperation Codec<FileOperation>::decode(const Json& in, const CodecOptions& options) {
    using Op = FileOperation;
    UnionReader u(in, Op::caseNames, options);
    const ObjectReader p = u.payload();
    const auto text = [&](std::string_view key) { return p.required<std::string>(key); };
    try {
        switch (u.caseIndex()) {
            case 0:
                return Op::Write{text("path"), text("text")};
            case 1:
                return Op::Rename{text("from"), text("to")};
            case 2:
                return Op::Move{text("from"), text("to")};
            case 3:
                return Op::Delete{text("path")};
            case 4:
                return Op::Read{text("path")};
            case 5:
                return Op::ReadPart{text("path"), p.required<std::int64_t>("from"),
                                    p.optional<std::string>("lookingFor")};
            case 6:
                return Op::MakeDocument{text("path"), text("markdown")};
            case 7:
                return Op::MakeSheet{text("path"),
                                     p.required<std::vector<std::vector<std::string>>>("rows"),
                                     p.required<bool>("append")};
            case 8:
                return Op::Convert{text("path"), text("to")};
            case 9:
                return Op::List{text("folder")};
            case 10:
                return Op::Copy{text("from"), text("to")};
            case 11:
                return Op::MakeFolder{text("path")};
            case 12:
                return Op::MergePDFs{p.required<std::vector<std::string>>("paths"), text("to")};
            case 13:
                return Op::MoveMany{p.required<std::vector<FileMove>>("_0")};
            case 14:
                return Op::ExtractPages{text("path"),
                                        p.required<std::vector<std::int64_t>>("pages"), text("to")};
            default:
                return Op::Find{text("folder"), text("text")};
        }
    } catch (const DecodingError& error) {
        throw error.within(u.caseName());
    }
}

}  // namespace tovin
