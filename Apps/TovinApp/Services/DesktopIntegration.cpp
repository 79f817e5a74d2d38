#include "TovinApp/Services/DesktopIntegration.h"

#include <QImage>
#include <QPainterPath>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "TovinApp/Services/Updater.h"
#include "TovinCore/Updates/BuildInfo.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/Style.h"
#include "TovinUI/Tokens.h"

namespace tovin::DesktopIntegration {
namespace {

// An Exec argument by the desktop-entry rules: quoted when it holds a reserved character, with
// `"`, `` ` ``, `$` and `\` escaped inside the quotes, then every backslash doubled as the
// entry's string rules ask; "%" is doubled in any case.
std::string execArgument(const std::string& path) {
    const bool quote = path.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos;
    std::string escaped;
    for (const char c : path) {
        if (c == '%') {
            escaped += "%%";
        } else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) {
            escaped += "\\\\";  // the quoting backslash, doubled for the string rules
            escaped += c == '\\' ? "\\\\" : std::string(1, c);
        } else {
            escaped += c;
        }
    }
    return quote ? "\"" + escaped + "\"" : escaped;
}

std::string readAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush()) {
        throw std::runtime_error("Could not write " + file.string());
    }
}

// The brand is one colour in both appearances: read without the appearance, it can be read on
// any thread.
QColor brandColour() {
    return qColor(Palette::brand().resolve(false));
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

}  // namespace

std::string entryText(const std::filesystem::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Tovin\n"
           "GenericName=Desktop Agent\n"
           "Comment=Your private AI coworker for your computer\n"
           "Exec=" +
           execArgument(program.string()) +
           "\n"
           "Icon=" +
           std::string(iconName) +
           "\n"
           "Terminal=false\n"
           "Categories=Utility;\n"
           "StartupNotify=true\n"
           "StartupWMClass=tovin\n";
}

std::string iconSvg() {
    constexpr double side = 256;
    const QPainterPath path = MascotShape::path(QRectF(0, 0, side, side));
    std::string d;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element element = path.elementAt(i);
        switch (element.type) {
            case QPainterPath::MoveToElement:
                d += (d.empty() ? "M" : " Z M") + number(element.x) + " " + number(element.y);
                break;
            case QPainterPath::LineToElement:
                d += " L" + number(element.x) + " " + number(element.y);
                break;
            case QPainterPath::CurveToElement:
                d += " C" + number(element.x) + " " + number(element.y);
                break;
            case QPainterPath::CurveToDataElement:
                d += " " + number(element.x) + " " + number(element.y);
                break;
        }
    }
    const QColor brand = brandColour();
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
           "viewBox=\"0 0 256 256\">\n  <path fill=\"" +
           brand.name(QColor::HexRgb).toStdString() + "\" fill-rule=\"evenodd\" d=\"" + d +
           " Z\"/>\n</svg>\n";
}

namespace {

bool isThere(const std::filesystem::path& file) {
    std::error_code error;
    return std::filesystem::symlink_status(file, error).type() !=
               std::filesystem::file_type::not_found ||
           (error && error != std::errc::no_such_file_or_directory);
}

// With `keepingThere`, an icon file already there (the person's own) is left as it is.
void writeIcons(const std::filesystem::path& share, bool keepingThere) {
    const QColor brand = brandColour();
    const std::string png = std::string(iconName) + ".png";
    for (const int side : iconSizes) {
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        const std::filesystem::path file = share / "icons/hicolor" / size / "apps" / png;
        if (keepingThere && isThere(file)) {
            continue;
        }
        std::filesystem::create_directories(file.parent_path());
        if (!renderMascot(side, brand).save(QString::fromStdString(file.string()), "PNG")) {
            throw std::runtime_error("Could not write " + file.string());
        }
    }
    const std::filesystem::path svg =
        share / "icons/hicolor/scalable/apps" / (std::string(iconName) + ".svg");
    if (!keepingThere || !isThere(svg)) {
        writeAll(svg, iconSvg());
    }
}

// Writes a new file only: one that appeared meanwhile is never replaced.
bool writeNew(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t step = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR) {
            continue;
        }
        if (step <= 0) {
            ::close(fd);
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            return false;
        }
        written += static_cast<std::size_t>(step);
    }
    return ::close(fd) == 0;
}

}  // namespace

void write(const std::filesystem::path& share, const std::filesystem::path& program) {
    writeAll(share / "applications" / entryName, entryText(program));
    writeIcons(share, false);
}

bool ensure(const std::filesystem::path& program, const std::filesystem::path& dataHome) {
    const std::filesystem::path entry = dataHome / "applications" / entryName;
    if (readAll(entry) == entryText(program)) {
        return false;
    }
    try {
        write(dataHome, program);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool ensureForRelease(const std::filesystem::path& program) {
    if (!Updater::isInstalledApp(program, BuildInfo::main().shortVersion)) {
        return false;
    }
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path dataHome = xdg != nullptr && xdg[0] == '/'
                                               ? std::filesystem::path(xdg)
                                               : AppPaths::current().home() / ".local/share";
    return ensure(program, dataHome);
}

bool ensureWhereMissing(const std::filesystem::path& program, const std::filesystem::path& dataHome,
                        const std::vector<std::filesystem::path>& dataDirs) {
    if (isThere(dataHome / "applications" / entryName)) {
        return false;
    }
    for (const std::filesystem::path& folder : dataDirs) {
        if (isThere(folder / "applications" / entryName)) {
            return false;
        }
    }
    try {
        // The icons first: the entry that names them is the last thing written.
        writeIcons(dataHome, true);
        return writeNew(dataHome / "applications" / entryName, entryText(program));
    } catch (const std::exception&) {
        return false;
    }
}

bool ensureWhereMissing(const std::filesystem::path& program) {
    if (Updater::isInstalledApp(program, BuildInfo::main().shortVersion)) {
        return false;
    }
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path dataHome = xdg != nullptr && xdg[0] == '/'
                                               ? std::filesystem::path(xdg)
                                               : AppPaths::current().home() / ".local/share";
    // The desktop's own folders, by the base-directory rules: relative entries are ignored.
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    const std::string listed =
        dirs != nullptr && dirs[0] != '\0' ? dirs : "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> dataDirs;
    std::size_t from = 0;
    while (from <= listed.size()) {
        std::size_t end = listed.find(':', from);
        if (end == std::string::npos) {
            end = listed.size();
        }
        const std::string folder = listed.substr(from, end - from);
        if (!folder.empty() && folder.front() == '/') {
            dataDirs.emplace_back(folder);
        }
        from = end + 1;
    }
    return ensureWhereMissing(program, dataHome, dataDirs);
}

}  // namespace tovin::DesktopIntegration
