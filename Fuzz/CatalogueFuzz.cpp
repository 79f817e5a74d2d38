// Property: every catalogue entry read has an id, and a local models' list file never loses the
// built-in rows.
// Model catalogues and downloads: the router's model list with context lengths, the local models'
// list file (merged with the built-in table), the model hub's file listing of a repository, and
// the update feed. The first byte chooses the reader.

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinCore/Updates/UpdateManifest.h"
#include "TovinInfer/Engine/OpenRouterCatalog.h"
#include "TovinInfer/Models/ModelDownloader.h"
#include "TovinPlatform/Defaults/MemoryUserDefaults.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;

const std::filesystem::path& catalogueFolder() {
    static const std::filesystem::path folder = [] {
        char name[] = "/tmp/tovin-catalogue-fuzz.XXXXXX";
        if (::mkdtemp(name) == nullptr) {
            std::abort();
        }
        return std::filesystem::path(name);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string_view rest = input.rest();
    switch (choice % 4) {
        case 0:
            for (const OpenRouterCatalog::Entry& entry : OpenRouterCatalog::entries(rest)) {
                TOVIN_FUZZ_CHECK(!entry.id.empty());
            }
            break;
        case 1: {
            const std::filesystem::path file = catalogueFolder() / "assistants.json";
            std::filesystem::remove(LocalModels::offeredFile(file));
            std::ofstream(file, std::ios::binary | std::ios::trunc) << rest;
            const MemoryUserDefaults defaults;
            // The built-in table is always there; a list file can only add to it.
            TOVIN_FUZZ_CHECK(LocalModels::load(file, defaults).size() >=
                             LocalModels::defaults().size());
            break;
        }
        case 2: {
            const std::optional<std::string> only =
                choice & 0x10 ? std::optional<std::string>("model.gguf") : std::nullopt;
            for (const ModelDownloader::File& file : ModelDownloader::filesIn(rest, only)) {
                (void)ModelDownloader::isSafeName(file.name);
            }
            break;
        }
        case 3:
            try {
                (void)decodeJsonText<UpdateManifest>(rest);
            } catch (const DecodingError&) {
            }
            break;
    }
    return 0;
}
