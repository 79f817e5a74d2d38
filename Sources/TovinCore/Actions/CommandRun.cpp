#include "TovinCore/Actions/CommandRun.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

void Codec<CommandRun>::encode(Json& out, const CommandRun& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("command", value.command);
    w.required("network", value.network);
}

CommandRun Codec<CommandRun>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return CommandRun{
        .command = r.required<std::string>("command"),
        .network = r.required<bool>("network"),
    };
}

}  // namespace tovin
