// Model catalogues and downloads: the router's model list with context lengths, the engine
// package's own list (its alias and size files), the model hub's file listing of a repository, and
// the update feed. The first byte chooses the reader; for the engine package's two files, the rest
// is parted by \x01.

#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "TovinCore/Models/LocalModel.h"
#include "TovinCore/Updates/UpdateManifest.h"
#include "TovinInfer/Engine/OpenRouterCatalog.h"
#include "TovinInfer/Models/ModelDownloader.h"
#include "TovinInfer/Models/VelmoCatalog.h"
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
            const std::size_t part = rest.find('\x01');
            std::ofstream(catalogueFolder() / "aliases.json", std::ios::binary)
                << rest.substr(0, part);
            std::ofstream(catalogueFolder() / "model_sizes.json", std::ios::binary)
                << (part == std::string_view::npos ? std::string_view() : rest.substr(part + 1));
            if (const auto catalog = VelmoCatalog::load(catalogueFolder())) {
                for (const VelmoCatalog::Entry& entry : catalog->entries) {
                    (void)VelmoCatalog::model(entry);
                }
                (void)catalog->assistants();
            }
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
