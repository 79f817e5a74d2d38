#include "Support/ManagedXServer.h"

#include <unistd.h>

#include <cstdlib>

#include "TovinPlatform/Process/ChildProcess.h"

namespace tovin::test {

ManagedXServer::ManagedXServer(const std::string& screen) {
    int ends[2];
    if (::pipe(ends) != 0) {
        return;
    }
    // Xvfb writes the display number it took: no guessing at a free one.
    ChildProcess::Options server;
    server.executable = "Xvfb";
    server.arguments = {"-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"};
    server.descriptors = {{3, ends[1]}};
    try {
        server_ = std::make_unique<ChildProcess>(std::move(server));
    } catch (const ProcessError&) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    ::close(ends[1]);
    std::string number;
    char c = 0;
    while (::read(ends[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    ::close(ends[0]);
    if (number.empty()) {
        return;
    }
    if (const char* before = std::getenv("DISPLAY")) {
        saved_ = before;
    }
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    displaySet_ = true;
    ChildProcess::Options manager;
    manager.executable = "openbox";
    manager.arguments = {"--sm-disable"};
    try {
        manager_ = std::make_unique<ChildProcess>(std::move(manager));
    } catch (const ProcessError&) {
    }
}

ManagedXServer::~ManagedXServer() {
    manager_.reset();
    server_.reset();
    if (!displaySet_) {
        return;
    }
    if (saved_) {
        ::setenv("DISPLAY", saved_->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

}  // namespace tovin::test
