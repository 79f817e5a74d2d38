#include "TovinApp/Browser/QuickDecisionsModel.h"

#include <stdexcept>
#include <thread>

#include "TovinApp/LocalModels/AssistantDownloads.h"
#include "TovinCore/Decisions/DecisionModel.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinInfer/Decisions/DevareRuvFinder.h"
#include "TovinInfer/Managed/LlamaServer.h"
#include "TovinPlatform/Concurrency/MainExecutor.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {
namespace {

// The bytes of the UTF-8 character that starts at `text[at]`.
std::size_t quickDecisionsCharacterLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80    ? 1
                         : lead >= 0xF0 ? 4
                         : lead >= 0xE0 ? 3
                         : lead >= 0xC0 ? 2
                                        : 1;
    return std::min(length, text.size() - at);
}

}  // namespace

std::string QuickDecisionsModel::capitalisedWords(std::string_view name) {
    std::string result;
    std::size_t at = 0;
    while (at < name.size()) {
        const std::size_t start = name.find_first_not_of(" \t\r\n", at);
        result.append(name.substr(at, std::min(start, name.size()) - at));
        if (start == std::string_view::npos) {
            break;
        }
        std::size_t end = name.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos) {
            end = name.size();
        }
        const std::string_view word = name.substr(start, end - start);
        const std::size_t first = quickDecisionsCharacterLength(word, 0);
        result += text::uppercased(word.substr(0, first));
        result += text::lowercased(word.substr(first));
        at = end;
    }
    return result;
}

QuickDecisionsModel::QuickDecisionsModel(Services services)
    : services_(std::move(services)), alive_(std::make_shared<QuickDecisionsModel*>(this)) {
    if (!services_.main || !services_.downloads) {
        throw std::invalid_argument("QuickDecisionsModel needs the executor and the downloads");
    }
    if (!services_.worker) {
        services_.worker = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
    }
    if (!services_.status) {
        services_.status = [] { return DevareRuvFinder::shared().status(true); };
    }
    if (!services_.pull) {
        services_.pull = [](const std::function<void(double)>& progress) {
            OllamaDevareRuv::pull("nimble", *Url::parse(std::string(OllamaDevareRuv::ollama)),
                                  progress, LlamaServer::loopback());
        };
    }
    if (!services_.installed) {
        services_.installed = [] { return DecisionModel::installed().has_value(); };
    }
    if (!services_.small) {
        services_.small = DecisionModel(DecisionModel::Case::oska).download();
    }
    if (!services_.openAddress) {
        services_.openAddress = [](std::string_view address) { ExternalOpen::url(address); };
    }
    downloadsToken_ = services_.downloads->observe([this] { observers_.notify(); });
}

QuickDecisionsModel::~QuickDecisionsModel() {
    *alive_ = nullptr;
}

QuickDecisionsModel::View QuickDecisionsModel::view() const {
    View view;
    const LocalModel& small = *services_.small;
    const bool installed = services_.installed();
    const auto* ready = status_ ? std::get_if<OllamaDevareRuv::Ready>(&*status_) : nullptr;
    if (installed) {
        view.summary = formatText(loc("On, with %@ in Tovin"), {small.name});
    } else if (ready != nullptr && ready->engine) {
        view.summary =
            formatText(loc("On, with %@ in Ollama"), {capitalisedWords(ready->engine->model())});
    } else if (!status_) {
        view.summary = loc("Checking…");
    } else {
        view.summary = loc("Off");
    }

    view.offersBoth = !installed;
    if (services_.downloads->running(small.id)) {
        view.downloading = services_.downloads->progress(small.id).value_or(0);
    }
    view.downloadTitle = formatText(loc("Download %@"), {small.name});
    view.downloadHelp = formatText(loc("Download %.1f GB from Hugging Face"), {small.size});

    const auto* old = status_ ? std::get_if<OllamaDevareRuv::OldOllama>(&*status_) : nullptr;
    if (pulling_) {
        view.ollama = OllamaAction::pulling;
        view.pulling = pulling_;
    } else if (status_ && std::holds_alternative<OllamaDevareRuv::NoModel>(*status_)) {
        view.ollama = OllamaAction::getNimble;
        view.ollamaTitle = loc("Get Nimble");
        view.ollamaHelp = loc("Ollama downloads Nimble 9B, Bespoke Labs’ decision assistant");
    } else if (old != nullptr) {
        view.ollama = OllamaAction::updateOllama;
        view.ollamaTitle = formatText(loc("Update Ollama %@"), {old->version});
    } else {
        view.ollama = OllamaAction::getOllama;
        view.ollamaTitle = loc("Get Ollama");
    }
    if (problem_) {
        view.problem = loc(*problem_);
    }
    view.footer =
        loc("A small decision assistant on this computer picks most browser steps in a fraction "
            "of a second and asks the main assistant only to type or when unsure. Oska runs "
            "inside Tovin; Ollama 0.35 or later can serve Nimble instead. Approvals work the "
            "same.");
    return view;
}

void QuickDecisionsModel::appeared() {
    askOllama();
}

void QuickDecisionsModel::askOllama() {
    services_.worker([status = services_.status, main = services_.main,
                      alive = std::weak_ptr<QuickDecisionsModel*>(alive_)] {
        OllamaDevareRuv::Status found = status();
        main->post([alive, found = std::move(found)] {
            if (const auto self = alive.lock(); self && *self != nullptr) {
                (*self)->status_ = found;
                (*self)->changed();
            }
        });
    });
}

void QuickDecisionsModel::download() {
    services_.downloads->start(*services_.small, {});
}

void QuickDecisionsModel::getNimble() {
    if (pulling_) {
        return;
    }
    problem_.reset();
    pulling_ = 0;
    changed();
    services_.worker([pull = services_.pull, status = services_.status, main = services_.main,
                      alive = std::weak_ptr<QuickDecisionsModel*>(alive_)] {
        const auto land = [&](std::function<void(QuickDecisionsModel&)> work) {
            main->post([alive, work = std::move(work)] {
                if (const auto self = alive.lock(); self && *self != nullptr) {
                    work(**self);
                }
            });
        };
        std::optional<std::string> problem;
        try {
            pull([&](double share) {
                land([share](QuickDecisionsModel& self) {
                    if (self.pulling_) {
                        self.pulling_ = share;
                        self.changed();
                    }
                });
            });
        } catch (const AssistantProblem& failure) {
            problem = failure.message();
        } catch (...) {
            problem = std::string(pullFailed);
        }
        land([problem](QuickDecisionsModel& self) {
            self.pulling_.reset();
            self.problem_ = problem;
            self.changed();
        });
        OllamaDevareRuv::Status found = status();
        land([found = std::move(found)](QuickDecisionsModel& self) {
            self.status_ = found;
            self.changed();
        });
    });
}

void QuickDecisionsModel::openOllama() {
    services_.openAddress(ollamaPage);
}

ObserverList<>::Token QuickDecisionsModel::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

void QuickDecisionsModel::changed() {
    observers_.notify();
}

}  // namespace tovin
