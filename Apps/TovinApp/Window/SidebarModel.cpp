#include "TovinApp/Window/SidebarModel.h"

#include <QMimeData>

#include "TovinCore/Localization/Loc.h"
#include "TovinUI/StateStyle.h"

namespace tovin {
namespace {

QString sidebarModelText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The dropped text as strings: one per line, so a drag of several ids also lands.
std::vector<std::string> sidebarDroppedStrings(const QMimeData* data) {
    std::vector<std::string> strings;
    if (data == nullptr || !data->hasText()) {
        return strings;
    }
    for (const QString& line : data->text().split('\n', Qt::SkipEmptyParts)) {
        strings.push_back(line.trimmed().toStdString());
    }
    return strings;
}

}  // namespace

SidebarModel::SidebarModel(QObject* parent) : QAbstractListModel(parent) {}

void SidebarModel::setEntries(std::vector<SidebarEntry> entries) {
    bool samePlaces = entries.size() == entries_.size();
    for (std::size_t i = 0; samePlaces && i < entries.size(); ++i) {
        samePlaces = entries[i].samePlace(entries_[i]);
    }
    if (!samePlaces) {
        beginResetModel();
        entries_ = std::move(entries);
        endResetModel();
        return;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == entries_[i]) {
            continue;
        }
        entries_[i] = std::move(entries[i]);
        const QModelIndex changed = index(static_cast<int>(i));
        dataChanged(changed, changed);
    }
}

int SidebarModel::rowOf(const SidebarItem& item) const {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].tag() == item) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const SidebarEntry& line = entry(index.row());
    using Kind = SidebarEntry::Kind;
    switch (role) {
        case Qt::DisplayRole:
            if (line.kind == Kind::task) {
                return QString::fromStdString(line.row.title);
            }
            if (line.kind == Kind::header || line.kind == Kind::newTask ||
                line.kind == Kind::newSpecialist || line.kind == Kind::newProject) {
                return sidebarModelText(loc(line.text));
            }
            return QString::fromStdString(line.text);
        case Qt::AccessibleTextRole:
            if (line.kind == Kind::project) {
                return QString::fromStdString(line.project->accessibleName());
            }
            if (line.kind == Kind::specialist) {
                QString text = QString::fromStdString(line.specialist->name);
                if (!line.specialist->time.empty()) {
                    text += ", " + QString::fromStdString(line.specialist->time);
                }
                return text + ", " + QString::fromStdString(line.specialist->detail);
            }
            return data(index, Qt::DisplayRole);
        case Qt::AccessibleDescriptionRole:
            if (line.kind == Kind::specialist) {
                return QString::fromStdString(line.specialist->accessibleHint());
            }
            if (line.kind == Kind::task) {
                return sidebarModelText(loc(label(line.row.state))) + ", " +
                       QString::fromStdString(line.row.status) + ", " +
                       QString::fromStdString(line.row.time);
            }
            return {};
        case Qt::ToolTipRole:
            if (line.kind == Kind::newTask) {
                return sidebarModelText(loc("New Task (Ctrl+N)"));
            }
            return {};
        default:
            return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    const SidebarEntry& line = entry(index.row());
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (line.tag()) {
        flags |= Qt::ItemIsSelectable;
    }
    if (line.kind == SidebarEntry::Kind::task) {
        flags |= Qt::ItemIsDragEnabled | Qt::ItemIsEditable;
    }
    if (line.kind == SidebarEntry::Kind::project) {
        flags |= Qt::ItemIsDropEnabled;
    }
    return flags;
}

QStringList SidebarModel::mimeTypes() const {
    return {"text/plain"};
}

QMimeData* SidebarModel::mimeData(const QModelIndexList& indexes) const {
    QStringList ids;
    for (const QModelIndex& index : indexes) {
        const SidebarEntry& line = entry(index.row());
        if (line.kind == SidebarEntry::Kind::task && line.id) {
            ids << QString::fromStdString(line.id->string());
        }
    }
    if (ids.isEmpty()) {
        return nullptr;
    }
    auto* data = new QMimeData;
    data->setText(ids.join('\n'));
    return data;
}

bool SidebarModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                   const QModelIndex& parent) const {
    return parent.isValid() && entry(parent.row()).kind == SidebarEntry::Kind::project &&
           data != nullptr && data->hasText();
}

bool SidebarModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                                const QModelIndex& parent) {
    if (!canDropMimeData(data, action, row, column, parent) || !onDrop) {
        return false;
    }
    // The project's id is copied: taking the drop refreshes the list under us.
    const Uuid project = *entry(parent.row()).id;
    return onDrop(project, sidebarDroppedStrings(data));
}

Qt::DropActions SidebarModel::supportedDragActions() const {
    return Qt::CopyAction;
}

Qt::DropActions SidebarModel::supportedDropActions() const {
    return Qt::CopyAction | Qt::MoveAction;
}

}  // namespace tovin
