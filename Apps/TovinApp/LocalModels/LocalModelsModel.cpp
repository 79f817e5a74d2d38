#include "TovinApp/LocalModels/LocalModelsModel.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "TovinApp/LocalModels/AssistantDownloads.h"
#include "TovinCore/Engine/ContextUsage.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Localization/TextFormat.h"
#include "TovinCore/Models/LocalModels.h"
#include "TovinPlatform/Desktop/ExternalOpen.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin {
namespace {

constexpr std::string_view kLocalModelsDot = " \u00b7 ";

}  // namespace

LocalModelsModel::LocalModelsModel(Services services, bool compact)
    : services_(std::move(services)), compact_(compact) {
    if (!services_.downloads || !services_.get || !services_.set) {
        throw std::invalid_argument("LocalModelsModel needs the downloads and the settings");
    }
    if (!services_.hardware) {
        services_.hardware = ComputerHardware::current();
    }
    if (!services_.named) {
        services_.named = [](std::string_view id) { return LocalModels::named(id); };
    }
    if (!services_.folder) {
        services_.folder = LocalModel::folder();
    }
    if (!services_.listFile) {
        services_.listFile = LocalModels::listFile();
    }
    if (!services_.location) {
        services_.location = [](const LocalModel& model) { return model.location(); };
    }
    if (!services_.reveal) {
        services_.reveal = [](const std::vector<std::filesystem::path>& paths) {
            ExternalOpen::reveal(paths);
        };
    }
    if (!services_.open) {
        services_.open = [](const std::filesystem::path& path) { ExternalOpen::file(path); };
    }
    downloadsToken_ = services_.downloads->observe([this] {
        refreshIfMoved();
        changed();
    });
    if (services_.observeSettings) {
        settingsToken_ = services_.observeSettings([this] { settingsChanged(); });
    }
}

bool LocalModelsModel::checking() const {
    return !services_.downloads->disk().has_value();
}

bool LocalModelsModel::isDownloaded(const LocalModel& model) const {
    const auto& disk = services_.downloads->disk();
    return disk && disk->onDisk.contains(model.id);
}

bool LocalModelsModel::inUse(const LocalModel& model) const {
    return services_.get().name == model.id;
}

std::vector<LocalModel> LocalModelsModel::mainRows() const {
    std::vector<LocalModel> rows;
    const auto& disk = services_.downloads->disk();
    if (!disk) {
        return rows;
    }
    const std::string chosen = services_.get().name;
    for (const LocalModel& model : disk->choices) {
        if (model.rank || model.id == chosen || disk->onDisk.contains(model.id)) {
            rows.push_back(model);
        }
    }
    return rows;
}

std::vector<LocalModel> LocalModelsModel::moreRows() const {
    std::vector<LocalModel> rows;
    const auto& disk = services_.downloads->disk();
    if (!disk) {
        return rows;
    }
    const std::vector<LocalModel> main = mainRows();
    const std::string query = text::trimWhitespaceAndNewlines(search_);
    for (const LocalModel& model : disk->choices) {
        const bool listed = std::any_of(main.begin(), main.end(),
                                        [&](const LocalModel& row) { return row.id == model.id; });
        if (listed) {
            continue;
        }
        if (!query.empty() && !text::containsCaseInsensitive(model.name, query) &&
            !text::containsCaseInsensitive(model.repo, query)) {
            continue;
        }
        rows.push_back(model);
    }
    return rows;
}

std::vector<LocalModel> LocalModelsModel::shownMore() const {
    std::vector<LocalModel> rows = moreRows();
    if (!showingAll_ && search_.empty() && rows.size() > moreShown) {
        rows.resize(moreShown);
    }
    return rows;
}

std::optional<std::string> LocalModelsModel::showAllTitle() const {
    const std::size_t all = moreRows().size();
    if (shownMore().size() >= all) {
        return std::nullopt;
    }
    return formatText(loc("Show All %lld"), {static_cast<std::int64_t>(all)});
}

std::string LocalModelsModel::detail(const LocalModel& model, const AssistantFit& fit) const {
    AssistantDownloads& downloads = *services_.downloads;
    if (auto problem = downloads.problem(model.id)) {
        return *problem;
    }
    if (const auto done = downloads.done(model.id)) {
        return formatText(loc("Downloading %.1f of %.1f GB"), {*done, model.size});
    }
    const std::string size = formatText(loc("%.1f GB"), {model.size});
    if (const auto* tooBig = std::get_if<AssistantFit::TooBig>(&fit.value())) {
        return formatText(loc("Needs a computer with %lld GB of memory"), {tooBig->needs}) +
               std::string(kLocalModelsDot) + size;
    }
    const std::string note =
        model.note.empty() ? std::string() : loc(model.note) + std::string(kLocalModelsDot);
    std::string remark;
    if (LocalModels::memory(model, *services_.hardware) == MemoryFit::tight) {
        remark = std::string(kLocalModelsDot) + loc("Leaves little memory for your apps");
    }
    if (std::holds_alternative<AssistantFit::Slow>(fit.value())) {
        return note + size + std::string(kLocalModelsDot) + loc("Slow on this computer") + remark;
    }
    return note + size + remark;
}

LocalModelsModel::Row LocalModelsModel::row(const LocalModel& model) const {
    AssistantDownloads& downloads = *services_.downloads;
    const auto& disk = downloads.disk();
    const AssistantFit fit = LocalModels::fit(model, *services_.hardware);
    Row row;
    row.model = model;
    row.inUse = inUse(model);
    row.recommended = disk && disk->recommended.id == model.id;
    row.seesPictures = model.seesPictures;
    row.detail = detail(model, fit);
    row.failed = downloads.problem(model.id).has_value();
    row.dimmed = !fit.fits();
    const bool downloaded = isDownloaded(model);
    if (downloads.running(model.id)) {
        row.action = Action::downloading;
        row.progress = downloads.progress(model.id).value_or(0);
    } else if (downloaded) {
        row.action = Action::downloaded;
    } else {
        row.action = Action::download;
        row.canDownload = fit.fits();
        // Shown as they stand, like the row's other data.
        row.downloadHelp = fit.fits()
                               ? formatText("Download %.1f GB from Hugging Face", {model.size})
                               : std::string("Too big for this computer");
    }
    row.hasMenu = downloaded;
    row.accessibleName = model.name + ", " +
                         (row.inUse    ? "in use"
                          : downloaded ? "downloaded"
                                       : "not downloaded");
    return row;
}

LocalModelsModel::Footer LocalModelsModel::footer() const {
    Footer footer;
    const std::string summary = services_.hardware->summary();
    const auto& disk = services_.downloads->disk();
    const bool runtimeMissing = disk && !disk->runtimeReady;
    const std::string runtime = loc(
        "Tovin\u2019s assistant engine is missing from this installation. Install Tovin again to "
        "run assistants on this computer.");
    if (compact_) {
        footer.lines.push_back(formatText(
            loc("Everything stays on this computer. Recommended for your %@."), {summary}));
        if (runtimeMissing) {
            footer.lines.push_back(runtime);
        }
        return footer;
    }
    footer.lines.push_back(formatText(
        loc("Everything stays on this computer. Recommended for your %@: the best one that "
            "leaves room for your apps and writes quickly on its processor."),
        {summary}));
    footer.lines.push_back(
        loc("For tasks in your desktop apps, like Calculator, LibreOffice or Thunderbird, an "
            "online assistant works best for now."));
    if (runtimeMissing) {
        footer.lines.push_back(runtime);
    }
    footer.usage = formatText(loc("%.0f GB used \u00b7 %.0f GB free \u00b7"),
                              {disk ? disk->used : 0.0, disk ? disk->free : 0.0});
    return footer;
}

std::optional<LocalModelsModel::Length> LocalModelsModel::length() const {
    if (compact_) {
        return std::nullopt;
    }
    const LocalAssistant local = services_.get();
    if (local.app != LocalAssistant::App::tovin) {
        return std::nullopt;
    }
    const std::optional<LocalModel> model = services_.named(local.name);
    if (!model) {
        return std::nullopt;
    }
    const ComputerHardware& hardware = *services_.hardware;
    const std::int64_t largest = model->maxContext();
    Length length;
    length.model = *model;
    length.items.emplace_back(
        formatText(loc("Automatic (%@)"),
                   {ContextUsage::tokens(LocalModels::suggestedContext(*model, hardware))}),
        0);
    for (const std::int64_t size : LocalModels::contextChoices()) {
        if (size <= largest) {
            length.items.emplace_back(ContextUsage::tokens(size), size);
        }
    }
    if (const auto found = local.contexts.find(model->id); found != local.contexts.end()) {
        length.selected = found->second;
    }
    length.footer = formatText(
        loc("Longer lets %@ keep more of a long task in mind, but needs more memory; too long can "
            "slow this computer or stop the task. Automatic picks what fits your %@. It can hold "
            "up to %@."),
        {model->name, hardware.summary(), ContextUsage::tokens(largest)});
    length.hint = formatText(loc("How much of a long task %@ keeps in mind"), {model->name});
    for (const std::int64_t minutes : LocalAssistant::callMinuteChoices) {
        length.limits.emplace_back(formatText(loc("%@ minutes"), {std::to_string(minutes)}),
                                   minutes);
    }
    length.limit = std::chrono::duration_cast<std::chrono::minutes>(local.callLimit()).count();
    return length;
}

std::optional<LocalModelsModel::DeleteQuestion> LocalModelsModel::deleteQuestion() const {
    if (!deleting_) {
        return std::nullopt;
    }
    DeleteQuestion question;
    question.title = formatText(loc("Delete %@?"), {deleting_->name});
    question.confirm = formatText(loc("Delete %.1f GB"), {deleting_->size});
    question.message = loc(
        inUse(*deleting_) ? "It’s the assistant Tovin uses now. You can download it again later."
                          : "You can download it again later.");
    return question;
}

void LocalModelsModel::appeared() {
    refreshed_.reset();
    refreshIfMoved();
}

void LocalModelsModel::settingsChanged() {
    refreshIfMoved();
    changed();
}

void LocalModelsModel::refreshIfMoved() {
    const std::string name = services_.get().name;
    const std::string key = std::to_string(services_.downloads->version()) + "|" + name;
    if (refreshed_ == key) {
        return;
    }
    refreshed_ = key;
    services_.downloads->refresh(name);
}

void LocalModelsModel::use(const LocalModel& model) {
    LocalAssistant local = services_.get();
    local.name = model.id;
    services_.set(local);
    settingsChanged();
}

void LocalModelsModel::download(const LocalModel& model) {
    // Runs after the view may be gone: it holds only the settings binding.
    services_.downloads->start(model, [get = services_.get, set = services_.set, id = model.id] {
        LocalAssistant local = get();
        local.name = id;
        set(local);
    });
}

void LocalModelsModel::stop(const LocalModel& model) {
    services_.downloads->cancel(model);
}

void LocalModelsModel::askDelete(const LocalModel& model) {
    deleting_ = model;
    changed();
}

void LocalModelsModel::confirmDelete() {
    if (!deleting_) {
        return;
    }
    const LocalModel model = *deleting_;
    deleting_.reset();
    services_.downloads->remove(model);
    changed();
}

void LocalModelsModel::dismissDelete() {
    if (deleting_) {
        deleting_.reset();
        changed();
    }
}

void LocalModelsModel::setSearch(std::string search) {
    if (search_ == search) {
        return;
    }
    search_ = std::move(search);
    changed();
}

void LocalModelsModel::showAll() {
    if (!showingAll_) {
        showingAll_ = true;
        changed();
    }
}

void LocalModelsModel::setLength(std::int64_t tokens) {
    const std::optional<Length> shown = length();
    if (!shown) {
        return;
    }
    LocalAssistant local = services_.get();
    if (tokens == 0) {
        local.contexts.erase(shown->model.id);
    } else {
        local.contexts[shown->model.id] = tokens;
    }
    services_.set(local);
    changed();
}

void LocalModelsModel::setCallMinutes(std::int64_t minutes) {
    LocalAssistant local = services_.get();
    local.callMinutes = minutes;
    services_.set(local);
    changed();
}

void LocalModelsModel::showFolder() {
    std::error_code ignored;
    std::filesystem::create_directories(*services_.folder, ignored);
    services_.open(*services_.folder);
}

void LocalModelsModel::showInFolder(const LocalModel& model) {
    services_.reveal({services_.location(model)});
}

void LocalModelsModel::editList() {
    services_.open(*services_.listFile);
}

void LocalModelsModel::reloadList() {
    services_.downloads->reloadList();
}

ObserverList<>::Token LocalModelsModel::observe(std::function<void()> observer) {
    return observers_.add(std::move(observer));
}

void LocalModelsModel::changed() {
    observers_.notify();
}

}  // namespace tovin
