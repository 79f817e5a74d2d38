#include <QCoreApplication>
#include <QLibraryInfo>
#include <QStringList>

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
    // The app stays readable to the person's other programs on purpose: the bridge, started by
    // the person's Chrome as the person, reads the app's program, environment and mapped files in
    // /proc at each request, and a process that is not dumpable shows those to root alone.
    readPluginsOnlyFromSystemFolders();
    return tovin::TovinApp::run(argc, argv, tovin::webPreviews());
}
