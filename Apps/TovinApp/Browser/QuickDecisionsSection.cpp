#include "TovinApp/Browser/QuickDecisionsSection.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/Form/GroupedForm.h"
#include "TovinUI/Form/LinkButton.h"
#include "TovinUI/Form/ProblemRow.h"
#include "TovinUI/Style.h"

namespace tovin {
namespace {

QString quickText(const std::string& text) {
    return QString::fromStdString(text);
}

QProgressBar* quickBar(double value, const char* name) {
    auto* bar = new QProgressBar;
    bar->setObjectName(name);
    bar->setRange(0, 1000);
    bar->setValue(static_cast<int>(value * 1000 + 0.5));
    bar->setTextVisible(false);
    bar->setFixedWidth(96);
    return bar;
}

}  // namespace

QuickDecisionsSection::QuickDecisionsSection(QuickDecisionsModel::Services services,
                                             QWidget* parent)
    : QWidget(parent), model_(std::move(services)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    section_ = new FormSection(QString(), QString());
    column->addWidget(section_);
    token_ = model_.observe([this] { redrawSoon(); });
    redraw();
}

void QuickDecisionsSection::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        model_.appeared();
    }
}

void QuickDecisionsSection::redrawSoon() {
    // A click on a button of the rows changes the model, and the rows are drawn again: never
    // inside that click.
    if (redrawing_) {
        return;
    }
    redrawing_ = true;
    QMetaObject::invokeMethod(
        this, [this] { redraw(); }, Qt::QueuedConnection);
}

void QuickDecisionsSection::redraw() {
    redrawing_ = false;
    const QuickDecisionsModel::View view = model_.view();
    section_->removeRows();
    section_->setFooter(quickText(view.footer));

    auto* summary = new QLabel(quickText(view.summary));
    summary->setObjectName("summary");
    summary->setTextFormat(Qt::PlainText);
    setTextColor(summary, qColor(Palette::secondaryText()));
    section_->addRow(quickText(loc("Quick decisions")), summary);

    if (view.offersBoth) {
        if (view.downloading) {
            section_->addRow(quickText(loc("In Tovin")),
                             quickBar(*view.downloading, "downloading"));
        } else {
            auto* download = new QPushButton(quickText(view.downloadTitle));
            download->setObjectName("download");
            download->setToolTip(quickText(view.downloadHelp));
            connect(download, &QPushButton::clicked, this, [this] { model_.download(); });
            section_->addRow(quickText(loc("In Tovin")), download);
        }
        QWidget* ollama = nullptr;
        switch (view.ollama) {
            case QuickDecisionsModel::OllamaAction::pulling:
                ollama = quickBar(view.pulling.value_or(0), "pulling");
                break;
            case QuickDecisionsModel::OllamaAction::getNimble: {
                auto* button = new QPushButton(quickText(view.ollamaTitle));
                button->setToolTip(quickText(view.ollamaHelp));
                connect(button, &QPushButton::clicked, this, [this] { model_.getNimble(); });
                ollama = button;
                break;
            }
            case QuickDecisionsModel::OllamaAction::updateOllama:
            case QuickDecisionsModel::OllamaAction::getOllama:
                ollama =
                    new LinkButton(quickText(view.ollamaTitle), [this] { model_.openOllama(); });
                break;
        }
        ollama->setObjectName("ollama");
        section_->addRow(quickText(loc("With Ollama")), ollama);
    }
    if (view.problem) {
        auto* problem = new ProblemRow(quickText(*view.problem));
        problem->setObjectName("problem");
        section_->addRow(problem);
    }
}

}  // namespace tovin
