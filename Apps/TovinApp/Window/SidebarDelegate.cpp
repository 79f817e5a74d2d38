#include "TovinApp/Window/SidebarDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <cmath>
#include <numbers>

#include "TovinApp/Window/SidebarModel.h"
#include "TovinCore/Localization/Loc.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinUI/Mascot.h"
#include "TovinUI/SpecialistMascot.h"
#include "TovinUI/StateStyle.h"
#include "TovinUI/Style.h"
#include "TovinUI/Symbol.h"
#include "TovinUI/Tokens.h"

namespace tovin {
namespace {

constexpr int kSidebarPad = 8;
constexpr int kSidebarBadge = 28;
constexpr int kSidebarButton = 20;
// The trailing stack holds the time or the remove button in one place.
constexpr int kSidebarTrailing = 54;

QString sidebarText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void sidebarDrawText(QPainter* painter, const QRect& area, const QFont& font, const QColor& color,
                     const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    painter->setFont(font);
    painter->setPen(color);
    const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, area.width());
    painter->drawText(area, static_cast<int>(align | Qt::TextSingleLine), shown);
}

void sidebarDrawSymbol(QPainter* painter, std::string_view name, const QRect& area,
                       const QColor& tint) {
    const int size = std::min(area.width(), area.height());
    const QPixmap pixmap = Symbol::pixmap(name, size, tint, painter->device()->devicePixelRatioF());
    painter->drawPixmap(
        QRect(area.center().x() - size / 2, area.center().y() - size / 2, size, size), pixmap);
}

QFont sidebarFont(const QStyleOptionViewItem& option, const FontToken& token, int weight) {
    QFont font = qFont(token);
    font.setFamily(option.font.family());
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

bool sidebarShowsRemove(const QStyleOptionViewItem& option) {
    return (option.state & QStyle::State_MouseOver) || (option.state & QStyle::State_Selected);
}

}  // namespace

SidebarNameField::SidebarNameField(const std::string& title,
                                   std::function<void(std::optional<std::string>)> done,
                                   QWidget* parent)
    : QLineEdit(QString::fromStdString(title), parent), done_(std::move(done)) {
    setPlaceholderText(sidebarText(loc("Name")));
    setAccessibleName(sidebarText(loc("Task name")));
    selectAll();
    connect(this, &QLineEdit::returnPressed, this, [this] { finish(text().toStdString()); });
}

void SidebarNameField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SidebarNameField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    finish(std::nullopt);
}

void SidebarNameField::finish(std::optional<std::string> name) {
    // Reporting ends rename mode, which takes this field away: report once.
    if (auto done = std::exchange(done_, nullptr)) {
        done(std::move(name));
    }
}

SidebarDelegate::SidebarDelegate(const SidebarModel& model, Actions actions, QObject* parent)
    : QStyledItemDelegate(parent), model_(model), actions_(std::move(actions)) {}

QRect SidebarDelegate::removeArea(const SidebarEntry& entry, const QRect& rect) {
    if (entry.kind != SidebarEntry::Kind::task && entry.kind != SidebarEntry::Kind::routine) {
        return {};
    }
    return QRect(rect.right() - kSidebarPad - kSidebarButton,
                 rect.center().y() - kSidebarButton / 2, kSidebarButton, kSidebarButton);
}

QRect SidebarDelegate::optionsArea(const SidebarEntry& entry, const QRect& rect) {
    if (entry.kind != SidebarEntry::Kind::project) {
        return {};
    }
    return QRect(rect.right() - kSidebarPad - kSidebarButton,
                 rect.center().y() - kSidebarButton / 2, kSidebarButton, kSidebarButton);
}

QRect SidebarDelegate::pinArea(const SidebarEntry& entry, const QRect& rect) {
    if (entry.kind != SidebarEntry::Kind::task || !entry.row.isPinned) {
        return {};
    }
    return QRect(rect.right() - kSidebarPad - kSidebarTrailing - kSidebarPad - kSidebarButton,
                 rect.center().y() - kSidebarButton / 2, kSidebarButton, kSidebarButton);
}

std::vector<SidebarDelegate::RowButton> SidebarDelegate::rowButtons(const SidebarEntry& entry,
                                                                    const QRect& rect) {
    std::vector<RowButton> buttons;
    if (entry.kind == SidebarEntry::Kind::task) {
        if (entry.row.isPinned) {
            buttons.push_back({RowButton::Kind::unpin, pinArea(entry, rect), "Unpin",
                               "Unpin " + entry.row.title});
        }
        buttons.push_back({RowButton::Kind::remove, removeArea(entry, rect),
                           std::string(SidebarRow::removeHelp(entry.row.state)),
                           "Remove " + entry.row.title});
    } else if (entry.kind == SidebarEntry::Kind::routine) {
        buttons.push_back({RowButton::Kind::remove, removeArea(entry, rect), "Delete routine",
                           "Delete " + entry.text});
    }
    return buttons;
}

bool SidebarDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip && index.isValid() && index.row() < model_.rowCount()) {
        for (const RowButton& button : rowButtons(model_.entry(index.row()), option.rect)) {
            if (button.area.contains(event->pos())) {
                QToolTip::showText(event->globalPos(), QString::fromStdString(loc(button.help)),
                                   view, button.area);
                return true;
            }
        }
        const QRect options = optionsArea(model_.entry(index.row()), option.rect);
        if (options.contains(event->pos())) {
            QToolTip::showText(event->globalPos(), QString::fromStdString(loc("Project options")),
                               view, options);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QRect SidebarDelegate::addArea(const SidebarEntry& entry, const QRect& rect) {
    if (entry.kind != SidebarEntry::Kind::header ||
        (entry.block != SidebarContent::Block::specialists &&
         entry.block != SidebarContent::Block::projects)) {
        return {};
    }
    return QRect(rect.right() - kSidebarPad - 18, rect.center().y() - 9, 18, 18);
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const SidebarEntry& entry = model_.entry(index.row());
    switch (entry.kind) {
        case SidebarEntry::Kind::task:
            return {0, taskHeight};
        case SidebarEntry::Kind::header:
            return {0, headerHeight};
        case SidebarEntry::Kind::specialist:
            return {0, taskHeight};
        case SidebarEntry::Kind::routine:
            return {0, entry.detail.empty() ? rowHeight : taskHeight - 4};
        default:
            return {0, rowHeight};
    }
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& givenOption,
                            const QModelIndex& index) const {
    QStyleOptionViewItem option = givenOption;
    initStyleOption(&option, index);
    const SidebarEntry& entry = model_.entry(index.row());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (entry.kind != SidebarEntry::Kind::header) {
        // Selection and hover backgrounds as the desktop style draws them, without its text.
        QStyleOptionViewItem background = option;
        background.text.clear();
        background.icon = QIcon();
        if (entry.kind == SidebarEntry::Kind::project && entry.isSelected) {
            background.state |= QStyle::State_Selected;
        }
        const QWidget* widget = option.widget;
        QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);
    }
    const QRect rect = option.rect;
    const QColor primary = qColor(Palette::primaryText());
    const QColor secondary = qColor(Palette::secondaryText());
    const QFont body = sidebarFont(option, Typography::body(), QFont::Normal);
    const QFont caption = sidebarFont(option, Typography::caption(), QFont::Normal);
    const int cy = rect.center().y();
    const QRect icon(rect.left() + kSidebarPad, cy - 9, 18, 18);
    const QRect afterIcon(icon.right() + kSidebarPad, rect.top(),
                          rect.right() - icon.right() - 2 * kSidebarPad, rect.height());
    using Kind = SidebarEntry::Kind;
    switch (entry.kind) {
        case Kind::task:
            paintTask(painter, option, entry);
            break;
        case Kind::header: {
            const QFont bold = sidebarFont(option, Typography::caption(), QFont::DemiBold);
            QRect title = rect.adjusted(kSidebarPad, 0, -kSidebarPad, 0);
            const QRect add = addArea(entry, rect);
            if (!add.isEmpty()) {
                sidebarDrawSymbol(painter, "plus", add.adjusted(2, 2, -2, -2), secondary);
                title.setRight(add.left() - kSidebarPad);
            }
            if (entry.collapsible) {
                const QRect arrow(title.right() - 14, cy - 7, 14, 14);
                sidebarDrawSymbol(painter, entry.open ? "chevron.down" : "chevron.right", arrow,
                                  secondary);
                title.setRight(arrow.left() - 4);
            }
            sidebarDrawText(painter, title, bold, secondary, sidebarText(loc(entry.text)));
            break;
        }
        case Kind::newTask:
            sidebarDrawSymbol(painter, "square.and.pencil", icon, primary);
            sidebarDrawText(painter, afterIcon, body, primary, sidebarText(loc(entry.text)));
            break;
        case Kind::newSpecialist:
        case Kind::newProject:
            sidebarDrawSymbol(painter,
                              entry.kind == Kind::newSpecialist ? "person.crop.circle.badge.plus"
                                                                : "folder.badge.plus",
                              icon, secondary);
            sidebarDrawText(painter, afterIcon, body, secondary, sidebarText(loc(entry.text)));
            break;
        case Kind::project: {
            sidebarDrawSymbol(painter, "folder", icon, primary);
            const QRect options = optionsArea(entry, rect);
            const QRect trailing(options.right() - kSidebarTrailing + 1, rect.top(),
                                 kSidebarTrailing, rect.height());
            QRect name = afterIcon;
            name.setRight(trailing.left() - kSidebarPad);
            sidebarDrawText(painter, name, body, primary,
                            QString::fromStdString(entry.project->name));
            // The count gives way to the options button while the row is hovered or selected.
            if (sidebarShowsRemove(option) || entry.project->isSelected) {
                sidebarDrawSymbol(painter, "ellipsis", options.adjusted(2, 2, -2, -2), secondary);
            } else if (!entry.project->countText.empty()) {
                QFont digits = caption;
                digits.setStyleHint(QFont::Monospace);
                sidebarDrawText(painter, trailing, digits, secondary,
                                QString::fromStdString(entry.project->countText),
                                Qt::AlignRight | Qt::AlignVCenter);
            }
            break;
        }
        case Kind::specialist:
            paintSpecialist(painter, option, entry);
            break;
        case Kind::routine: {
            sidebarDrawSymbol(painter, "repeat", icon, primary);
            QRect texts = afterIcon;
            if (entry.kind == Kind::routine) {
                const QRect remove = removeArea(entry, rect);
                texts.setRight(remove.left() - kSidebarPad);
                if (option.state & QStyle::State_MouseOver) {
                    sidebarDrawSymbol(painter, "xmark.circle.fill", remove.adjusted(2, 2, -2, -2),
                                      secondary);
                }
            }
            if (entry.detail.empty()) {
                sidebarDrawText(painter, texts, body, primary, QString::fromStdString(entry.text));
            } else {
                const int half = texts.height() / 2;
                sidebarDrawText(painter, texts.adjusted(0, 2, 0, -half), body, primary,
                                QString::fromStdString(entry.text),
                                Qt::AlignLeft | Qt::AlignBottom);
                sidebarDrawText(painter, texts.adjusted(0, half, 0, -2), caption, secondary,
                                QString::fromStdString(entry.detail), Qt::AlignLeft | Qt::AlignTop);
            }
            break;
        }
    }
    painter->restore();
}

void SidebarDelegate::paintSpecialist(QPainter* painter, const QStyleOptionViewItem& option,
                                      const SidebarEntry& entry) const {
    const SpecialistRow& row = *entry.specialist;
    const QRect rect = option.rect;
    const int cy = rect.center().y();
    constexpr double mascot = 24;
    const QRectF frame(rect.left() + kSidebarPad, cy - mascot / 2, mascot, mascot);
    painter->setPen(Qt::NoPen);
    painter->setBrush(qColor(color(row.tint)));
    painter->drawPath(MascotShape::path(frame));
    if (row.dot) {
        const QRectF dot = SpecialistMascot::dotRect(mascot).translated(frame.topLeft());
        painter->setBrush(qColor(tint(*row.dot)));
        painter->drawEllipse(dot);
        painter->setPen(QPen(qColor(Palette::windowBackground()), 1.5));
        painter->setBrush(Qt::NoBrush);
        painter->drawEllipse(dot);
    }
    const QColor primary = qColor(Palette::primaryText());
    const QColor secondary = qColor(Palette::secondaryText());
    const QFont caption = sidebarFont(option, Typography::caption(), QFont::Normal);
    const int left = static_cast<int>(frame.right()) + kSidebarPad;
    const QRect texts(left, rect.top() + 4, rect.right() - kSidebarPad - left, rect.height() - 8);
    const int half = texts.height() / 2;
    QRect nameLine = texts.adjusted(0, 0, 0, -half);
    if (!row.time.empty()) {
        const QString time = QString::fromStdString(row.time);
        const int width = QFontMetrics(caption).horizontalAdvance(time);
        sidebarDrawText(painter, nameLine, caption, secondary, time,
                        Qt::AlignRight | Qt::AlignBottom);
        nameLine.setRight(nameLine.right() - width - 4);
    }
    sidebarDrawText(painter, nameLine, sidebarFont(option, Typography::body(), QFont::Normal),
                    primary, QString::fromStdString(row.name), Qt::AlignLeft | Qt::AlignBottom);
    sidebarDrawText(painter, texts.adjusted(0, half + 1, 0, 0), caption, secondary,
                    QString::fromStdString(row.detail), Qt::AlignLeft | Qt::AlignTop);
}

void SidebarDelegate::paintTask(QPainter* painter, const QStyleOptionViewItem& option,
                                const SidebarEntry& entry) const {
    Trace::count("SidebarRow");
    const SidebarRow& row = entry.row;
    const QRect rect = option.rect;
    const int cy = rect.center().y();
    const bool selected = option.state & QStyle::State_Selected;
    const QColor primary = qColor(Palette::primaryText());
    const QColor secondary = qColor(Palette::secondaryText());
    const QRect badge(rect.left() + kSidebarPad, cy - kSidebarBadge / 2, kSidebarBadge,
                      kSidebarBadge);
    paintBadge(painter, badge, entry, selected);

    const QRect remove = removeArea(entry, rect);
    const QRect trailing(remove.right() - kSidebarTrailing + 1, rect.top(), kSidebarTrailing,
                         rect.height());
    int textRight = trailing.left() - kSidebarPad;
    if (row.isPinned) {
        const QRect pin = pinArea(entry, rect);
        sidebarDrawSymbol(painter, "pin.fill", pin.adjusted(3, 3, -3, -3), secondary);
        textRight = pin.left() - kSidebarPad;
    }
    const QFont caption = sidebarFont(option, Typography::caption(), QFont::Normal);
    if (sidebarShowsRemove(option)) {
        sidebarDrawSymbol(painter, "xmark.circle.fill", remove.adjusted(2, 2, -2, -2), secondary);
    } else {
        sidebarDrawText(painter, trailing, caption, secondary, QString::fromStdString(row.time),
                        Qt::AlignRight | Qt::AlignVCenter);
    }
    const QRect texts(badge.right() + kSidebarPad, rect.top() + 4,
                      textRight - badge.right() - kSidebarPad, rect.height() - 8);
    const int half = texts.height() / 2;
    if (!row.isRenaming) {
        sidebarDrawText(painter, texts.adjusted(0, 0, 0, -half),
                        sidebarFont(option, Typography::body(), QFont::Medium), primary,
                        QString::fromStdString(row.title), Qt::AlignLeft | Qt::AlignBottom);
    }
    sidebarDrawText(painter, texts.adjusted(0, half, 0, 0), caption, secondary,
                    QString::fromStdString(plainStatus(row.status)), Qt::AlignLeft | Qt::AlignTop);
}

void SidebarDelegate::paintBadge(QPainter* painter, const QRect& badge, const SidebarEntry& entry,
                                 bool selected) const {
    painter->setPen(Qt::NoPen);
    painter->setBrush(qColor(Palette::bubble()));
    painter->drawEllipse(badge);
    const TaskState state = entry.row.state;
    const QColor tintColor = qColor(tint(state));
    if (state != TaskState::running) {
        const QColor color = selected ? qColor(Palette::primaryText()) : tintColor;
        sidebarDrawSymbol(painter, symbol(state), badge.adjusted(7, 7, -7, -7), color);
        return;
    }
    // The spinner: an arc turning once a second, at 0.8 of a small control.
    const bool still = appearanceInForce().reduceMotion;
    const double turn = still ? 0 : std::fmod(phase_, 1.0);
    const QRectF spinner = QRectF(badge).adjusted(8.4, 8.4, -8.4, -8.4);
    QPen arc(tintColor, 2);
    arc.setCapStyle(Qt::RoundCap);
    painter->setPen(arc);
    painter->setBrush(Qt::NoBrush);
    painter->drawArc(spinner, static_cast<int>(-turn * 360 * 16), 270 * 16);
    // The pulse dot in the bottom corner, with a ring of the row's background around it.
    const QRectF dot(badge.right() - 9, badge.bottom() - 9, 10, 10);
    painter->setPen(Qt::NoPen);
    painter->setBrush(selected ? qColor(Palette::selection())
                               : qColor(Palette::screenBackground()));
    painter->drawEllipse(dot.adjusted(-2, -2, 2, 2));
    QColor done = qColor(Palette::done());
    if (!still) {
        done.setAlphaF(0.55 + 0.45 * (0.5 + 0.5 * std::cos(phase_ * 2 * std::numbers::pi)));
    }
    painter->setBrush(done);
    painter->drawEllipse(dot);
}

bool SidebarDelegate::editorEvent(QEvent* event, QAbstractItemModel*,
                                  const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    // A copy: every action changes the store, and the list is rebuilt under us.
    const SidebarEntry entry = model_.entry(index.row());
    const QPoint at = mouse->position().toPoint();
    const QRect rect = option.rect;
    using Kind = SidebarEntry::Kind;
    if (entry.kind == Kind::task) {
        if (pinArea(entry, rect).contains(at) && actions_.unpin) {
            actions_.unpin(entry);
            return true;
        }
        if (removeArea(entry, rect).contains(at) && actions_.remove) {
            actions_.remove(entry);
            return true;
        }
    } else if (entry.kind == Kind::project) {
        if (optionsArea(entry, rect).contains(at) && actions_.options) {
            actions_.options(entry, mouse->globalPosition().toPoint());
            return true;
        }
    } else if (entry.kind == Kind::routine) {
        if (removeArea(entry, rect).contains(at) && actions_.remove) {
            actions_.remove(entry);
            return true;
        }
    } else if (entry.kind == Kind::header) {
        if (addArea(entry, rect).contains(at) && actions_.add) {
            actions_.add(entry);
            return true;
        }
        if (entry.collapsible && actions_.toggle) {
            actions_.toggle(entry);
            return true;
        }
    }
    return false;
}

QWidget* SidebarDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex& index) const {
    const SidebarEntry& entry = model_.entry(index.row());
    if (entry.kind != SidebarEntry::Kind::task || !entry.id) {
        return nullptr;
    }
    const Uuid id = *entry.id;
    auto renamed = actions_.renamed;
    auto* field = new SidebarNameField(
        entry.row.title,
        [renamed, id](std::optional<std::string> name) {
            if (renamed) {
                renamed(id, std::move(name));
            }
        },
        parent);
    QFont font = qFont(Typography::body());
    font.setWeight(QFont::Medium);
    field->setFont(font);
    return field;
}

void SidebarDelegate::setEditorData(QWidget*, const QModelIndex&) const {}

void SidebarDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void SidebarDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
    const SidebarEntry& entry = model_.entry(index.row());
    const QRect rect = option.rect;
    const int left = rect.left() + 2 * kSidebarPad + kSidebarBadge;
    const int right = entry.row.isPinned ? pinArea(entry, rect).left() - kSidebarPad
                                         : rect.right() - 2 * kSidebarPad - kSidebarTrailing;
    editor->setGeometry(left, rect.top() + 2, right - left, rect.height() / 2);
}

bool SidebarDelegate::eventFilter(QObject* object, QEvent* event) {
    // The name field keeps its own keys and focus rules (Escape and focus loss cancel).
    if (dynamic_cast<SidebarNameField*>(object) != nullptr) {
        return false;
    }
    return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace tovin
