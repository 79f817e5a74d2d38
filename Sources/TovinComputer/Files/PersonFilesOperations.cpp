#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "TovinComputer/Files/DocumentText.h"
#include "TovinComputer/Files/FileManager.h"
#include "TovinComputer/Files/PdfPages.h"
#include "TovinComputer/Files/PersonFiles.h"
#include "TovinCore/Actions/FileOperation.h"
#include "TovinCore/Agent/ComputerError.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Files/Trash.h"
#include "TovinPlatform/Pdf/PdfText.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"

namespace fs = std::filesystem;

namespace tovin {
namespace {

constexpr std::size_t kFileOpsWindow = 4000;
constexpr std::size_t kFileOpsRawLimit = 200'000;
constexpr std::size_t kFileOpsBinaryProbe = 4096;
constexpr std::size_t kFileOpsListLimit = 200;
constexpr std::size_t kFileOpsFindFiles = 300;
constexpr std::size_t kFileOpsFindHits = 50;
constexpr std::size_t kFileOpsChunk = 600;

std::string fileOpsJoin(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (!out.empty()) {
            out += '\n';
        }
        out += line;
    }
    return out;
}

std::string fileOpsLowerExtension(const fs::path& file) {
    std::string extension = file.extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    return text::lowercased(extension);
}

void fileOpsMakeParent(const fs::path& location) {
    files::createPrivateDirectories(location.parent_path());
}

struct FileOpsChunk {
    std::size_t start = 0;
    std::string text;
    std::size_t length = 0;
    std::size_t score = 0;
};

std::size_t fileOpsOccurrences(std::string_view haystack, std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t at = haystack.find(needle); at != std::string_view::npos;
         at = haystack.find(needle, at + needle.size())) {
        ++count;
    }
    return count;
}

}  // namespace

// ---- Small rules ------------------------------------------------------------------------------

bool PersonFiles::meansTrash(std::string_view destination) {
    return destination.find("/.local/share/Trash") != std::string_view::npos ||
           destination.rfind("~/.Trash", 0) == 0;
}

fs::path PersonFiles::into(const fs::path& destination, const fs::path& source) {
    // Folders are asked of the names themselves, never through a link: a link in the task's folder
    // that points elsewhere must not turn into a way out.
    if (filemanager::isFolder(destination)) {
        return destination / source.filename();
    }
    const fs::path destinationExtension = destination.extension();
    if (!destinationExtension.empty() && destinationExtension == source.extension() &&
        !filemanager::exists(destination)) {
        fs::path folder = destination;
        folder.replace_extension();
        if (filemanager::isFolder(folder)) {
            return folder / source.filename();
        }
    }
    if (destinationExtension.empty() && !source.extension().empty() &&
        !filemanager::isFolder(source)) {
        fs::path withType = destination;
        withType += source.extension();
        return withType;
    }
    return destination;
}

fs::path PersonFiles::fresh(std::string_view path) const {
    fs::path location = resolve(path, false);
    if (filemanager::exists(location)) {
        throw ComputerError::command("make", "already exists: " + std::string(path));
    }
    fileOpsMakeParent(location);
    return location;
}

// ---- Reading ----------------------------------------------------------------------------------

std::string PersonFiles::text(const fs::path& file, std::stop_token stop) const {
    throwIfStopped(stop);
    const std::string extension = fileOpsLowerExtension(file);
    if (extension == "pdf") {
        return pdf::text(filemanager::readRegular(file, SIZE_MAX));
    }
    if (extension == "docx") {
        return documents::wordText(filemanager::readRegular(file, SIZE_MAX), file);
    }
    if (extension == "odt") {
        return documents::openDocumentText(filemanager::readRegular(file, SIZE_MAX), file);
    }
    if (extension == "html" || extension == "htm") {
        return documents::htmlText(filemanager::readRegular(file, SIZE_MAX));
    }
    if (extension == "doc" || extension == "rtf") {
        filemanager::readRegular(file, 0);
        return office_.documentText(file, stop);
    }
    if (extension == "rtfd") {
        const fs::path inner = file / "TXT.rtf";
        filemanager::readRegular(inner, 0);
        return office_.documentText(inner, stop);
    }
    if (extension == "webarchive") {
        throw FileError(
            "couldn’t read " + file.filename().string() + ": web archives can’t be read here", file,
            std::make_error_code(std::errc::not_supported));
    }
    for (std::string_view office :
         {"xlsx", "xlsm", "xls", "ods", "numbers", "pptx", "ppt", "odp", "key", "pages"}) {
        if (extension == office) {
            filemanager::readRegular(file, 0);
            return office_.text(file, stop);
        }
    }
    std::uintmax_t size = 0;
    const std::string bytes = filemanager::readRegular(file, kFileOpsRawLimit, &size);
    if (std::string_view(bytes).substr(0, kFileOpsBinaryProbe).find('\0') !=
        std::string_view::npos) {
        return fmt::format("Binary file, {} bytes", size);
    }
    return text::repairUtf8(bytes);
}

std::string PersonFiles::fileText(const std::string& path, std::stop_token stop) {
    return text::prefix(text(resolve(path, true), stop), kFileOpsWindow);
}

std::string PersonFiles::excerpt(std::string_view text, std::int64_t from,
                                 const std::optional<std::string>& lookingFor, std::int64_t size) {
    const std::vector<std::size_t> bounds = text::characterBoundaries(text);
    const std::size_t total = bounds.size() - 1;
    const auto window = static_cast<std::size_t>(std::max<std::int64_t>(size, 0));
    if (!lookingFor) {
        const auto start = static_cast<std::size_t>(std::max<std::int64_t>(from, 0));
        if (start >= total) {
            return fmt::format("(The document ends at character {}.)", total);
        }
        const std::size_t end = std::min(total, start + window);
        std::string taken(text.substr(bounds[start], bounds[end] - bounds[start]));
        if (start == 0 && end == total) {
            return taken;
        }
        taken += fmt::format("\n(Characters {}–{} of {}.", start, end, total);
        taken += end < total ? fmt::format(" Read on with from: {}, or use looking_for.)", end)
                             : std::string(")");
        return taken;
    }
    std::vector<std::string> words;
    for (std::string& word : text::lettersAndNumbersRuns(text::lowercased(*lookingFor))) {
        if (text::characterCount(word) >= 2) {
            words.push_back(std::move(word));
        }
    }
    std::vector<FileOpsChunk> chunks;
    FileOpsChunk current;
    std::size_t offset = 0;
    std::size_t lineStart = 0;
    auto close = [&] {
        current.start = offset;
        offset += current.length;
        chunks.push_back(std::move(current));
        current = FileOpsChunk{};
    };
    while (lineStart <= text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = text.size();
        }
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        current.text.append(line);
        current.text += '\n';
        // Offsets count characters as the read window does: a "\r\n" is one character there.
        current.length += text::characterCount(line) + (line.ends_with('\r') ? 0 : 1);
        if (current.length >= kFileOpsChunk) {
            close();
        }
        if (lineEnd == text.size()) {
            break;
        }
        lineStart = lineEnd + 1;
    }
    if (!current.text.empty()) {
        close();
    }
    std::vector<FileOpsChunk> kept;
    for (FileOpsChunk& chunk : chunks) {
        const std::string lowered = text::lowercased(chunk.text);
        for (const std::string& word : words) {
            chunk.score += fileOpsOccurrences(lowered, word);
        }
        if (chunk.score >= 1) {
            kept.push_back(std::move(chunk));
        }
    }
    if (kept.empty()) {
        return fmt::format(
            "Nothing about “{}” in this document ({} characters). Try other words, or read it "
            "from the start.",
            *lookingFor, total);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const FileOpsChunk& a, const FileOpsChunk& b) {
        return a.score > b.score;
    });
    std::vector<const FileOpsChunk*> chosen;
    std::size_t used = 0;
    for (const FileOpsChunk& chunk : kept) {
        if (used + chunk.length > window && !chosen.empty()) {
            continue;
        }
        chosen.push_back(&chunk);
        used += chunk.length;
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const FileOpsChunk* a, const FileOpsChunk* b) { return a->start < b->start; });
    std::string out;
    for (const FileOpsChunk* chunk : chosen) {
        if (!out.empty()) {
            out += "\n…\n";
        }
        out += fmt::format("[from {}] ", chunk->start);
        out += text::prefix(chunk->text, window);
    }
    out += fmt::format("\n(The parts about “{}” of {} characters.)", *lookingFor, total);
    return out;
}

// ---- The operations ---------------------------------------------------------------------------

// A PDF made of `pages` written to the new file `target`; none of them, or a write that fails
// for another reason than a full disk, is `why` of `verb`.
void fileOpsWritePages(PdfPages& pages, const fs::path& target, const std::string& verb,
                       const std::string& why) {
    const std::optional<std::string> written = pages.pageCount() > 0 ? pages.write() : std::nullopt;
    if (!written) {
        throw ComputerError::command(verb, why);
    }
    try {
        files::createFile(target, *written, 0600);
    } catch (const FileError& error) {
        if (files::isNoSpace(error.code())) {
            throw;  // the disk is full: said as such, not as a fault of the pages
        }
        throw ComputerError::command(verb, why);
    }
}

void PersonFiles::moveOne(const std::string& from, const std::string& to) const {
    const fs::path source = resolve(from, true);
    if (meansTrash(to)) {
        files::moveToTrash(source);
        return;
    }
    const fs::path destination = into(resolve(to, false), source);
    if (filemanager::exists(destination)) {
        throw ComputerError::command("move", "already exists: " + to);
    }
    fileOpsMakeParent(destination);
    filemanager::move(source, destination);
}

std::string PersonFiles::listFolder(const std::string& path) const {
    const fs::path folder = resolve(path, true);
    std::vector<std::string> all;
    for (std::optional<std::string>& name : namesOf(folder, walk(folder, 3))) {
        if (name) {
            all.push_back(std::move(*name));
        }
    }
    if (all.empty()) {
        return "(empty folder)";
    }
    std::sort(all.begin(), all.end());
    if (all.size() > kFileOpsListLimit) {
        all.resize(kFileOpsListLimit);
    }
    return fileOpsJoin(all);
}

std::string PersonFiles::moveMany(const FileOperation::MoveMany& many, std::stop_token stop) const {
    struct Plan {
        fs::path source;
        std::optional<fs::path> destination;  // nothing: to the Trash
    };
    std::vector<Plan> plans;
    for (const FileMove& entry : many.moves) {
        Plan plan{resolve(entry.from, true), std::nullopt};
        if (!meansTrash(entry.to)) {
            plan.destination = into(resolve(entry.to, false), plan.source);
        }
        plans.push_back(std::move(plan));
    }
    for (const Plan& plan : plans) {
        throwIfStopped(stop);
        if (!plan.destination) {
            files::moveToTrash(plan.source);
            continue;
        }
        if (filemanager::exists(*plan.destination)) {
            continue;
        }
        fileOpsMakeParent(*plan.destination);
        filemanager::move(plan.source, *plan.destination);
    }
    return fmt::format("Moved {} items.", plans.size());
}

void PersonFiles::mergePdfs(const FileOperation::MergePDFs& merge, std::stop_token stop) const {
    if (const std::optional<std::string> why = PdfPages::unavailable()) {
        throw ComputerError::command("merge", *why);
    }
    PdfPages merged;
    for (const std::string& path : merge.paths) {
        throwIfStopped(stop);
        const fs::path source = resolve(path, true);
        std::string bytes;
        try {
            bytes = filemanager::readRegular(source, SIZE_MAX);
        } catch (const FileError&) {
            throw ComputerError::command("merge", "not a PDF: " + path);
        }
        if (!merged.add(bytes)) {
            throw ComputerError::command("merge", "not a PDF: " + path);
        }
    }
    fileOpsWritePages(merged, fresh(merge.to), "merge", "no pages");
}

void PersonFiles::extractPages(const FileOperation::ExtractPages& extract) const {
    const fs::path source = resolve(extract.path, true);
    std::string bytes;
    try {
        bytes = filemanager::readRegular(source, SIZE_MAX);
    } catch (const FileError&) {
        throw ComputerError::command("pages", "not a PDF: " + extract.path);
    }
    if (const std::optional<std::string> why = PdfPages::unavailable()) {
        throw ComputerError::command("pages", *why);
    }
    PdfPages pages;
    if (!pages.add(bytes, extract.pages)) {
        throw ComputerError::command("pages", "not a PDF: " + extract.path);
    }
    fileOpsWritePages(pages, fresh(extract.to), "pages", "no such pages");
}

std::string PersonFiles::findFiles(const FileOperation::Find& find, std::stop_token stop) const {
    const std::string needle = text::lowercased(find.text);
    const fs::path folder = resolve(find.folder, true);
    std::vector<fs::path> walked = walk(folder, 4);
    if (walked.size() > kFileOpsFindFiles) {
        walked.resize(kFileOpsFindFiles);
    }
    const std::vector<std::optional<std::string>> names = namesOf(folder, walked);
    std::vector<std::string> hits;
    for (std::size_t i = 0; i < walked.size(); ++i) {
        throwIfStopped(stop);
        const fs::path& file = walked[i];
        const std::optional<std::string>& name = names[i];
        if (!name) {
            continue;
        }
        bool hit = text::lowercased(file.filename().string()).find(needle) != std::string::npos;
        if (!hit) {
            try {
                hit = text::lowercased(text(file, stop)).find(needle) != std::string::npos;
            } catch (const Cancelled&) {
                throw;
            } catch (const Error&) {
                continue;
            }
        }
        if (hit) {
            hits.push_back(*name);
            if (hits.size() >= kFileOpsFindHits) {
                break;
            }
        }
    }
    return hits.empty() ? std::string("(nothing found)") : fileOpsJoin(hits);
}

std::optional<std::string> PersonFiles::perform(const FileOperation& operation,
                                                std::stop_token stop) {
    throwIfStopped(stop);
    if (const auto* write = operation.as<FileOperation::Write>()) {
        const fs::path location = resolve(FileOperation::withType(write->path), false);
        fileOpsMakeParent(location);
        if (filemanager::exists(location)) {
            files::moveToTrash(location);
        }
        // A new file under a temporary name renamed into place: another name of the old file (a
        // hard link) keeps what it had.
        files::writeAtomically(location, write->text, 0600);
        return std::nullopt;
    }
    if (const auto* rename = operation.as<FileOperation::Rename>()) {
        moveOne(rename->from, rename->to);
        return std::nullopt;
    }
    if (const auto* move = operation.as<FileOperation::Move>()) {
        moveOne(move->from, move->to);
        return std::nullopt;
    }
    if (const auto* remove = operation.as<FileOperation::Delete>()) {
        files::moveToTrash(resolve(remove->path, false));
        return std::nullopt;
    }
    if (const auto* read = operation.as<FileOperation::Read>()) {
        return excerpt(text(resolve(read->path, true), stop), 0, std::nullopt,
                       static_cast<std::int64_t>(kFileOpsWindow));
    }
    if (const auto* part = operation.as<FileOperation::ReadPart>()) {
        return excerpt(text(resolve(part->path, true), stop), part->from, part->lookingFor,
                       static_cast<std::int64_t>(kFileOpsWindow));
    }
    if (const auto* document = operation.as<FileOperation::MakeDocument>()) {
        office_.makeDocument(fresh(document->path), document->markdown, stop);
        return std::nullopt;
    }
    if (const auto* sheet = operation.as<FileOperation::MakeSheet>()) {
        const fs::path location = resolve(sheet->path, false);
        if (sheet->append && filemanager::exists(location)) {
            office_.appendRows(sheet->rows, location, stop);
        } else {
            office_.makeSheet(fresh(sheet->path), sheet->rows, stop);
        }
        return std::nullopt;
    }
    if (const auto* convert = operation.as<FileOperation::Convert>()) {
        const fs::path source = resolve(convert->path, true);
        fs::path target = source;
        target.replace_extension(convert->to);
        const std::string targetPath = virtualPath(target).value_or(convert->path);
        office_.convert(source, fresh(targetPath), stop);
        return std::nullopt;
    }
    if (const auto* list = operation.as<FileOperation::List>()) {
        return listFolder(list->folder);
    }
    if (const auto* copy = operation.as<FileOperation::Copy>()) {
        const fs::path source = resolve(copy->from, true);
        const fs::path destination = into(resolve(copy->to, false), source);
        fileOpsMakeParent(destination);
        if (filemanager::exists(destination)) {
            throw ComputerError::command("copy", "already exists: " + copy->to);
        }
        filemanager::copy(source, destination);
        return std::nullopt;
    }
    if (const auto* folder = operation.as<FileOperation::MakeFolder>()) {
        files::createPrivateDirectories(resolve(folder->path, false));
        return std::nullopt;
    }
    if (const auto* merge = operation.as<FileOperation::MergePDFs>()) {
        mergePdfs(*merge, stop);
        return std::nullopt;
    }
    if (const auto* many = operation.as<FileOperation::MoveMany>()) {
        return moveMany(*many, stop);
    }
    if (const auto* extract = operation.as<FileOperation::ExtractPages>()) {
        extractPages(*extract);
        return std::nullopt;
    }
    if (const auto* find = operation.as<FileOperation::Find>()) {
        return findFiles(*find, stop);
    }
    return std::nullopt;
}

}  // namespace tovin
