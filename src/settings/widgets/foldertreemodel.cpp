/*
 * Serves a tree of folders to a view and reads each level from the disk when it is asked for. The
 * constructor makes one node for each given place; fetchMore later fills a node's children and
 * sets its listed flag, which canFetchMore and hasChildren consult. An index carries a pointer to
 * its Node, and nodeOf and indexOf turn one into the other. Nodes are not removed while the model
 * lives, which keeps those pointers valid. indexForPath calls the same fetchMore step by step down
 * a path.
 */
#include "settings/widgets/foldertreemodel.h"

#include <QApplication>
#include <QDir>
#include <QStyle>

namespace telvoro::settings {

// One folder of the tree. A node owns its children, while a child points back without owning; a
// null parent marks a place at the top level.
struct FolderTreeModel::Node
{
    QString path;
    QString name;
    Node *parent = nullptr;
    // Position among the siblings, kept so that indexOf needs no search. It stays right because
    // children are only appended.
    int row = 0;
    int place = -1; // index into the places, for a place's own node
    // True once fetchMore has read the folder, even if it held no folders; that tells an empty
    // folder from an unread one.
    bool listed = false;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

// A theme icon, or the style's own picture where the theme has none.
QIcon themeIcon(const char *name, QStyle::StandardPixmap fallback)
{
    return QIcon::fromTheme(QString::fromLatin1(name), QApplication::style()->standardIcon(fallback));
}

} // namespace

FolderTreeModel::FolderTreeModel(const QList<FolderPlace> &places, QObject *parent)
    : QAbstractItemModel(parent)
    , m_placeList(places)
    , m_folderIcon(themeIcon("folder", QStyle::SP_DirIcon))
    , m_homeIcon(themeIcon("user-home", QStyle::SP_DirHomeIcon))
    , m_rootIcon(themeIcon("drive-harddisk", QStyle::SP_DriveHDIcon))
    , m_volumeIcon(themeIcon("drive-removable-media", QStyle::SP_DriveHDIcon))
{
    for (int i = 0; i < places.size(); ++i) {
        auto node = std::make_unique<Node>();
        node->path = places.at(i).path;
        node->name = places.at(i).name;
        node->row = i;
        node->place = i;
        m_places.push_back(std::move(node));
    }
}

FolderTreeModel::~FolderTreeModel() = default;

FolderTreeModel::Node *FolderTreeModel::nodeOf(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Node *>(index.internalPointer()) : nullptr;
}

QModelIndex FolderTreeModel::indexOf(const Node *node) const
{
    return node ? createIndex(node->row, 0, const_cast<Node *>(node)) : QModelIndex();
}

QModelIndex FolderTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return {};
    if (const Node *up = nodeOf(parent)) {
        if (size_t(row) >= up->children.size())
            return {};
        return indexOf(up->children[size_t(row)].get());
    }
    if (size_t(row) >= m_places.size())
        return {};
    return indexOf(m_places[size_t(row)].get());
}

QModelIndex FolderTreeModel::parent(const QModelIndex &child) const
{
    const Node *node = nodeOf(child);
    return node ? indexOf(node->parent) : QModelIndex();
}

int FolderTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.column() > 0)
        return 0;
    const Node *node = nodeOf(parent);
    return int(node ? node->children.size() : m_places.size());
}

int FolderTreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant FolderTreeModel::data(const QModelIndex &index, int role) const
{
    const Node *node = nodeOf(index);
    if (!node)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->name;
    case Qt::ToolTipRole:
        return QDir::toNativeSeparators(node->path);
    case Qt::DecorationRole:
        // Only a place has a kind; the folders below have place -1, which must not index
        // m_placeList.
        if (node->place < 0)
            return m_folderIcon;
        switch (m_placeList.at(node->place).kind) {
        case FolderPlace::Kind::Home:
            return m_homeIcon;
        case FolderPlace::Kind::FileSystem:
            return m_rootIcon;
        case FolderPlace::Kind::Volume:
            return m_volumeIcon;
        }
        return m_folderIcon;
    default:
        return {};
    }
}

// A folder not read yet may have folders in it; once read, it has what it showed.
bool FolderTreeModel::hasChildren(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    if (!node)
        return !m_places.empty();
    return !node->listed || !node->children.empty();
}

bool FolderTreeModel::canFetchMore(const QModelIndex &parent) const
{
    const Node *node = nodeOf(parent);
    return node && !node->listed;
}

void FolderTreeModel::fetchMore(const QModelIndex &parent)
{
    Node *node = nodeOf(parent);
    if (!node || node->listed)
        return;
    // Set before any signal goes out, so a view that asks again while handling the new rows is
    // told there is nothing to fetch.
    node->listed = true;
    const QStringList names =
        QDir(node->path)
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    if (names.isEmpty()) {
        // Its expand mark goes.
        emit dataChanged(parent, parent);
        return;
    }
    // The last row is inclusive: three names give rows 0 to 2. An empty list has no such range, so
    // it has to leave earlier.
    beginInsertRows(parent, 0, int(names.size()) - 1);
    for (const QString &name : names) {
        auto child = std::make_unique<Node>();
        child->path = QDir(node->path).filePath(name);
        child->name = name;
        child->parent = node;
        child->row = int(node->children.size());
        node->children.push_back(std::move(child));
    }
    endInsertRows();
}

QString FolderTreeModel::filePath(const QModelIndex &index) const
{
    const Node *node = nodeOf(index);
    return node ? node->path : QString();
}

QModelIndex FolderTreeModel::indexForPath(const QString &path)
{
    // The number found serves m_placeList and m_places alike, as the constructor keeps both in one
    // order.
    const int place = placeHolding(m_placeList, path);
    if (place < 0)
        return {};
    Node *node = m_places[size_t(place)].get();
    // What is left below the place: with the place /home/user, the path /home/user/logs/2020
    // leaves /logs/2020, split into logs and 2020. The place's own path leaves no parts, and the
    // place itself is returned.
    const QString rest = QDir::cleanPath(path).mid(node->path.size());
    for (const QString &name : rest.split(u'/', Qt::SkipEmptyParts)) {
        // Must come before the search, since an unread node has no children; for a node already
        // read it returns at once.
        fetchMore(indexOf(node));
        const auto found = std::find_if(node->children.begin(), node->children.end(),
                                        [&](const std::unique_ptr<Node> &child) { return child->name == name; });
        if (found == node->children.end())
            return {};
        node = found->get();
    }
    return indexOf(node);
}

} // namespace telvoro::settings
