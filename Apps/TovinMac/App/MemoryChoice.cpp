#include "TovinMac/App/MemoryChoice.h"

#include "TovinCore/Settings/MemorySettings.h"
#include "TovinMemory/Service/MemoryService.h"

namespace tovin::TovinMacApp {

MemoryInputs MemoryInputs::standard() { return {}; }

std::shared_ptr<MemoryService> makeMemory(const MemorySettings&, const MemoryInputs&) {
    return nullptr;
}

}  // namespace tovin::TovinMacApp
