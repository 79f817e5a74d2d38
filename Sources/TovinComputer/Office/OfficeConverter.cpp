#include "TovinComputer/Office/OfficeConverter.h"

#include "TovinComputer/Office/CSV.h"
#include "TovinComputer/Office/FlatODF.h"
#include "TovinComputer/Office/MarkdownHTML.h"
#include "TovinComputer/Office/OfficeScripts.h"
#include "TovinComputer/Sandbox/CommandToolkit.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Files/FileError.h"
#include "TovinPlatform/Files/Files.h"
#include "TovinPlatform/Files/Trash.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Pdf/PdfText.h"
#include "TovinPlatform/Process/ChildProcess.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

namespace tovin {

namespace fs = std::filesystem;

namespace {

// Tells LibreOffice to recalculate every formula when it loads a spreadsheet, so that what it
// exports is never a stale cached value.
constexpr std::string_view kOfficeProfile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
    "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
    "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"ODFRecalcMode\" "
    "oor:op=\"fuse\"><value>0</value></prop></item>\n"
    "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop "
    "oor:name=\"OOXMLRecalcMode\" "
    "oor:op=\"fuse\"><value>0</value></prop></item>\n"
    "</oor:items>";

constexpr std::size_t kOfficeScriptTail = 300;

std::string officeLower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// The extension as written in the path, without its dot.
std::string officeExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

std::string officeStem(const fs::path& path) {
    return path.stem().string();
}

[[noreturn]] void officeThrowFile(const std::string& what, const fs::path& path, int error) {
    const std::error_code code(error, std::generic_category());
    throw FileError(fmt::format("{} {}: {}", what, path.string(), code.message()), path, code);
}

void officeMakeFolders(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) {
        throw FileError(
            fmt::format("couldn’t make the folder {}: {}", folder.string(), error.message()),
            folder, error);
    }
}

// One mkdir, so that a name someone else made in the shared temporary folder is never used.
fs::path officeMakeScratch() {
    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) {
        temporary = "/tmp";
    }
    officeMakeFolders(temporary);
    fs::path folder = temporary / ("tovin-office-" + Uuid::random().string());
    if (::mkdir(folder.c_str(), 0700) != 0) {
        officeThrowFile("couldn’t make the scratch folder", folder, errno);
    }
    return folder;
}

class OfficeScratch {
  public:
    OfficeScratch() : folder_(officeMakeScratch()) {}
    ~OfficeScratch() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    OfficeScratch(const OfficeScratch&) = delete;
    OfficeScratch& operator=(const OfficeScratch&) = delete;

    const fs::path& path() const { return folder_; }
    fs::path operator/(const fs::path& name) const { return folder_ / name; }

  private:
    fs::path folder_;
};

std::string officeSeconds(std::chrono::milliseconds limit) {
    return fmt::format("{:g}", static_cast<double>(limit.count()) / 1000.0);
}

// Runs the program in a process group of its own and waits for it within `limit`. A time-out or
// a stop kills the whole group (LibreOffice starts helpers of its own) and reaps the program
// before the call returns.
ProcessExit officeRunProgram(ChildProcess::Options options, std::chrono::milliseconds limit,
                             const std::stop_token& stop) {
    throwIfStopped(stop);
    options.newSession = true;
    ChildProcess child(std::move(options));
    const auto killGroup = [&child] {
        child.signalGroup(SIGKILL);
        child.wait();
    };
    std::optional<ProcessExit> end;
    try {
        end = child.waitUntil(std::chrono::steady_clock::now() + limit, stop);
    } catch (const Cancelled&) {
        killGroup();
        throw;
    }
    if (!end) {
        killGroup();
        throw OfficeError::failed(
            fmt::format("the office program took longer than {} seconds", officeSeconds(limit)));
    }
    return *end;
}

void officeWriteProfile(const fs::path& profile) {
    const fs::path user = profile / "user";
    officeMakeFolders(user);
    files::writeAtomically(user / "registrymodifications.xcu", kOfficeProfile);
}

void officeWrite(const fs::path& path, std::string_view bytes) {
    files::writeAtomically(path, bytes);
}

std::string officeRead(const fs::path& path) {
    // A converted document is as large as the person's own document may be.
    auto bytes = files::readFile(path, SIZE_MAX);
    if (!bytes) {
        officeThrowFile("couldn’t read", path, ENOENT);
    }
    return std::move(*bytes);
}

// A cell already in a spreadsheet, as LibreOffice's CSV export wrote it: a number only when it
// is written the way the export writes numbers, so that texts such as "007", "1,5" or "=A1" come
// back as the same texts.
FlatODF::Cell officeExistingCell(const std::string& field) {
    std::string_view rest = field;
    if (rest.starts_with('-')) {
        rest.remove_prefix(1);
    }
    const auto digits = [](std::string_view text) {
        return !text.empty() &&
               std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const std::size_t point = rest.find('.');
    const std::string_view whole = rest.substr(0, point);
    const bool isNumber = digits(whole) && (whole.size() == 1 || whole[0] != '0') &&
                          (point == std::string_view::npos || digits(rest.substr(point + 1)));
    if (isNumber) {
        double value = 0;
        const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (error == std::errc() && end == field.data() + field.size()) {
            return FlatODF::Cell::number(value);
        }
    }
    return FlatODF::Cell::text(field);
}

bool officeIsSheetExtension(const std::string& lower) {
    return lower == "xlsx" || lower == "xlsm" || lower == "xls" || lower == "ods" ||
           lower == "numbers";
}

bool officeIsSlideExtension(const std::string& lower) {
    return lower == "pptx" || lower == "ppt" || lower == "odp" || lower == "key";
}

void officeConvertOnce(const fs::path& soffice, std::chrono::milliseconds limit,
                       const fs::path& source, std::string_view format,
                       const fs::path& outputFolder, const std::stop_token& stop,
                       const std::optional<std::string>& inputFilter) {
    const fs::path profile = outputFolder / ".profile";
    std::error_code ignored;
    fs::remove_all(profile, ignored);
    officeWriteProfile(profile);

    ChildProcess::Options options;
    options.executable = soffice;
    options.arguments.push_back("-env:UserInstallation=" +
                                Url::fromFilePath(fs::absolute(profile).string()).string());
    options.arguments.push_back("--headless");
    options.arguments.push_back("--norestore");
    if (inputFilter) {
        options.arguments.push_back("--infilter=" + *inputFilter);
    }
    options.arguments.push_back("--convert-to");
    options.arguments.emplace_back(format);
    options.arguments.push_back("--outdir");
    options.arguments.push_back(outputFolder.string());
    options.arguments.push_back(source.string());
    options.output = ChildProcess::Stream::null();
    options.error = ChildProcess::Stream::null();
    officeRunProgram(std::move(options), limit, stop);
}

}  // namespace

std::optional<fs::path> OfficeConverter::findSoffice() {
    std::vector<fs::path> candidates{"/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice"};
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        candidates.push_back(fs::path(home) / ".local/bin/soffice");
    }
    return findSoffice(candidates);
}

std::optional<fs::path> OfficeConverter::findSoffice(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

fs::path OfficeConverter::run(const fs::path& source, std::string_view format,
                              const fs::path& outputFolder, bool expect, std::stop_token stop,
                              std::optional<std::string> inputFilter) const {
    if (!soffice_) {
        throw OfficeError::needsLibreOffice();
    }
    officeMakeFolders(outputFolder);
    const std::string_view type = format.substr(0, format.find(':'));
    const fs::path expected = outputFolder / (officeStem(source) + "." + std::string(type));
    // LibreOffice has been seen to end without a result, and without saying why, on a busy
    // machine where the same conversion then works: a missing result is tried once more with a
    // fresh profile. A source it cannot read fails the same way twice.
    const int tries = expect ? 2 : 1;
    for (int attempt = 1; attempt <= tries; ++attempt) {
        officeConvertOnce(*soffice_, limits_.office, source, format, outputFolder, stop,
                          inputFilter);
        std::error_code error;
        if (!expect || fs::exists(expected, error)) {
            return expected;
        }
    }
    throw OfficeError::failed("couldn’t make " + expected.filename().string());
}

void OfficeConverter::runPython(std::string_view script, const std::vector<std::string>& arguments,
                                std::stop_token stop) const {
    struct Tail {
        std::mutex mutex;
        std::string bytes;
    };
    auto tail = std::make_shared<Tail>();

    std::error_code error;
    fs::path temporary = fs::temp_directory_path(error);
    if (error) {
        temporary = "/tmp";
    }
    ChildProcess::Options options;
    options.executable = CommandToolkit::systemPython;
    options.arguments = {"-c", std::string(script)};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environmentMode = ChildProcess::EnvironmentMode::exact;
    options.environment = {{"PYTHONPATH", CommandToolkit::python().string()},
                           {"PATH", "/usr/bin:/bin"},
                           {"HOME", temporary.string()}};
    options.output = ChildProcess::Stream::null();
    // Only the end of the error output is ever shown, so only that much is kept.
    options.error = ChildProcess::Stream::read([tail](std::string_view bytes) {
        std::lock_guard lock(tail->mutex);
        tail->bytes.append(bytes);
        if (tail->bytes.size() > 4 * kOfficeScriptTail) {
            tail->bytes.erase(0, tail->bytes.size() - kOfficeScriptTail);
        }
    });
    const ProcessExit end = officeRunProgram(std::move(options), limits_.script, stop);
    if (end.succeeded()) {
        return;
    }
    std::lock_guard lock(tail->mutex);
    std::string_view last = tail->bytes;
    if (last.size() > kOfficeScriptTail) {
        last.remove_prefix(last.size() - kOfficeScriptTail);
    }
    throw OfficeError::failed(text::repairUtf8(last));
}

void OfficeConverter::place(const fs::path& made, const fs::path& target) {
    if (::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    int error = errno;
    if (error == EINVAL) {
        // A file system without that rename: a hard link refuses an existing name just the same.
        if (::link(made.c_str(), target.c_str()) == 0) {
            ::unlink(made.c_str());
            return;
        }
        error = errno;
    }
    if (error == EXDEV) {
        // The scratch folder is on another file system (a tmpfs): copy beside the target first,
        // so the target appears whole or not at all.
        const fs::path beside =
            target.parent_path() / ("." + target.filename().string() + "." +
                                    Uuid::random().string().substr(0, 8) + ".part");
        std::error_code copyError;
        fs::copy_file(made, beside, fs::copy_options::none, copyError);
        if (copyError) {
            std::error_code ignored;
            fs::remove(beside, ignored);
            throw FileError(fmt::format("couldn’t copy the file to {}: {}", target.string(),
                                        copyError.message()),
                            target, copyError);
        }
        if (::renameat2(AT_FDCWD, beside.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
            0) {
            std::error_code ignored;
            fs::remove(made, ignored);
            return;
        }
        error = errno;
        std::error_code ignored;
        fs::remove(beside, ignored);
    }
    const std::error_code code(error, std::generic_category());
    if (error == EEXIST) {
        throw FileError("already exists: " + target.filename().string(), target, code);
    }
    throw FileError(
        fmt::format("couldn’t move the file to {}: {}", target.string(), code.message()), target,
        code);
}

std::string OfficeConverter::documentText(const fs::path& document, std::stop_token stop) const {
    if (!soffice_) {
        throw OfficeError::needsLibreOffice();
    }
    OfficeScratch scratch;
    std::string text =
        officeRead(run(document, "txt:Text (encoded):UTF8", scratch.path(), true, stop));
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) {
        text.erase(0, 3);
    }
    return text::repairUtf8(text);
}

void OfficeConverter::convert(const fs::path& source, const fs::path& target,
                              std::stop_token stop) const {
    OfficeScratch scratch;
    const fs::path made = run(source, officeExtension(target), scratch.path(), true, stop);
    place(made, target);
}

void OfficeConverter::makeDocument(const fs::path& target, std::string_view markdown,
                                   std::stop_token stop) const {
    const std::string written = officeExtension(target);
    const std::string extension = officeLower(written);
    const std::string stem = officeStem(target);
    if (extension == "md" || extension == "txt" || extension == "markdown") {
        officeWrite(target, markdown);
        return;
    }
    if (extension == "html" || extension == "htm") {
        officeWrite(target, MarkdownHTML::html(markdown));
        return;
    }
    if (extension == "docx" || extension == "rtf" || extension == "odt" || extension == "pdf" ||
        extension == "doc") {
        if (!soffice_) {
            throw OfficeError::needsLibreOffice();
        }
        OfficeScratch scratch;
        const fs::path html = scratch / (stem + ".html");
        officeWrite(html, MarkdownHTML::html(markdown));
        // LibreOffice reads HTML as a web page unless told it is a text document, and a web page
        // has no Word or RTF export.
        const std::string htmlFilter = "HTML (StarWriter)";
        fs::path made;
        if (extension == "docx" || extension == "rtf") {
            made = run(html, extension, scratch / "out", true, stop, htmlFilter);
        } else {
            const fs::path word = run(html, "docx", scratch.path(), true, stop, htmlFilter);
            made = run(word, written, scratch / "out", true, stop);
        }
        place(made, target);
        return;
    }
    if (extension == "pptx" && !soffice_ && CommandToolkit::isReady()) {
        OfficeScratch scratch;
        const fs::path slides = scratch / "slides.md";
        const fs::path deck = scratch / "out.pptx";
        officeWrite(slides, markdown);
        runPython(OfficeScripts::presentation(), {slides.string(), deck.string()}, stop);
        place(deck, target);
        return;
    }
    if (extension == "pptx" || extension == "odp" || extension == "key") {
        if (!soffice_) {
            throw OfficeError::needsLibreOffice();
        }
        OfficeScratch scratch;
        const fs::path flat = scratch / (stem + ".fodp");
        officeWrite(flat, FlatODF::presentation(markdown));
        place(run(flat, written, scratch.path(), true, stop), target);
        return;
    }
    throw OfficeError::failed("can’t make ." + written + " files");
}

void OfficeConverter::makeSheet(const fs::path& target,
                                const std::vector<std::vector<std::string>>& rows,
                                std::stop_token stop) const {
    const std::string extension = officeLower(officeExtension(target));
    if (extension == "csv" || extension == "tsv") {
        officeWrite(target, CSV::write(rows, extension == "csv" ? "," : "\t"));
        return;
    }
    if (extension == "xlsx" && !soffice_ && CommandToolkit::isReady()) {
        OfficeScratch scratch;
        const fs::path rowsFile = scratch / "rows.json";
        const fs::path formulasFile = scratch / "formulas.json";
        const fs::path book = scratch / "out.xlsx";
        // Only the formulas the flat ODF writer would keep live stay live here too.
        std::string formulas = "[";
        for (std::size_t row = 0; row < rows.size(); ++row) {
            for (std::size_t column = 0; column < rows[row].size(); ++column) {
                if (FlatODF::cell(rows[row][column]).kind == FlatODF::Cell::Kind::formula) {
                    formulas +=
                        fmt::format("{}[{},{}]", formulas.size() > 1 ? "," : "", row, column);
                }
            }
        }
        formulas += "]";
        officeWrite(rowsFile, encodeJsonText(rows));
        officeWrite(formulasFile, formulas);
        runPython(OfficeScripts::workbook(),
                  {rowsFile.string(), book.string(), formulasFile.string()}, stop);
        place(book, target);
        return;
    }
    if (!soffice_) {
        throw OfficeError::needsLibreOffice();
    }
    OfficeScratch scratch;
    const fs::path flat = scratch / (officeStem(target) + ".fods");
    officeWrite(flat, FlatODF::spreadsheet(rows, "Sheet1"));
    place(run(flat, extension, scratch.path(), true, stop), target);
}

void OfficeConverter::appendRows(const std::vector<std::vector<std::string>>& rows,
                                 const fs::path& target, std::stop_token stop) const {
    const std::string written = officeExtension(target);
    const std::string extension = officeLower(written);
    const std::string name = target.filename().string();
    if (extension == "csv" || extension == "tsv") {
        // Delimited text grows by its new lines: the lines already there stay byte for byte.
        std::string text = officeRead(target);
        if (!text.empty() && text.back() != '\n') {
            text.push_back('\n');
        }
        text += CSV::write(rows, extension == "csv" ? "," : "\t");
        OfficeScratch scratch;
        const fs::path made = scratch / name;
        officeWrite(made, text);
        files::moveToTrash(target);
        place(made, target);
        return;
    }
    if (!soffice_) {
        throw OfficeError::needsLibreOffice();
    }
    OfficeScratch scratch;
    const auto sheets = sheetsAsCSV(target, scratch.path(), stop);
    if (sheets.size() != 1) {
        throw OfficeError::failed(name + " has several sheets; make a new file instead");
    }
    std::vector<std::vector<FlatODF::Cell>> cells;
    for (const auto& row : CSV::read(sheets.front().csv)) {
        auto& out = cells.emplace_back();
        out.reserve(row.size());
        for (const auto& field : row) {
            out.push_back(officeExistingCell(field));
        }
    }
    for (const auto& row : rows) {
        auto& out = cells.emplace_back();
        out.reserve(row.size());
        for (const auto& text : row) {
            out.push_back(FlatODF::cell(text));
        }
    }
    const fs::path flat = scratch / (officeStem(target) + ".fods");
    officeWrite(flat, FlatODF::spreadsheet(cells, sheets.front().name));
    const fs::path made = run(flat, written, scratch / "out", true, stop);
    files::moveToTrash(target);
    place(made, target);
}

std::vector<OfficeConverter::Sheet> OfficeConverter::sheetsAsCSV(const fs::path& spreadsheet,
                                                                 const fs::path& folder,
                                                                 std::stop_token stop) const {
    run(spreadsheet, csvExportFilter, folder, false, stop);
    std::vector<fs::path> exported;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".csv") {
            exported.push_back(it->path());
        }
    }
    if (error) {
        throw FileError(fmt::format("couldn’t list {}: {}", folder.string(), error.message()),
                        folder, error);
    }
    const std::string fileName = spreadsheet.filename().string();
    if (exported.empty()) {
        throw OfficeError::failed("couldn’t read " + fileName);
    }
    std::sort(exported.begin(), exported.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    const std::string prefix = officeStem(spreadsheet) + "-";
    std::vector<Sheet> sheets;
    for (const auto& file : exported) {
        const std::string stem = officeStem(file);
        const std::string text = officeRead(file);
        if (!text::isValidUtf8(text)) {
            throw OfficeError::failed("couldn’t read " + fileName);
        }
        sheets.push_back({stem.starts_with(prefix) ? stem.substr(prefix.size()) : "Sheet1",
                          text::trimWhitespaceAndNewlines(text)});
    }
    return sheets;
}

std::string OfficeConverter::text(const fs::path& file, std::stop_token stop) const {
    const std::string extension = officeLower(officeExtension(file));
    OfficeScratch scratch;
    std::string out;
    if (officeIsSheetExtension(extension)) {
        for (const auto& sheet : sheetsAsCSV(file, scratch.path(), stop)) {
            if (!out.empty()) {
                out.push_back('\n');
            }
            out += "Sheet " + sheet.name + ":\n" + sheet.csv;
        }
        return out;
    }
    const fs::path rendered = run(file, "pdf", scratch.path(), true, stop);
    const auto pages = pdf::pageTexts(officeRead(rendered));
    if (!pages) {
        return out;
    }
    const bool labelled = officeIsSlideExtension(extension);
    for (std::size_t i = 0; i < pages->size(); ++i) {
        if (i > 0) {
            out.push_back('\n');
        }
        if (labelled) {
            out += fmt::format("Slide {}:\n", i + 1);
        }
        out += text::trimWhitespaceAndNewlines((*pages)[i]);
    }
    return out;
}

}  // namespace tovin
