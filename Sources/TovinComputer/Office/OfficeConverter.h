#pragma once

#include "TovinComputer/Office/OfficeError.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// Tovin's hands on office files: documents, spreadsheets and presentations made from what the
// model wrote, rows appended, formats converted, and the readable text of sheets and slides. The
// work is done by LibreOffice run headless (one fresh private profile per run) and, for .xlsx and
// .pptx without LibreOffice, by Python scripts with the toolkit's packages.
//
// All work happens in a scratch folder "tovin-office-<UUID>" in the temporary folder, made for
// the one call (mode 0700, refused when the name exists, since that folder is shared between the
// computer's users) and removed on every way out. Finished files reach their target only through
// `place`, which never replaces an existing file.
//
// A plain value, cheap to copy; every member may be called from any thread, and calls share
// nothing. Operations block the calling task's thread while the program runs: LibreOffice is
// bounded by `Limits::office`, scripts by `Limits::script` (then `OfficeError` "the office program
// took longer than … seconds"); a stop kills the program's whole process group, reaps it and
// throws Cancelled. Failures throw OfficeError, FileError, ProcessError or Cancelled.
class OfficeConverter {
  public:
    struct Limits {
        std::chrono::milliseconds office = std::chrono::seconds(120);
        std::chrono::milliseconds script = std::chrono::seconds(60);
    };

    // One sheet of a spreadsheet as LibreOffice exports it.
    struct Sheet {
        std::string name;
        std::string csv;  // trimmed of white space and line breaks at both ends

        bool operator==(const Sheet&) const = default;
    };

    // LibreOffice's CSV export: commas, double quotes, UTF-8, one file per sheet.
    static constexpr std::string_view csvExportFilter =
        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1";

    OfficeConverter() = default;
    explicit OfficeConverter(std::optional<std::filesystem::path> soffice)
        : soffice_(std::move(soffice)) {}
    OfficeConverter(std::optional<std::filesystem::path> soffice, Limits limits)
        : soffice_(std::move(soffice)), limits_(limits) {}

    // The LibreOffice program; nothing when it was not found.
    const std::optional<std::filesystem::path>& soffice() const { return soffice_; }
    const Limits& limits() const { return limits_; }

    // The first executable file of "/usr/bin/soffice", "/usr/lib/libreoffice/program/soffice" and
    // ".local/bin/soffice" in the home folder.
    static std::optional<std::filesystem::path> findSoffice();
    // The first of `candidates` that is an executable regular file.
    static std::optional<std::filesystem::path> findSoffice(
        const std::vector<std::filesystem::path>& candidates);

    // Converts `source` to `format` ("pdf", or a filter with options after ":") into
    // `outputFolder` (made when missing) and returns where the result is expected: the source's
    // stem, ".", and the format before its first ":". With `expect`, a missing result is made once
    // more with a fresh profile, then fails with "couldn’t make " and that name. LibreOffice's exit
    // status says nothing useful and is not read. `inputFilter` names LibreOffice's import filter
    // when the source's own type would give the wrong one (HTML meant as a text document).
    std::filesystem::path run(const std::filesystem::path& source, std::string_view format,
                              const std::filesystem::path& outputFolder, bool expect,
                              std::stop_token stop = {},
                              std::optional<std::string> inputFilter = std::nullopt) const;

    // Runs a Python 3 script with the toolkit's packages and nothing else of the app's
    // environment. A non-zero exit fails with the last 300 bytes of its error output; warnings
    // under exit status 0 are no failure.
    void runPython(std::string_view script, const std::vector<std::string>& arguments,
                   std::stop_token stop = {}) const;

    // `source` converted to the type of `target`'s extension and placed at `target`.
    void convert(const std::filesystem::path& source, const std::filesystem::path& target,
                 std::stop_token stop = {}) const;

    // A document of the type named by `target`'s extension (text, HTML, Word, RTF, OpenDocument,
    // PDF, presentations) from Markdown. Fails with "can’t make .<ext> files" for other types,
    // writing nothing.
    void makeDocument(const std::filesystem::path& target, std::string_view markdown,
                      std::stop_token stop = {}) const;

    // A spreadsheet of the type named by `target`'s extension from rows of cell texts.
    void makeSheet(const std::filesystem::path& target,
                   const std::vector<std::vector<std::string>>& rows,
                   std::stop_token stop = {}) const;

    // Adds `rows` after the rows of the existing one-sheet spreadsheet `target`: a new file, with
    // the previous version moved to the Trash. What is already there keeps its values (texts stay
    // texts); CSV and TSV files get the new lines appended to their text.
    void appendRows(const std::vector<std::vector<std::string>>& rows,
                    const std::filesystem::path& target, std::stop_token stop = {}) const;

    // Every sheet of `spreadsheet`, exported into `folder`, in file-name order.
    std::vector<Sheet> sheetsAsCSV(const std::filesystem::path& spreadsheet,
                                   const std::filesystem::path& folder,
                                   std::stop_token stop = {}) const;

    // The readable text of a spreadsheet ("Sheet <name>:" blocks) or of a presentation or page
    // layout file (its pages through PDF, "Slide <n>:" blocks for slides).
    std::string text(const std::filesystem::path& file, std::stop_token stop = {}) const;

    // The plain text of a word-processing document LibreOffice reads (.doc, .rtf), exported as
    // UTF-8 text without its byte-order mark.
    std::string documentText(const std::filesystem::path& document,
                             std::stop_token stop = {}) const;

    // Moves the made file `made` to `target`, never replacing a file there ("already exists");
    // across file systems through a copy beside the target.
    static void place(const std::filesystem::path& made, const std::filesystem::path& target);

  private:
    std::optional<std::filesystem::path> soffice_;
    Limits limits_;
};

}  // namespace tovin
