#include "subscribers/widgets/subscriberspage.h"

#include "base/widgets/errorbox.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QSqlError>
#include <QVBoxLayout>

namespace telvoro::subscribers {

SubscribersPage::SubscribersPage(QWidget *sheet)
    : QWidget(sheet)
    , m_users(new DirectoryTableModel(DirectoryTableModel::Kind::Users, this))
    , m_groups(new DirectoryTableModel(DirectoryTableModel::Kind::Groups, this))
{
    setObjectName(QStringLiteral("SubscribersPage"));
    auto *sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    sheetLayout->addWidget(this);

    DBGrid2 = new DBGrid(m_users, this);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setGeometry(0, 0, 417, 445);
    DBGrid2->setDragDropMode(QAbstractItemView::DragOnly); // never a drop target

    DBNavigator2 = new DBNavigator(DBGrid2, this);
    DBNavigator2->setObjectName(QStringLiteral("DBNavigator2"));
    DBNavigator2->setGeometry(2, 450, 240, 25);

    DBGrid1 = new DBGrid(m_groups, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(432, 0, 305, 185);
    DBGrid1->setDragDropMode(QAbstractItemView::DragDrop);

    DBNavigator1 = new DBNavigator(DBGrid1, this);
    DBNavigator1->setObjectName(QStringLiteral("DBNavigator1"));
    DBNavigator1->setGeometry(432, 192, 240, 25);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(432, 224, 305, 41);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setReadOnly(true);
    Memo1->document()->setDocumentMargin(0);
    QPalette memo = Memo1->palette();
    memo.setColor(QPalette::Base, memo.color(QPalette::Button));
    Memo1->setPalette(memo);
    Memo1->setPlainText(QStringLiteral("С помощью мышки перетаскивайте абонента на нужную \n"
                                       "группу. Выделение поля абонента/группы правой кнопкой \n"
                                       "мышки."));

    fitMemoText();

    connect(DBGrid1, &DBGrid::rowDropped, this, &SubscribersPage::onGroupGridDrop);
    // Shown once the editing that caused it is over.
    connect(m_users, &DirectoryTableModel::writeRefused, this, &SubscribersPage::showRefusal, Qt::QueuedConnection);
    connect(m_groups, &DirectoryTableModel::writeRefused, this, &SubscribersPage::showRefusal, Qt::QueuedConnection);
}

// The hint's three lines are laid out for a narrow font; where the
// platform's font is wider they get a smaller size rather than being cut.
void SubscribersPage::fitMemoText()
{
    QFont font = this->font();
    const QStringList lines = Memo1->toPlainText().split(u'\n');
    const int width = Memo1->width() - 2 * Memo1->contentsMargins().left() - 4;
    auto fits = [&](const QFont &f) {
        const QFontMetrics metrics(f);
        if (metrics.lineSpacing() * lines.size() > Memo1->height())
            return false;
        for (const QString &line : lines) {
            if (metrics.horizontalAdvance(line.trimmed()) > width)
                return false;
        }
        return true;
    };
    while (!fits(font) && font.pointSizeF() > 6)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    Memo1->setFont(font);
}

void SubscribersPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange && Memo1)
        fitMemoText();
}

void SubscribersPage::commitPendingEdits()
{
    if (m_users->isOpen())
        DBGrid2->commitPendingEdit();
    if (m_groups->isOpen())
        DBGrid1->commitPendingEdit();
}

std::optional<QString> SubscribersPage::reloadTables(const db::BaseLocation &base)
{
    // A model's connection serves one storage: the other one gets models of
    // its own.
    const DirectoryTableModel::Storage storage = DirectoryTableModel::storageOf(base);
    for (auto [model, grid] : {std::pair{&m_users, DBGrid2}, std::pair{&m_groups, DBGrid1}}) {
        if ((*model)->storage() == storage)
            continue;
        DirectoryTableModel *old = *model;
        *model = new DirectoryTableModel(old->kind(), storage, this);
        connect(*model, &DirectoryTableModel::writeRefused, this, &SubscribersPage::showRefusal,
                Qt::QueuedConnection);
        grid->setTableModel(*model);
        old->deleteLater();
    }

    std::optional<QString> error;
    for (auto [model, grid] : {std::pair{m_users, DBGrid2}, std::pair{m_groups, DBGrid1}}) {
        if (!model->open(base)) {
            if (!error)
                error = model->lastError().text();
            continue;
        }
        grid->goToRow(model->rowCount() - 1);
    }
    // The designed widths, or more where the platform's font needs it for
    // a column's title.
    auto width = [](DBGrid *grid, int column, int designed) {
        grid->setColumnWidth(column, qMax(designed, grid->horizontalHeader()->sectionSizeHint(column)));
    };
    if (m_users->isOpen()) {
        DBGrid2->setColumnHidden(DirectoryTableModel::UserRowId, true);
        width(DBGrid2, DirectoryTableModel::UserName, 150);
        width(DBGrid2, DirectoryTableModel::UserNumber, 100);
        width(DBGrid2, DirectoryTableModel::UserGroup, 50);
        width(DBGrid2, DirectoryTableModel::UserFee, 70);
    }
    if (m_groups->isOpen()) {
        width(DBGrid1, DirectoryTableModel::GroupName, 200);
        width(DBGrid1, DirectoryTableModel::GroupInd, 40);
    }
    return error;
}

void SubscribersPage::onGroupGridDrop(const DBGrid::DraggedRow &source, int groupRow)
{
    // A group dropped on a group only makes the target current.
    if (source.kind != DirectoryTableModel::Kind::Users)
        return;
    DBGrid1->commitPendingEdit();
    const std::optional<qint64> ind = m_groups->groupInd(groupRow);
    const int usersRow = DBGrid2->rowOfKey(source.key);
    if (!ind || usersRow < 0)
        return;
    m_users->assignGroup(usersRow, *ind); // a refusal leaves the grid showing the table
}

void SubscribersPage::showRefusal(const QString &message)
{
    showErrorBox(window(), message);
}

} // namespace telvoro::subscribers
