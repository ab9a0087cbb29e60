#pragma once

#include "settings/folderplaces.h"

#include <QAbstractItemModel>
#include <QIcon>

#include <memory>
#include <vector>

namespace telvoro::settings {

// The folders of the log folder tree: the places at the top (the home
// folder, the file system, other disks), under each its folders, read from
// the disk when a folder is first opened. Files and hidden folders are not
// shown; the tree does not follow later changes on disk.
class FolderTreeModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit FolderTreeModel(const QList<FolderPlace> &places, QObject *parent = nullptr);
    ~FolderTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // The folder's full path; empty for an invalid index.
    QString filePath(const QModelIndex &index) const;
    // The folder at path, reading the folders on the way to it; invalid
    // when no place holds it or a folder on the way is not shown.
    QModelIndex indexForPath(const QString &path);

private:
    struct Node;
    Node *nodeOf(const QModelIndex &index) const;
    QModelIndex indexOf(const Node *node) const;

    std::vector<std::unique_ptr<Node>> m_places;
    QList<FolderPlace> m_placeList;
    QIcon m_folderIcon;
    QIcon m_homeIcon;
    QIcon m_rootIcon;
    QIcon m_volumeIcon;
};

} // namespace telvoro::settings
