// Property: the quiet and the throwing readers agree, strings read apart read alike, nothing
// nests past the bound, a record that reads writes text that reads back the same, and reading
// costs its length once.
// The JSON codec: the one entry for JSON from outside (all or nothing, within the nesting bound)
// and the stored records read through it. A record that reads must write text that reads back as
// the same record.

#include <algorithm>
#include <optional>

#include "FuzzSupport.h"
#include "TovinCore/Actions/ComputerAction.h"
#include "TovinCore/Activity/ActivityEntry.h"
#include "TovinCore/Connectors/ConnectorConfig.h"
#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Memory/MemoryItem.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Projects/ProjectList.h"
#include "TovinCore/Routines/Routine.h"
#include "TovinCore/Settings/TovinSettings.h"
#include "TovinCore/Specialists/SpecialistList.h"
#include "TovinCore/Task/TaskList.h"
#include "TovinCore/Task/TovinTask.h"
#include "TovinCore/Updates/UpdateManifest.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;

int recordDepth(const Json& value) {
    int deepest = 0;
    if (value.is_structured()) {
        for (const Json& element : value) {
            deepest = std::max(deepest, recordDepth(element));
        }
        ++deepest;
    }
    return deepest;
}

// parseJson, tryParseJson and the shallow reading agree; what reads is within the bound and
// writes text that reads back equal.
void readJson(std::string_view text) {
    std::optional<Json> thrown;
    try {
        thrown = parseJson(text);
    } catch (const DecodingError&) {
    }
    const std::optional<Json> quiet = tryParseJson(text);
    TOVIN_FUZZ_CHECK(thrown == quiet);
    // Strings read apart from the library's reader, in pieces of a few bytes, read as it reads them.
    TOVIN_FUZZ_CHECK(codec::tryParseJson(text, {.longString = 1, .piece = 3}) ==
                     codec::tryParseJson(text, {.longString = 0}));
    bool tooDeep = false;
    const std::optional<Json> shallow = codec::parseJsonShallow(text, tooDeep);
    if (!quiet) {
        TOVIN_FUZZ_CHECK(!shallow || tooDeep);
        return;
    }
    TOVIN_FUZZ_CHECK(shallow == quiet && !tooDeep);
    TOVIN_FUZZ_CHECK(recordDepth(*quiet) <= kJsonNestingLimit);
    TOVIN_FUZZ_CHECK(parseJson(dumpJson(*quiet)) == *quiet);
}

template <class T>
void roundTrip(std::string_view text) {
    std::optional<T> value;
    try {
        value = decodeJsonText<T>(text);
    } catch (const DecodingError&) {
        return;
    }
    const std::string written = encodeJsonText(*value);
    TOVIN_FUZZ_CHECK(decodeJsonText<T>(written) == *value);
    TOVIN_FUZZ_CHECK(decodeJsonText<T>(encodeJsonText(*value, {}, {.fieldOrder = true})) == *value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tovin::fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string_view text = input.rest();
    switch (choice % 14) {
        case 0:
            readJson(text);
            tovin::fuzz::checkLinearTime(text, [](const std::string& json) { readJson(json); });
            break;
        case 1:
            roundTrip<TovinTask>(text);
            break;
        case 2:
            roundTrip<TovinSettings>(text);
            break;
        case 3:
            roundTrip<Routine>(text);
            break;
        case 4:
            roundTrip<ConnectorConfig>(text);
            break;
        case 5:
            roundTrip<SpecialistList>(text);
            break;
        case 6:
            roundTrip<ProjectList>(text);
            break;
        case 7:
            roundTrip<ActivityEntry>(text);
            break;
        case 8:
            roundTrip<ComputerAction>(text);
            break;
        case 9:
            roundTrip<AgentMessage>(text);
            break;
        case 10:
            roundTrip<UpdateManifest>(text);
            break;
        case 11:
            roundTrip<MemoryItem>(text);
            break;
        case 12:
            roundTrip<TaskMarks>(text);
            break;
        default:
            roundTrip<LocalModel>(text);
            break;
    }
    return 0;
}
