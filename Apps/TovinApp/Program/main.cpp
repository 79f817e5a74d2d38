#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>

#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "TovinApp/App/TovinApp.h"
#include "TovinApp/Preview/WebPreviews.h"

namespace {

// Whether only root can change what is in `folder`: it and every folder above it are root's and
// no one else may write them.
bool onlyRootWrites(std::string folder) {
    while (!folder.empty()) {
        struct stat info {};
        if (::stat(folder.c_str(), &info) != 0 || info.st_uid != 0 || (info.st_mode & 022) != 0) {
            return false;
        }
        if (folder == "/") {
            return true;
        }
        const std::size_t slash = folder.find_last_of('/');
        folder = slash == 0 ? "/" : folder.substr(0, slash == std::string::npos ? 0 : slash);
    }
    return false;
}

// Qt loads plugins from its own plugin folder, the program's folder and the folders its variables
// name: code dropped in any of them that another program of the account can write would run as the
// app and reach the person's Chrome through the bridge. Only folders that only root can change are
// read.
void readPluginsOnlyFromSystemFolders() {
    // Qt adds the program's folder to the plugin folders while the application starts, and reads
    // the plugins the start needs from there (the platform's theme, input methods, its GL
    // integrations) before anything set afterwards counts. It then takes out again whatever was
    // among its folders before the start and is not among those set here: the program's folder is
    // made one of them (by the variable Qt reads for them) and then left out.
    std::string program;
    if (char* self = ::realpath("/proc/self/exe", nullptr)) {
        program = self;
        std::free(self);
        program.resize(program.find_last_of('/') == 0 ? 1 : program.find_last_of('/'));
    }
    ::unsetenv("QT_PLUGIN_PATH");
    if (!program.empty() && !onlyRootWrites(program)) {
        ::setenv("QT_PLUGIN_PATH", program.c_str(), 1);
    }
    (void)QCoreApplication::libraryPaths();
    ::unsetenv("QT_PLUGIN_PATH");
    QStringList folders;
    const QString system = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    if (onlyRootWrites(system.toStdString())) {
        folders << system;
        // The platform's plugin is loaded while the application starts, before the program's
        // folder, which Qt adds then, can be taken out again: it is looked for here first.
        ::setenv("QT_QPA_PLATFORM_PLUGIN_PATH", (system + "/platforms").toLocal8Bit().constData(),
                 1);
    } else {
        ::unsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    }
    QCoreApplication::setLibraryPaths(folders);
}

}  // namespace

int main(int argc, char** argv) {
    // No other program of the person's account may read or write the app's memory, or trace it:
    // it holds the person's keys and speaks for their Chrome. The bridge, which must read what the
    // app runs in /proc, is let in only while a link to it connects.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    readPluginsOnlyFromSystemFolders();
    return tovin::TovinApp::run(argc, argv, tovin::webPreviews());
}
