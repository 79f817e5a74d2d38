#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "TovinCore/Actions/CaseOf.h"
#include "TovinCore/Actions/HashBuilder.h"
#include "TovinPlatform/Json/JsonFwd.h"

namespace tovin {

// One pair of a batch move: `to` is a new name, a path, or a folder to move into.
struct FileMove {
    std::string from;
    std::string to;

    FileMove() = default;
    FileMove(std::string from, std::string to) : from(std::move(from)), to(std::move(to)) {}

    friend bool operator==(const FileMove&, const FileMove&) = default;
    friend void hashInto(HashBuilder& h, const FileMove& move) { h.add(move.from).add(move.to); }
};

// Everything a task may do to files. Planners produce these, the gates inspect them, the person's
// folders carry them out, and recipes and trajectories store them inside a computer action.
//
// Paths are text as planners write them ("~/Shared/<folder>/<name>", "~/Shared/Task/…",
// "~/Downloads/<file>"); nothing here touches the file system or checks where a path leads — the
// person's folders resolve every path and refuse what lies outside the task's folders.
class FileOperation {
  public:
    struct Write {  // a whole text file; an existing file goes to the Trash first
        std::string path;
        std::string text;
        friend bool operator==(const Write&, const Write&) = default;
    };
    struct Rename {
        std::string from;
        std::string to;
        friend bool operator==(const Rename&, const Rename&) = default;
    };
    struct Move {
        std::string from;
        std::string to;
        friend bool operator==(const Move&, const Move&) = default;
    };
    struct Delete {  // to the Trash, after the person's approval
        std::string path;
        friend bool operator==(const Delete&, const Delete&) = default;
    };
    struct Read {
        std::string path;
        friend bool operator==(const Read&, const Read&) = default;
    };
    struct ReadPart {  // read on from the character offset `from`, or the parts about `lookingFor`
        std::string path;
        std::int64_t from = 0;
        std::optional<std::string> lookingFor = std::nullopt;
        friend bool operator==(const ReadPart&, const ReadPart&) = default;
    };
    struct MakeDocument {  // .docx, .pptx, .pdf, .odt or .md from Markdown
        std::string path;
        std::string markdown;
        friend bool operator==(const MakeDocument&, const MakeDocument&) = default;
    };
    struct MakeSheet {  // .xlsx, .ods or .csv; the first row holds the headings
        std::string path;
        std::vector<std::vector<std::string>> rows;
        bool append = false;
        friend bool operator==(const MakeSheet&, const MakeSheet&) = default;
    };
    struct Convert {  // `to` is a file extension such as "pdf"
        std::string path;
        std::string to;
        friend bool operator==(const Convert&, const Convert&) = default;
    };
    struct List {
        std::string folder;
        friend bool operator==(const List&, const List&) = default;
    };
    struct Copy {
        std::string from;
        std::string to;
        friend bool operator==(const Copy&, const Copy&) = default;
    };
    struct MakeFolder {
        std::string path;
        friend bool operator==(const MakeFolder&, const MakeFolder&) = default;
    };
    struct MergePDFs {  // joined in the given order
        std::vector<std::string> paths;
        std::string to;
        friend bool operator==(const MergePDFs&, const MergePDFs&) = default;
    };
    struct MoveMany {
        std::vector<FileMove> moves;
        friend bool operator==(const MoveMany&, const MoveMany&) = default;
    };
    struct ExtractPages {  // pages counted from 1
        std::string path;
        std::vector<std::int64_t> pages;
        std::string to;
        friend bool operator==(const ExtractPages&, const ExtractPages&) = default;
    };
    struct Find {  // files whose name or text contains the words
        std::string folder;
        std::string text;
        friend bool operator==(const Find&, const Find&) = default;
    };

    // In declaration order; the position is what hashing and the JSON case table use.
    using Value =
        std::variant<Write, Rename, Move, Delete, Read, ReadPart, MakeDocument, MakeSheet, Convert,
                     List, Copy, MakeFolder, MergePDFs, MoveMany, ExtractPages, Find>;

    static constexpr std::array<std::string_view, 16> caseNames{
        "write",        "rename",    "move",         "delete", "read", "readPart",
        "makeDocument", "makeSheet", "convert",      "list",   "copy", "makeFolder",
        "mergePDFs",    "moveMany",  "extractPages", "find"};

    FileOperation(Value value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
    template <CaseOf<Value> Case>
    FileOperation(Case&& value)
        : value_(std::forward<Case>(value)) {}  // NOLINT: implicit on purpose

    static FileOperation write(std::string path, std::string text) {
        return Write{std::move(path), std::move(text)};
    }
    static FileOperation rename(std::string from, std::string to) {
        return Rename{std::move(from), std::move(to)};
    }
    static FileOperation move(std::string from, std::string to) {
        return Move{std::move(from), std::move(to)};
    }
    // `delete` is a keyword in C++; the case is stored as "delete" all the same.
    static FileOperation delete_(std::string path) { return Delete{std::move(path)}; }
    static FileOperation read(std::string path) { return Read{std::move(path)}; }
    static FileOperation readPart(std::string path, std::int64_t from,
                                  std::optional<std::string> lookingFor = std::nullopt) {
        return ReadPart{std::move(path), from, std::move(lookingFor)};
    }
    static FileOperation makeDocument(std::string path, std::string markdown) {
        return MakeDocument{std::move(path), std::move(markdown)};
    }
    static FileOperation makeSheet(std::string path, std::vector<std::vector<std::string>> rows,
                                   bool append) {
        return MakeSheet{std::move(path), std::move(rows), append};
    }
    static FileOperation convert(std::string path, std::string to) {
        return Convert{std::move(path), std::move(to)};
    }
    static FileOperation list(std::string folder) { return List{std::move(folder)}; }
    static FileOperation copy(std::string from, std::string to) {
        return Copy{std::move(from), std::move(to)};
    }
    static FileOperation makeFolder(std::string path) { return MakeFolder{std::move(path)}; }
    static FileOperation mergePDFs(std::vector<std::string> paths, std::string to) {
        return MergePDFs{std::move(paths), std::move(to)};
    }
    static FileOperation moveMany(std::vector<FileMove> moves) {
        return MoveMany{std::move(moves)};
    }
    static FileOperation extractPages(std::string path, std::vector<std::int64_t> pages,
                                      std::string to) {
        return ExtractPages{std::move(path), std::move(pages), std::move(to)};
    }
    static FileOperation find(std::string folder, std::string text) {
        return Find{std::move(folder), std::move(text)};
    }

    const Value& value() const { return value_; }
    template <class T>
    const T* as() const {
        return std::get_if<T>(&value_);
    }
    std::string_view caseName() const { return caseNames[value_.index()]; }

    // The path of a text file about to be written, completed with a type: a last component
    // without an extension gains ".md", so a `write` to "~/Shared/Task/report" makes a Markdown
    // file. Hidden files (".env"), folders ("…/"), and the extensionless files that conventionally
    // have no type (Makefile, Dockerfile, LICENSE, README, Procfile, Gemfile, Brewfile, in any
    // case) stay as they are.
    static std::string withType(std::string_view path);

    friend bool operator==(const FileOperation&, const FileOperation&) = default;
    friend void hashInto(HashBuilder& h, const FileOperation& operation);

  private:
    Value value_;
};

template <>
struct Codec<FileMove> {
    static void encode(Json& out, const FileMove& value, const CodecOptions& options);
    static FileMove decode(const Json& in, const CodecOptions& options);
};

template <>
struct Codec<FileOperation> {
    static void encode(Json& out, const FileOperation& value, const CodecOptions& options);
    static FileOperation decode(const Json& in, const CodecOptions& options);
};

}  // namespace tovin

template <>
struct std::hash<tovin::FileMove> {
    std::size_t operator()(const tovin::FileMove& value) const noexcept {
        return tovin::HashBuilder().add(value).value();
    }
};

template <>
struct std::hash<tovin::FileOperation> {
    std::size_t operator()(const tovin::FileOperation& value) const noexcept {
        return tovin::HashBuilder().add(value).value();
    }
};
