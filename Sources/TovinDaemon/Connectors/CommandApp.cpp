#include "TovinDaemon/Connectors/CommandApp.h"

#include "TovinComputer/Driver/DriverLink.h"
#include "TovinDaemon/Gates/AppError.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

CommandApp::CommandApp(std::shared_ptr<DriverLink> connection)
    : connection_(std::move(connection)) {}

std::vector<AppToolInfo> CommandApp::listTools(std::stop_token stop) {
    std::vector<AppToolInfo> tools;
    for (DriverTool& tool : connection_->listTools(std::move(stop))) {
        tools.push_back(AppToolInfo{std::move(tool.name), std::move(tool.description),
                                    std::move(tool.schema), tool.readOnly});
    }
    return tools;
}

std::string CommandApp::call(const std::string& tool, const std::string& arguments,
                             std::stop_token stop) {
    const DriverReply reply = connection_->call(tool, arguments, std::move(stop));
    std::string text = reply.text.empty() ? text::repairUtf8(reply.structured) : reply.text;
    if (reply.isError) {
        throw AppError::failed(text::prefix(text, errorTextKept));
    }
    return text;
}

void CommandApp::close() noexcept {
    try {
        connection_->close();
    } catch (...) {
        // The program is gone either way; nothing the hub could do with the reason.
    }
}

}  // namespace tovin
