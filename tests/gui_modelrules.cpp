#include "modelcheck.h"
#include "settings/widgets/foldertreemodel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace telvoro;
using namespace telvoro::settings;

// Qt's item-model rules over the window models, driven the way their views
// drive them.
class TestModelRules : public QObject
{
    Q_OBJECT

private slots:
    // Folders read as they are opened: every fetch is announced as the rules
    // want it, at every depth.
    void folderTree()
    {
        QTemporaryDir home;
        QTemporaryDir disk;
        for (const char *path : {"logs/2004/03", "logs/2005", "Архив", ".hidden/inner"})
            QVERIFY(QDir(home.path()).mkpath(QString::fromUtf8(path)));
        QFile file(home.filePath("calls.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        FolderTreeModel model({{FolderPlace::Kind::Home, home.path(), "Домашняя папка"},
                               {FolderPlace::Kind::Volume, disk.path(), "Диск"}});
        const auto checks = test::checkModel(&model);

        const QModelIndex deep = model.indexForPath(home.filePath("logs/2004/03"));
        QVERIFY(deep.isValid());
        QCOMPARE(model.filePath(deep), home.filePath("logs/2004/03"));

        // Open every folder, as expanding the whole tree does.
        QList<QModelIndex> pending = {QModelIndex()};
        QStringList seen;
        while (!pending.isEmpty()) {
            const QModelIndex parent = pending.takeFirst();
            if (model.canFetchMore(parent))
                model.fetchMore(parent);
            for (int row = 0; row < model.rowCount(parent); ++row) {
                const QModelIndex child = model.index(row, 0, parent);
                seen << QDir(home.path()).relativeFilePath(model.filePath(child));
                pending << child;
            }
        }
        QVERIFY(seen.contains("logs/2005"));
        QVERIFY(seen.contains("Архив"));
        QVERIFY(!seen.contains("calls.txt"));
        QVERIFY(!model.hasChildren(model.index(1, 0)));
    }
};

QTEST_MAIN(TestModelRules)
#include "gui_modelrules.moc"
