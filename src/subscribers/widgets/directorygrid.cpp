/*
 * Shows one directory table as an editable grid with a record indicator, row dragging and a bar of
 * navigation buttons. Cell text goes from the delegate's editor into the model, which holds a
 * row's changes until they are submitted or reverted. Changes of the current row, the editor or
 * the model's data end in editStateChanged, from which the indicator repaints and the navigator
 * sets its buttons. A dragged row travels as a short text with its window, table and key, and a
 * drop is passed on through rowDropped for others to act on.
 */
#include "subscribers/widgets/directorygrid.h"

#include "subscribers/directory.h"
#include "subscribers/widgets/pictures.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace telvoro::subscribers {

namespace {

// The payload is three words parted by spaces: window tag, table kind and row key, as in "3f2a
// users 42". mimeDataForRow writes it and draggedRow parses it, so the two must change together.
const QString kRowMimeType = QStringLiteral("application/x-telvoro-grid-row");

bool isNumberColumn(const DirectoryTableModel *model, int column)
{
    if (model->kind() == DirectoryTableModel::Kind::Users)
        return column == DirectoryTableModel::UserNumber || column == DirectoryTableModel::UserGroup ||
               column == DirectoryTableModel::UserFee;
    return column == DirectoryTableModel::GroupInd;
}

bool isNameColumn(const DirectoryTableModel *model, int column)
{
    return column == (model->kind() == DirectoryTableModel::Kind::Users ? int(DirectoryTableModel::UserName)
                                                                        : int(DirectoryTableModel::GroupName));
}

// Cells are edited as plain text; the model checks what is typed, so that a
// wrong number is refused with a message rather than hidden by a spin box.
class GridCellDelegate : public QStyledItemDelegate
{
public:
    explicit GridCellDelegate(DirectoryTableModel *model, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        if (isNameColumn(m_model, index.column()))
            editor->setMaxLength(kNameFieldLength);
        if (isNumberColumn(m_model, index.column()))
            editor->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return editor;
    }

    // A null value opens as an empty field. Doubles are written in the user's locale with 15
    // significant digits, enough to keep 0.1 from showing as 0.10000000000000001; initStyleOption
    // uses the same format, so the text does not change when the editor opens.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QVariant value = index.data(Qt::EditRole);
        QString text;
        if (!value.isNull())
            text =
                value.typeId() == QMetaType::Double ? QLocale().toString(value.toDouble(), 'g', 15) : value.toString();
        static_cast<QLineEdit *>(editor)->setText(text);
    }

    // Hands over the raw text; turning it into a number or refusing it is left to the model's
    // setData.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (isNumberColumn(m_model, index.column()))
            option->displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
        const QVariant value = index.data(Qt::EditRole);
        if (value.typeId() == QMetaType::Double)
            option->text = QLocale().toString(value.toDouble(), 'g', 15);
    }

private:
    // Not owned. setTableModel makes a new delegate for each model, so this pointer has to match
    // the model the grid shows.
    DirectoryTableModel *m_model;
};

// The record indicator: an arrow at the current row, a cursor bar while it
// is being edited, a star on a new row.
class IndicatorHeader : public QHeaderView
{
public:
    explicit IndicatorHeader(DirectoryGrid *grid)
        : QHeaderView(Qt::Vertical, grid)
        , m_grid(grid)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
        setHighlightSections(false);
    }

    QSize sizeHint() const override { return {12, QHeaderView::sizeHint().height()}; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        // Without this the section would show the header text, by default the row number.
        option.text.clear();
        painter->save(); // the style leaves its clip behind
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        painter->restore();

        if (logicalIndex != m_grid->currentRow())
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::WindowText));
        const QPointF c = QRectF(rect).center();
        const DirectoryTableModel *model = m_grid->tableModel();
        // Tested before the editing state, so a new row keeps its star even while a cell of it is
        // open.
        if (model->isNewRow(logicalIndex)) {
            // The star is text and needs a pen; the other two marks are filled shapes drawn
            // without one.
            painter->setPen(palette().color(QPalette::WindowText));
            painter->drawText(rect, Qt::AlignCenter, QStringLiteral("*"));
        } else if (m_grid->isEditing() || model->isRowDirty(logicalIndex)) {
            // A vertical stroke with a short bar at each end, together the shape of a text cursor.
            painter->fillRect(QRectF(c.x() - 0.5, c.y() - 4, 1.5, 8), painter->brush());
            painter->fillRect(QRectF(c.x() - 2.5, c.y() - 4.5, 5.5, 1.2), painter->brush());
            painter->fillRect(QRectF(c.x() - 2.5, c.y() + 3.5, 5.5, 1.2), painter->brush());
        } else {
            painter->drawPolygon(
                QPolygonF({QPointF(c.x() - 2, c.y() - 4), QPointF(c.x() + 2.5, c.y()), QPointF(c.x() - 2, c.y() + 4)}));
        }
        painter->restore();
    }

private:
    // The model is asked for through the grid at each paint, so this header stays usable after
    // setTableModel.
    DirectoryGrid *m_grid;
};

// The address of the top-level window in hex. Grids in the same window share it, which lets rows
// be dragged between them while drags from other windows are turned away.
QString windowTag(const QWidget *widget)
{
    return QString::number(quintptr(widget->window()), 16);
}

} // namespace

DirectoryGrid::DirectoryGrid(DirectoryTableModel *model, QWidget *parent)
    : QTableView(parent)
    , m_model(model)
{
    setModel(model);
    setItemDelegate(new GridCellDelegate(model, this));
    setVerticalHeader(new IndicatorHeader(this));
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 5);
    verticalHeader()->setFixedWidth(12);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setEditTriggers(DoubleClicked | EditKeyPressed | AnyKeyPressed | SelectedClicked);
    setWordWrap(false);
    setDragEnabled(true);
    // DragOnly also turns acceptDrops off. The drag and drop handlers below test that flag, so a
    // grid takes rows only after setAcceptDrops(true).
    setDragDropMode(DragOnly);
    setDefaultDropAction(Qt::LinkAction);

    followModel();
    // Made once here and not in followModel: the header outlives a change of model, and a second
    // connection would repaint it twice.
    connect(this, &DirectoryGrid::editStateChanged, verticalHeader()->viewport(), qOverload<>(&QWidget::update));
}

// Must run after setModel: slots run in the order they were connected, so the view's own handling
// of a reset, which drops the current index, comes before the restore below.
void DirectoryGrid::followModel()
{
    DirectoryTableModel *model = m_model;
    // A new row is read back from the table after it is written, which
    // resets the model; the grid stays on the row the user went to.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const QModelIndex current = selectionModel() ? selectionModel()->currentIndex() : QModelIndex();
        // Without a current index the row is -1, and the restore is skipped.
        m_restoreRow = current.row();
        m_restoreColumn = current.column();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // The row is held within the new size: row 5 in a table that came back with 3 rows becomes
        // row 2.
        if (m_restoreRow >= 0 && m_model->rowCount() > 0)
            setCurrentIndex(m_model->index(qMin(m_restoreRow, m_model->rowCount() - 1), qMax(0, m_restoreColumn)));
        m_restoreRow = -1;
        emit editStateChanged();
    });
    connect(model, &QAbstractItemModel::dataChanged, this, &DirectoryGrid::editStateChanged);
    connect(model, &QAbstractItemModel::rowsInserted, this, &DirectoryGrid::editStateChanged);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &DirectoryGrid::editStateChanged);
}

void DirectoryGrid::setTableModel(DirectoryTableModel *model)
{
    if (model == m_model)
        return;
    // Removes what followModel connected for the old model, so that its later changes no longer
    // reach this grid. The model itself is not deleted.
    disconnect(m_model, nullptr, this, nullptr);
    QItemSelectionModel *oldSelection = selectionModel();
    QAbstractItemDelegate *oldDelegate = itemDelegate();
    m_model = model;
    setModel(model);
    // The delegate picks name and number columns by the model's kind, so it is replaced with the
    // model. The old one is deleted only once the view has let go of it.
    setItemDelegate(new GridCellDelegate(model, this));
    delete oldDelegate;
    delete oldSelection; // setModel leaves the old one to the caller
    followModel();
    emit editStateChanged();
}

int DirectoryGrid::currentRow() const
{
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

// A row out of range is ignored, so callers may pass row - 1 or rowCount() - 1 unchecked, even for
// an empty table.
void DirectoryGrid::goToRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(m_model->index(row, column));
    scrollTo(currentIndex());
}

// The editor's text has to reach the model before the editor closes, or it would be lost. The
// submit runs even with no editor open, since cells edited earlier in the row may still be
// unwritten.
bool DirectoryGrid::commitPendingEdit()
{
    if (state() == EditingState) {
        if (QWidget *editor = indexWidget(currentIndex())) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
    }
    const bool ok = m_model->submit();
    emit editStateChanged();
    return ok;
}

// Closing the editor without commitData drops its text; revertAll then drops what earlier editors
// had put into the model.
void DirectoryGrid::cancelPendingEdit()
{
    if (state() == EditingState) {
        if (QWidget *editor = indexWidget(currentIndex()))
            closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    m_model->revertAll();
    emit editStateChanged();
}

void DirectoryGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Leaving a row writes it: the view submits the model whenever the
    // current row changes.
    QTableView::currentChanged(current, previous);
    emit editStateChanged();
}

// The base class has no signal for an opened editor, so the change is announced here, and only
// when one did open.
bool DirectoryGrid::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    const bool started = QTableView::edit(index, trigger, event);
    if (started)
        emit editStateChanged();
    return started;
}

// The signal follows the base call so that listeners asking isEditing() see the state after
// closing.
void DirectoryGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableView::closeEditor(editor, hint);
    emit editStateChanged();
}

// Gives -1 when the key cell is null, which mimeDataForRow takes as a row that cannot be dragged.
qint64 DirectoryGrid::keyOfRow(int row) const
{
    const int column = m_model->kind() == DirectoryTableModel::Kind::Users ? int(DirectoryTableModel::UserRowId)
                                                                           : int(DirectoryTableModel::GroupInd);
    const QVariant key = m_model->index(row, column).data(Qt::EditRole);
    return key.isNull() ? -1 : key.toLongLong();
}

// Row numbers shift as rows come and go while keys stay, so the key is looked up afresh by walking
// the rows.
int DirectoryGrid::rowOfKey(qint64 key) const
{
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (keyOfRow(row) == key)
            return row;
    }
    return -1;
}

// Null for a row out of range or without a key. The caller owns the returned object; startDrag
// passes it to the QDrag.
QMimeData *DirectoryGrid::mimeDataForRow(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    const qint64 key = keyOfRow(row);
    if (key < 0)
        return nullptr;
    const QString kind =
        m_model->kind() == DirectoryTableModel::Kind::Users ? QStringLiteral("users") : QStringLiteral("groups");
    auto *mime = new QMimeData;
    mime->setData(kRowMimeType, QStringLiteral("%1 %2 %3").arg(windowTag(this), kind).arg(key).toUtf8());
    return mime;
}

// Accepts only the exact form mimeDataForRow writes, with this window's tag: three words, a
// numeric key and a known kind. Anything else gives no row.
std::optional<DirectoryGrid::DraggedRow> DirectoryGrid::draggedRow(const QMimeData *mime) const
{
    if (!mime || !mime->hasFormat(kRowMimeType))
        return std::nullopt;
    const QStringList parts = QString::fromUtf8(mime->data(kRowMimeType)).split(u' ');
    if (parts.size() != 3 || parts.at(0) != windowTag(this))
        return std::nullopt;
    bool ok = false;
    const qint64 key = parts.at(2).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    if (parts.at(1) == u"users")
        return DraggedRow{DirectoryTableModel::Kind::Users, key};
    if (parts.at(1) == u"groups")
        return DraggedRow{DirectoryTableModel::Kind::Groups, key};
    return std::nullopt;
}

void DirectoryGrid::startDrag(Qt::DropActions)
{
    // The row under the press is current; a new row is written first so
    // that it has its key.
    if (!commitPendingEdit())
        return;
    // Read after the commit, because writing a new row can reset the model and move the current
    // index.
    const int row = currentRow();
    QMimeData *mime = mimeDataForRow(row);
    if (!mime)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    // Joins the cells of the row across the visible columns, then cuts the result to the viewport,
    // so the drag picture holds only what is on screen.
    QRect rowRect = visualRect(m_model->index(row, 0));
    for (int c = 1; c < m_model->columnCount(); ++c) {
        if (!isColumnHidden(c))
            rowRect = rowRect.united(visualRect(m_model->index(row, c)));
    }
    rowRect = rowRect.intersected(viewport()->rect());
    if (!rowRect.isEmpty()) {
        drag->setPixmap(viewport()->grab(rowRect));
        // Keeps the pointer over the same spot of the picture as it was over the row.
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rowRect.topLeft());
    }
    // Only a link is offered, so a drop never counts as a move and the source row stays in place.
    drag->exec(Qt::LinkAction, Qt::LinkAction);
}

// The base handler is not called: whether a drag is welcome depends on its payload and window, not
// on the model's own drop support.
void DirectoryGrid::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptDrops() && draggedRow(event->mimeData())) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DirectoryGrid::dragMoveEvent(QDragMoveEvent *event)
{
    // The same test as on entry. The blank area is accepted here too; dropEvent decides whether a
    // cell was hit.
    if (acceptDrops() && draggedRow(event->mimeData())) {
        event->setDropAction(Qt::LinkAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DirectoryGrid::dropEvent(QDropEvent *event)
{
    const std::optional<DraggedRow> source = draggedRow(event->mimeData());
    if (!acceptDrops() || !source) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::LinkAction);
    event->accept();
    // Only a data cell is a target: the title row and the indicator column
    // are outside the cells, and so is the blank below the last row.
    const QModelIndex target = indexAt(event->position().toPoint());
    if (!target.isValid())
        return;
    // When the target is another row, this leaves the current one and so submits its changes
    // before the listeners of rowDropped run.
    goToRow(target.row());
    emit rowDropped(*source, target.row());
}

// ---- Navigator

GridNavigator::GridNavigator(DirectoryGrid *grid, QWidget *parent)
    : QWidget(parent)
    , m_grid(grid)
{
    using pictures::Picture;
    struct ButtonLook
    {
        Picture picture;
        const char *hint;
    };
    // Must follow the order of the Button enum: the index i picks the look, the slot in m_buttons
    // and the action passed to click.
    static const ButtonLook looks[ButtonCount] = {
        {Picture::First, "Первая запись"},       {Picture::Prior, "Предыдущая запись"},
        {Picture::Next, "Следующая запись"},     {Picture::Last, "Последняя запись"},
        {Picture::Insert, "Вставить запись"},    {Picture::Delete, "Удалить запись"},
        {Picture::Edit, "Редактировать запись"}, {Picture::Post, "Сохранить изменения"},
        {Picture::Cancel, "Отменить изменения"}, {Picture::Refresh, "Обновить данные"},
    };
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < ButtonCount; ++i) {
        auto *b = new QToolButton(this);
        b->setAutoRaise(true);
        b->setIcon(pictures::icon(looks[i].picture));
        b->setToolTip(QString::fromUtf8(looks[i].hint));
        // A button that took the focus would make an open cell editor commit its text and close,
        // so Cancel would come too late to drop it.
        b->setFocusPolicy(Qt::NoFocus);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(b);
        m_buttons[i] = b;
        connect(b, &QToolButton::clicked, this, [this, i] { click(Button(i)); });
    }
    connect(grid, &DirectoryGrid::editStateChanged, this, &GridNavigator::updateButtons);
    // The first state is set by hand, as no signal has been sent yet.
    updateButtons();
}

void GridNavigator::click(Button which)
{
    DirectoryTableModel *model = m_grid->tableModel();
    // Taken before the action, because several branches below change the current row and still
    // need the old one.
    const int row = m_grid->currentRow();
    switch (which) {
    case First:
        m_grid->goToRow(0);
        break;
    case Prior:
        m_grid->goToRow(row - 1);
        break;
    case Next:
        m_grid->goToRow(row + 1);
        break;
    case Last:
        m_grid->goToRow(model->rowCount() - 1);
        break;
    case Insert: {
        // Settles the pending row first, so that the new one is appended after any reset this
        // write causes.
        m_grid->commitPendingEdit();
        // A negative result means that no row was added, and the current row then stays as it is.
        const int added = model->appendRow();
        if (added >= 0) {
            // Going to the new row leaves the old one, which submits: the
            // new row must outlive that although nothing is typed in it yet.
            model->setKeepNewRows(true);
            m_grid->setCurrentIndex(model->index(added, 0));
            // Switched off at once, so the exception covers only this one change of row.
            model->setKeepNewRows(false);
            m_grid->scrollTo(m_grid->currentIndex());
            m_grid->setFocus();
            m_grid->edit(m_grid->currentIndex());
        }
        break;
    }
    case Delete:
        if (row >= 0 &&
            QMessageBox::question(window(), QApplication::applicationName(), QStringLiteral("Удалить запись?"),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes) {
            // Asked before the cancel, which already removes an unwritten row; deleting by the
            // same number afterwards could hit another row.
            const bool unwritten = model->isNewRow(row);
            m_grid->cancelPendingEdit(); // a new row goes with its edits
            if (!unwritten)
                model->deleteRow(row);
            // Stays at the same place or moves to the new last row: after deleting row 4 of five,
            // counted from 0, row 3 becomes current. When the table is now empty this passes -1,
            // which goToRow ignores.
            m_grid->goToRow(qMin(row, model->rowCount() - 1));
        }
        break;
    case Edit:
        if (m_grid->currentIndex().isValid()) {
            m_grid->setFocus();
            m_grid->edit(m_grid->currentIndex());
        }
        break;
    case Post:
        m_grid->commitPendingEdit();
        break;
    case Cancel:
        m_grid->cancelPendingEdit();
        break;
    case Refresh:
        // Reloads only when the pending changes were written or there were none.
        if (m_grid->commitPendingEdit()) {
            model->reload();
            m_grid->goToRow(qMin(row, model->rowCount() - 1));
        }
        break;
    case ButtonCount:
        break;
    }
    updateButtons();
}

void GridNavigator::updateButtons()
{
    const DirectoryTableModel *model = m_grid->tableModel();
    const bool open = model->isOpen();
    const int rows = model->rowCount();
    const int row = m_grid->currentRow();
    // Also true when no editor is open but edited cells are still unwritten, so Post and Cancel
    // stay available after a cell is closed.
    const bool editing = m_grid->isEditing() || model->isDirty();
    m_buttons[First]->setEnabled(open && row > 0);
    m_buttons[Prior]->setEnabled(open && row > 0);
    // With five rows, row 4 is the last and 4 < 4 fails, so Next and Last go off. An empty table
    // has the row -1 and fails the first test.
    m_buttons[Next]->setEnabled(open && row >= 0 && row < rows - 1);
    m_buttons[Last]->setEnabled(open && row >= 0 && row < rows - 1);
    m_buttons[Insert]->setEnabled(open);
    m_buttons[Delete]->setEnabled(open && row >= 0);
    // Edit and Refresh are open only while nothing is pending, Post and Cancel only while
    // something is.
    m_buttons[Edit]->setEnabled(open && row >= 0 && !editing);
    m_buttons[Post]->setEnabled(open && editing);
    m_buttons[Cancel]->setEnabled(open && editing);
    m_buttons[Refresh]->setEnabled(open && !editing);
}

} // namespace telvoro::subscribers
