#pragma once

#include <QAbstractListModel>

#include <functional>
#include <string>
#include <vector>

#include "TovinApp/Window/SidebarEntries.h"

namespace tovin {

// The sidebar's list as a Qt model over plain lines. Task rows drag their id as plain text;
// project rows take such drops.
//
// Threads: the main thread only.
class SidebarModel final : public QAbstractListModel {
  public:
    explicit SidebarModel(QObject* parent = nullptr);

    // Takes the new lines. When every line keeps its place, only the lines whose value changed
    // are signalled (dataChanged), so unchanged rows are not drawn again; otherwise the model is
    // reset.
    void setEntries(std::vector<SidebarEntry> entries);
    const std::vector<SidebarEntry>& entries() const { return entries_; }
    const SidebarEntry& entry(int row) const { return entries_.at(static_cast<std::size_t>(row)); }
    // The row of the line tagged `item`, or -1.
    int rowOf(const SidebarItem& item) const;

    // A drop of strings on a project row; true when it was taken.
    std::function<bool(const Uuid& project, const std::vector<std::string>& strings)> onDrop;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

  private:
    std::vector<SidebarEntry> entries_;
};

}  // namespace tovin
