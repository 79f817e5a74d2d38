// tovin-driver: the computer-use driver. Speaks MCP on its standard streams.

#include <unistd.h>

#include <cstdio>
#include <ext/stdio_filebuf.h>
#include <iostream>
#include <string>
#include <string_view>

#include "AppTools.h"
#include "Browser/AgentBrowsers.h"
#include "Browser/BrowserTools.h"
#include "DesktopTools.h"
#include "DesktopWindows.h"
#include "McpServer.h"
#include "X11Desktop.h"
#include "X11Input.h"

namespace {

int driverUsage() {
    std::cerr << "usage: tovin-driver mcp [--direct] [--grant <mode>]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::string_view(argv[1]) != "mcp") {
        return driverUsage();
    }
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--direct") {
            continue;
        }
        if (argument == "--grant" && i + 1 < argc) {
            ++i;  // the grant mode matters only to the browser tools
            continue;
        }
        return driverUsage();
    }

    // Replies alone may reach the client's pipe: keep the real stdout for them and send anything
    // else that writes to descriptor 1 (Xlib, libraries) to standard error.
    const int replies = dup(STDOUT_FILENO);
    if (replies < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::perror("tovin-driver");
        return 1;
    }
    std::cout.rdbuf(std::cerr.rdbuf());
    __gnu_cxx::stdio_filebuf<char> replyBuffer(replies, std::ios::out);
    std::ostream out(&replyBuffer);

    tovin::driver::X11Desktop desktop;
    tovin::driver::ToolTable tools;
    tovin::driver::X11Input input(desktop);
    tovin::driver::AccessibleApps apps;
    tovin::driver::DesktopWindows windows(desktop, input, apps);
    tovin::driver::addDesktopTools(tools, windows);
    tovin::driver::addAppTools(tools, windows, apps);
    tovin::driver::AgentBrowsers browsers(desktop);
    tovin::driver::addBrowserTools(tools, browsers);
    tovin::driver::McpServer server(tools);
    std::ios::sync_with_stdio(false);
    server.serve(std::cin, out);
    return 0;
}
