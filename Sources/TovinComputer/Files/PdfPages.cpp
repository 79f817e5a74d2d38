#include "TovinComputer/Files/PdfPages.h"

#include <dlfcn.h>

#include <iostream>
#include <nlohmann/json.hpp>
#include <mutex>
#include <utility>

#include "TovinComputer/Files/PdfModule.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinPlatform/Paths/AppPaths.h"

namespace tovin {
namespace {

// The module as loaded for the file it was loaded from. Handles stay open for the rest of the
// run: documents made from them may still be alive when another file is chosen.
struct LoadedModule {
    std::optional<std::filesystem::path> chosen;
    bool tried = false;
    const TovinPdfModule* module = nullptr;
    std::string problem;
};

std::mutex loadedMutex;
LoadedModule loaded;

// The module's record, loading it on the first call: none, with `loaded.problem` said, when it
// cannot be. Under `loadedMutex`.
const TovinPdfModule* moduleLocked() {
    if (loaded.tried) {
        return loaded.module;
    }
    loaded.tried = true;
    const std::filesystem::path file =
        loaded.chosen ? *loaded.chosen : AppPaths::helper(tovinPdfModuleFile);
    // Local: qpdf's symbols stay out of the program's look-ups. Now: a library that cannot be
    // bound fails here, not at a later call.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string why;
    if (handle == nullptr) {
        const char* error = ::dlerror();
        why = error != nullptr ? error : "it could not be loaded";
        // The loader's text starts with the file, which the message names already.
        if (const std::string named = file.string() + ": "; why.starts_with(named)) {
            why.erase(0, named.size());
        }
    } else if (void* entry = ::dlsym(handle, tovinPdfModuleEntry); entry == nullptr) {
        why = "it has no " + std::string(tovinPdfModuleEntry);
    } else if (const auto* module = reinterpret_cast<const TovinPdfModule* (*)()>(entry)();
               module == nullptr || module->version != tovinPdfModuleVersion) {
        why = "it is of another version than the program";
    } else {
        loaded.module = module;
        return module;
    }
    loaded.problem = "PDF pages can't be put together on this computer: the PDF module " +
                     file.string() + " could not be loaded (" + why + ")";
    Trace::event("files.pdf_module_missing", Json{{"library", file.string()}, {"why", why}});
    std::cerr << "Tovin: " << loaded.problem << '\n';
    return nullptr;
}

const TovinPdfModule* pdfModule() {
    std::lock_guard lock(loadedMutex);
    return moduleLocked();
}

}  // namespace

struct PdfPages::Parts {
    const TovinPdfModule* module = nullptr;
    TovinPdfDocument* document = nullptr;
};

std::optional<std::string> PdfPages::unavailable() {
    std::lock_guard lock(loadedMutex);
    if (moduleLocked() != nullptr) {
        return std::nullopt;
    }
    return loaded.problem;
}

void PdfPages::useModule(std::filesystem::path file) {
    std::lock_guard lock(loadedMutex);
    loaded = LoadedModule{};
    loaded.chosen = std::move(file);
}

PdfPages::PdfPages() : parts_(std::make_unique<Parts>()) {
    parts_->module = pdfModule();
    if (parts_->module != nullptr) {
        parts_->document = parts_->module->make();
    }
}

PdfPages::~PdfPages() {
    if (parts_->document != nullptr) {
        parts_->module->discard(parts_->document);
    }
}

bool PdfPages::add(std::string_view bytes, const std::optional<std::vector<std::int64_t>>& pages) {
    if (parts_->document == nullptr) {
        return false;
    }
    const std::int64_t none = 0;
    const std::int64_t* numbers = nullptr;
    std::size_t count = 0;
    if (pages) {
        // A list of no numbers is still a list: no page of the document.
        numbers = pages->empty() ? &none : pages->data();
        count = pages->size();
    }
    return parts_->module->add(parts_->document, bytes.data(), bytes.size(), numbers, count) != 0;
}

std::size_t PdfPages::pageCount() const {
    return parts_->document != nullptr ? parts_->module->pageCount(parts_->document) : 0;
}

std::optional<std::string> PdfPages::write() {
    if (parts_->document == nullptr) {
        return std::nullopt;
    }
    char* bytes = nullptr;
    std::size_t size = 0;
    if (parts_->module->write(parts_->document, &bytes, &size) == 0) {
        return std::nullopt;
    }
    std::string written(bytes, size);
    parts_->module->release(bytes);
    return written;
}

}  // namespace tovin
