/*
 * Lays out the subscriber and group grids with their navigators and hint, and connects them to two
 * table models. The constructor opens no table: reloadTables() does, replacing a model first when
 * the base needs another storage. A row dropped on the group grid comes to onGroupGridDrop(),
 * which writes the group's number through the users model. Refused writes come back from the
 * models as signals and end in showRefusal().
 */
#include "subscribers/widgets/subscriberspage.h"

#include "base/widgets/errorbox.h"

#include <QHeaderView>
#include <QPlainTextEdit>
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
    // The page fills the sheet through this layout, while its own children below stand at fixed
    // places.
    sheetLayout->addWidget(this);

    m_usersGrid = new DirectoryGrid(m_users, this);
    m_usersGrid->setObjectName(QStringLiteral("DBGrid2"));
    m_usersGrid->setGeometry(0, 0, 417, 445);
    m_usersGrid->setDragDropMode(QAbstractItemView::DragOnly); // never a drop target

    m_usersNavigator = new GridNavigator(m_usersGrid, this);
    m_usersNavigator->setObjectName(QStringLiteral("DBNavigator2"));
    m_usersNavigator->setGeometry(2, 450, 240, 25);

    m_groupsGrid = new DirectoryGrid(m_groups, this);
    m_groupsGrid->setObjectName(QStringLiteral("DBGrid1"));
    m_groupsGrid->setGeometry(432, 0, 305, 185);
    // Group rows can be dragged as well as dropped on, which is why onGroupGridDrop() checks the
    // kind of the source.
    m_groupsGrid->setDragDropMode(QAbstractItemView::DragDrop);

    m_groupsNavigator = new GridNavigator(m_groupsGrid, this);
    m_groupsNavigator->setObjectName(QStringLiteral("DBNavigator1"));
    m_groupsNavigator->setGeometry(432, 192, 240, 25);

    m_hint = new QPlainTextEdit(this);
    m_hint->setObjectName(QStringLiteral("Memo1"));
    m_hint->setGeometry(432, 224, 305, 41);
    m_hint->setFrameShape(QFrame::NoFrame);
    m_hint->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_hint->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_hint->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_hint->setReadOnly(true);
    m_hint->document()->setDocumentMargin(0);
    QPalette memo = m_hint->palette();
    // The button colour as background makes the read-only text look like part of the page.
    memo.setColor(QPalette::Base, memo.color(QPalette::Button));
    m_hint->setPalette(memo);
    m_hint->setPlainText(QStringLiteral("С помощью мышки перетаскивайте абонента на нужную \n"
                                        "группу. Выделение поля абонента/группы правой кнопкой \n"
                                        "мышки."));

    // Called after the text and geometry are set, since it measures both.
    fitHintText();

    connect(m_groupsGrid, &DirectoryGrid::rowDropped, this, &SubscribersPage::onGroupGridDrop);
    // Shown once the editing that caused it is over.
    connect(m_users, &DirectoryTableModel::writeRefused, this, &SubscribersPage::showRefusal, Qt::QueuedConnection);
    connect(m_groups, &DirectoryTableModel::writeRefused, this, &SubscribersPage::showRefusal, Qt::QueuedConnection);
}

// The hint's three lines are laid out for a narrow font; where the
// platform's font is wider they get a smaller size rather than being cut.
void SubscribersPage::fitHintText()
{
    // Starts from the page's font and not from the hint's already reduced one, so the text can
    // grow again after a font change.
    QFont font = this->font();
    const QStringList lines = m_hint->toPlainText().split(u'\n');
    const int width = m_hint->width() - 2 * m_hint->contentsMargins().left() - 4;
    auto fits = [&](const QFont &f) {
        const QFontMetrics metrics(f);
        // Three lines have to fit a height of 41: a spacing of 13 needs 39 and fits, 14 needs 42
        // and does not.
        if (metrics.lineSpacing() * lines.size() > m_hint->height())
            return false;
        for (const QString &line : lines) {
            // Trimmed, because the blanks before the line breaks need no room.
            if (metrics.horizontalAdvance(line.trimmed()) > width)
                return false;
        }
        return true;
    };
    // Goes down by half points and gives up at 6 or just below, even if the text is still too
    // wide. A font sized in pixels reports -1 and is left alone.
    while (!fits(font) && font.pointSizeF() > 6)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    m_hint->setFont(font);
}

void SubscribersPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A font change can arrive before the constructor has made the hint.
    if (event->type() == QEvent::FontChange && m_hint)
        fitHintText();
}

void SubscribersPage::commitPendingEdits()
{
    // A grid whose table is not open is passed over.
    if (m_users->isOpen())
        m_usersGrid->commitPendingEdit();
    if (m_groups->isOpen())
        m_groupsGrid->commitPendingEdit();
}

std::optional<QString> SubscribersPage::reloadTables(const db::BaseLocation &base)
{
    // A model's connection serves one storage: the other one gets models of
    // its own.
    const DirectoryTableModel::Storage storage = DirectoryTableModel::storageOf(base);
    // The pairs hold the addresses of the members, so that assigning through model replaces
    // m_users or m_groups itself.
    for (auto [model, grid] : {std::pair{&m_users, m_usersGrid}, std::pair{&m_groups, m_groupsGrid}}) {
        if ((*model)->storage() == storage)
            continue;
        DirectoryTableModel *old = *model;
        *model = new DirectoryTableModel(old->kind(), storage, this);
        // The constructor's connection belongs to the old model, so the new one needs its own or
        // its refusals would go unseen.
        connect(*model, &DirectoryTableModel::writeRefused, this, &SubscribersPage::showRefusal, Qt::QueuedConnection);
        grid->setTableModel(*model);
        // Deleted from the event loop, after the grid has been given the new model.
        old->deleteLater();
    }

    std::optional<QString> error;
    // Paired anew, because the loop above may have replaced the members. A table that fails does
    // not keep the other from opening, and the first message is kept.
    for (auto [model, grid] : {std::pair{m_users, m_usersGrid}, std::pair{m_groups, m_groupsGrid}}) {
        if (!model->open(base)) {
            if (!error)
                error = model->lastError();
            continue;
        }
        // An empty table gives row -1 here.
        grid->goToRow(model->rowCount() - 1);
    }
    // The designed widths, or more where the platform's font needs it for
    // a column's title.
    auto width = [](DirectoryGrid *grid, int column, int designed) {
        // With 50 designed and a title that needs 64 the column gets 64.
        grid->setColumnWidth(column, qMax(designed, grid->horizontalHeader()->sectionSizeHint(column)));
    };
    if (m_users->isOpen()) {
        m_usersGrid->setColumnHidden(DirectoryTableModel::UserRowId, true);
        width(m_usersGrid, DirectoryTableModel::UserName, 150);
        width(m_usersGrid, DirectoryTableModel::UserNumber, 100);
        width(m_usersGrid, DirectoryTableModel::UserGroup, 50);
        width(m_usersGrid, DirectoryTableModel::UserFee, 70);
    }
    if (m_groups->isOpen()) {
        width(m_groupsGrid, DirectoryTableModel::GroupName, 200);
        width(m_groupsGrid, DirectoryTableModel::GroupInd, 40);
    }
    return error;
}

void SubscribersPage::onGroupGridDrop(const DirectoryGrid::DraggedRow &source, int groupRow)
{
    // A group dropped on a group only makes the target current.
    if (source.kind != DirectoryTableModel::Kind::Users)
        return;
    // A group number still being typed is written first, so that the one read next is current.
    m_groupsGrid->commitPendingEdit();
    const std::optional<qint64> ind = m_groups->groupInd(groupRow);
    // The dragged row is known by its key and looked up now, as its position may have changed; a
    // negative row means it is gone.
    const int usersRow = m_usersGrid->rowOfKey(source.key);
    if (!ind || usersRow < 0)
        return;
    m_users->assignGroup(usersRow, *ind); // a refusal leaves the grid showing the table
}

void SubscribersPage::showRefusal(const QString &message)
{
    showErrorBox(window(), message);
}

} // namespace telvoro::subscribers
