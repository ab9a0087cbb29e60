/*
 * Lets the user set up a call report, run it and look at the result as a list or a tree, with a
 * command bar and totals below. The builders create the widgets once; after that layoutPage places
 * the page's parts and layoutCriteria the inside of the criteria column, both by computed
 * coordinates. A run goes through report(): it copies the widgets' values into a request, takes
 * the model behind the shown view as the sink and calls runReport with m_control. Events are still
 * handled while it runs, so m_running keeps a second run and a change of view out until it ends.
 * The number filter commands just fill in the filter field; the next run reads it.
 */
#include "reports/widgets/reportpage.h"

#include "base/settings.h"
#include "base/datetime.h"
#include "base/error.h"
#include "base/widgets/dateedit.h"
#include "base/widgets/errorbox.h"
#include "base/widgets/theme.h"
#include "reports/reportcriteria.h"
#include "reports/reportlistmodel.h"
#include "reports/reporttreemodel.h"
#include "reports/treefile.h"
#include "subscribers/widgets/pictures.h"
#include "subscribers/widgets/subscriberselector.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QMenu>
#include <QPainter>
#include <QTableView>
#include <QDateTimeEdit>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <limits>

namespace telvoro::reports {

namespace {

// The criteria column: its width, and the height its controls need at the
// subscriber views' designed height.
constexpr int kCriteriaWidth = 245;
// Designed place of the subscriber views: from 56 down to 56 + 149 = 205, above the first check
// box at 228. layoutCriteria adds spare height to the second figure and moves what stands below by
// the same amount.
constexpr int kViewsTop = 56;
constexpr int kViewsHeight = 149;
// The values the price filter starts with and goes back to on reset. They are not limits of the
// boxes, which accept numbers beyond them.
constexpr int kMinPrice = -9999;
constexpr int kMaxPrice = 9999;

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// The format shows the time alone, but the widget holds a date as well; criteria() reads just
// time(), so that date has no effect.
QDateTimeEdit *timePicker(QWidget *parent, const char *name, QTime initial)
{
    auto *picker = new QDateTimeEdit(parent);
    picker->setObjectName(QString::fromLatin1(name));
    picker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    picker->setTime(initial);
    return picker;
}

QToolButton *glyphButton(QWidget *parent, const char *name, const QIcon &icon, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setIcon(icon);
    button->setIconSize({13, 13});
    button->setToolTip(hint);
    button->setFixedSize(22, 22);
    return button;
}

QSpinBox *priceBox(QWidget *parent, const char *name, int initial, const QString &hint)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    // The bounds are the user's; the box itself limits nothing.
    box->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    // Set after the range, because a new QSpinBox runs from 0 to 99 and would turn -9999 into 0
    // and 9999 into 99.
    box->setValue(initial);
    box->setToolTip(hint);
    box->setFixedWidth(64);
    return box;
}

// The tree's node pictures, drawn so that they look alike everywhere.
QIcon nodeIcon(ReportTreeModel::NodeKind kind)
{
    using Kind = ReportTreeModel::NodeKind;
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined content, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case Kind::GroupHeader: // a person
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 90, 160));
        p.drawEllipse(QRectF(5, 1.5, 6, 6));
        p.drawRoundedRect(QRectF(2.5, 8.5, 11, 6.5), 3, 3);
        break;
    case Kind::DetailFolder:
        p.setPen(QColor(150, 110, 20));
        p.setBrush(QColor(240, 200, 90));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 5, 2));
        break;
    case Kind::DetailLine: // a handset
        p.setPen(QPen(QColor(60, 60, 60), 2.2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock:
        // from 200° over 140° to 340°, which is the lower part of the circle.
        p.drawArc(QRectF(3, 3, 10, 10), 200 * 16, 140 * 16);
        p.drawLine(QPointF(3.5, 9), QPointF(5.5, 11));
        p.drawLine(QPointF(12.5, 9), QPointF(10.5, 11));
        break;
    case Kind::TimeSummary: // a clock
        p.setPen(QPen(QColor(30, 110, 30), 1.4));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 8), QPointF(8, 4));
        p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
        break;
    case Kind::MoneySummary: // a coin
        p.setPen(QPen(QColor(150, 110, 0), 1.2));
        p.setBrush(QColor(250, 210, 60));
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawEllipse(QRectF(4.5, 4.5, 7, 7));
        break;
    case Kind::CountSummary: // "#"
        p.setPen(QPen(QColor(120, 40, 40), 1.6));
        p.drawLine(QPointF(6, 2.5), QPointF(5, 13.5));
        p.drawLine(QPointF(11, 2.5), QPointF(10, 13.5));
        p.drawLine(QPointF(2.5, 6), QPointF(13.5, 6));
        p.drawLine(QPointF(2, 10.5), QPointF(13, 10.5));
        break;
    }
    // The painter has to let go of the pixmap before the icon takes its copies.
    p.end();
    QIcon icon;
    // The same picture when the node is selected.
    icon.addPixmap(pixmap, QIcon::Normal);
    // Without a picture of its own for this mode, Qt would derive a tinted one from the normal
    // picture.
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

// The tree model as the view shows it: each node with its kind's picture.
class TreePictures : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        // A node too long for the view shows whole as its hint.
        if (role == Qt::ToolTipRole)
            return QIdentityProxyModel::data(index, Qt::DisplayRole);
        if (role != Qt::DecorationRole)
            return QIdentityProxyModel::data(index, role);
        // Built at the first request for a picture, when the application object that pixmaps need
        // exists, and kept for later calls. A kind's number is its position in the list, so the
        // loop relies on the kinds counting up from 0 with CountSummary as the last. A kind added
        // after it would be shown without a picture until the loop's end is moved.
        static const QList<QIcon> icons = [] {
            QList<QIcon> all;
            for (int k = 0; k <= int(ReportTreeModel::NodeKind::CountSummary); ++k)
                all.append(nodeIcon(ReportTreeModel::NodeKind(k)));
            return all;
        }();
        const int kind = QIdentityProxyModel::data(index, ReportTreeModel::KindRole).toInt();
        // value() gives an empty icon for a number outside the list, where operator[] would be out
        // of range.
        return icons.value(kind);
    }
};

// The list model as the view shows it: the subscriber column's caption
// with the subscriber picture, each subscriber's label whole as its hint.
class ListPictures : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::ToolTipRole && index.column() == ListColumn::Subscriber)
            return QIdentityProxyModel::data(index, Qt::DisplayRole);
        return QIdentityProxyModel::data(index, role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role == Qt::DecorationRole && orientation == Qt::Horizontal && section == ListColumn::Subscriber) {
            static const QIcon subscriber = nodeIcon(ReportTreeModel::NodeKind::GroupHeader);
            return subscriber;
        }
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

// The views' small sans-serif and the tree's monospaced type, 8 points.
QFont viewFont(bool monospaced)
{
    // The tree needs letters of equal width, since a DetailLine is padded with characters and its
    // columns line up in no other type.
    return monospaced ? theme::monospacedFont(8) : theme::designFont();
}

} // namespace

ReportPage::ReportPage(app::AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("ReportPage"));
    // The three builders come before the two calls below: setReportOptions writes into the
    // criteria widgets, and resetLayout places widgets from all three.
    buildCriteria();
    buildViews();
    buildCommandBar();
    setReportOptions(ReportOptions{});
    resetLayout();
}

ReportPage::~ReportPage() = default;

// Gives the criteria their designed coordinates and notes in m_belowViews the designed top of each
// widget that stands below the subscriber views. layoutCriteria later shifts those widgets from
// the noted tops.
void ReportPage::buildCriteria()
{
    m_criteriaScroll = new QScrollArea(this);
    m_criteriaScroll->setObjectName(QStringLiteral("CriteriaScroll"));
    m_criteriaScroll->setFrameShape(QFrame::NoFrame);
    // With no frame and no horizontal bar the viewport is as high as the column itself. layoutPage
    // compares the page height with m_criteriaHeight and layoutCriteria the viewport height, and
    // they agree because of this.
    m_criteriaScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_criteriaScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The scroll area must not resize the content, since layoutCriteria sets its size.
    m_criteriaScroll->setWidgetResizable(false);
    // A change of the viewport's size reaches layoutCriteria through eventFilter.
    m_criteriaScroll->viewport()->installEventFilter(this);
    // Created without a parent; setWidget at the end of this method hands it to the scroll area,
    // which then owns it.
    m_criteria = new QWidget;
    m_criteria->setObjectName(QStringLiteral("Criteria"));
    QWidget *c = m_criteria;

    m_criteriaBevel = new QFrame(c);
    m_criteriaBevel->setObjectName(QStringLiteral("CriteriaBevel"));
    m_criteriaBevel->setFrameStyle(QFrame::Box | QFrame::Sunken);

    auto *startLabel = new QLabel(QStringLiteral("Начало"), c);
    startLabel->setGeometry(8, 8, 50, 18);
    m_fromDate = new DateEdit(c);
    m_fromDate->setObjectName(QStringLiteral("DateBn"));
    m_fromDate->setGeometry(8, 26, 105, 22);
    auto *endLabel = new QLabel(QStringLiteral("Конец"), c);
    endLabel->setGeometry(120, 8, 50, 18);
    m_toDate = new DateEdit(c);
    m_toDate->setObjectName(QStringLiteral("DateEd"));
    m_toDate->setGeometry(120, 26, 105, 22);

    m_subscriberViews = new subscribers::SubscriberSelector(c);
    for (QToolButton *b : {m_subscriberViews->m_tickAllButton, m_subscriberViews->m_untickAllButton,
                           m_subscriberViews->m_expandAllButton, m_subscriberViews->m_collapseAllButton,
                           m_subscriberViews->m_switchViewButton})
        m_belowViews.append({b, b->y()});

    // The running top of the next row. The three price and fee boxes stand at 228, 244 and 260,
    // the time row at 279, the detail box at 304 and the call types frame at 322.
    int y = 228;
    // Places a widget at the running top, notes that top for layoutCriteria and moves on by step.
    // A widget below the views that is placed without it must be added to m_belowViews by hand, or
    // it stays put when the views grow and is covered by them.
    const auto place = [&](QWidget *w, int x, int width, int height, int step) {
        w->setGeometry(x, y, width, height);
        m_belowViews.append({w, y});
        y += step;
    };
    m_countFee = checkBox(c, "Abon", QStringLiteral("Учитывать абонплату"));
    place(m_countFee, 8, 232, 17, 16);
    m_countBalancePrice = checkBox(c, "BalansSum", QStringLiteral("Считать по балансовой стоимости"));
    place(m_countBalancePrice, 8, 232, 17, 16);
    m_countReferencePrice = checkBox(c, "SpravSum", QStringLiteral("Считать по справочной стоимости"));
    place(m_countReferencePrice, 8, 232, 17, 19);

    auto *timeLabel = new QLabel(QStringLiteral("Время:"), c);
    timeLabel->setGeometry(8, y + 2, 50, 18);
    m_belowViews.append({timeLabel, y + 2});
    m_fromTime = timePicker(c, "TimeBn", QTime(0, 0, 1));
    m_fromTime->setGeometry(62, y, 78, 22);
    // Noted by hand because place() would move on to the next row; the second picker shares this
    // row and makes the step of 25 for both.
    m_belowViews.append({m_fromTime, y});
    m_toTime = timePicker(c, "TimeEd", QTime(23, 59, 59));
    place(m_toTime, 147, 78, 22, 25);

    m_detail = checkBox(c, "CheckBox8", QStringLiteral("Детализация звонков"));
    place(m_detail, 8, 232, 17, 18);

    m_typesFrame = new QGroupBox(QStringLiteral(" Типы звонков "), c);
    m_typesFrame->setObjectName(QStringLiteral("TypesFrame"));
    m_typesFrame->setFlat(true);
    auto *types = new QVBoxLayout(m_typesFrame);
    types->setContentsMargins(6, 0, 4, 0);
    types->setSpacing(0);
    for (const CallTypeBox &t : callTypeBoxes()) {
        QCheckBox *box = checkBox(m_typesFrame, t.objectName, t.caption);
        box->setFixedHeight(16);
        // clicked comes from the user alone, not from setChecked, so ticking a box in code leaves
        // "Все звонки" as it is. Unticking a type by hand clears it just as ticking does.
        connect(box, &QCheckBox::clicked, this, &ReportPage::untickAllCalls);
        types->addWidget(box);
        // Kept in the order of callTypeBoxes(), since criteria() finds a box's code by its
        // position.
        m_typeBoxes.append(box);
    }
    // Measured after the boxes are added, because the hint depends on their number and on the
    // title's font.
    const int framesHeight = m_typesFrame->sizeHint().height();
    // "Все звонки" stands on the frame's title line, at its right end.
    m_allTypes = checkBox(c, "CheckBox9", QStringLiteral("Все звонки"));
    m_allTypes->setChecked(true);
    const int allTypesWidth = m_allTypes->sizeHint().width();
    // The box ends at 245 - 12 = 233, four pixels inside the frame, whose right edge is at 4 + 233
    // = 237. With a width of 90 it would start at 143.
    m_allTypes->setGeometry(kCriteriaWidth - 12 - allTypesWidth, y - 1, allTypesWidth, 17);
    m_belowViews.append({m_allTypes, y - 1});
    place(m_typesFrame, 4, kCriteriaWidth - 12, framesHeight, framesHeight + 2);
    // The box and the frame overlap as siblings, so the box must be on top to be seen and clicked
    // on the title line.
    m_allTypes->raise();

    // The height without any spare room: the types frame starts at 322 and takes its height plus
    // 2, so this is 328 plus the frame's height.
    m_criteriaHeight = y + 4;
    m_criteria->resize(kCriteriaWidth - 2, m_criteriaHeight);
    m_criteriaScroll->setWidget(m_criteria);
}

// Each view shows its model through an identity proxy that adds pictures and hints. The proxy
// keeps row and column numbers, so a row number taken from a view is valid in the source model
// too.
void ReportPage::buildViews()
{
    m_listModel = new ReportListModel(this);
    m_treeModel = new ReportTreeModel(this);

    m_repList = new QTableView(this);
    m_repList->setObjectName(QStringLiteral("RepList"));
    auto *listPictures = new ListPictures(this);
    listPictures->setSourceModel(m_listModel);
    m_repList->setModel(listPictures);
    m_repList->setFont(viewFont(false));
    m_repList->setShowGrid(true);
    m_repList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_repList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_repList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_repList->setWordWrap(false);
    // A text too long for its column keeps both ends: a subscriber's name
    // and number.
    m_repList->setTextElideMode(Qt::ElideMiddle);
    m_repList->setCornerButtonEnabled(false);
    m_repList->verticalHeader()->hide();
    m_repList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_repList->verticalHeader()->setDefaultSectionSize(QFontMetrics(viewFont(false)).height() + 4);
    QHeaderView *header = m_repList->horizontalHeader();
    header->setHighlightSections(false);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    // Lets a column be as narrow as 0, the width that columns 1 to 5 get in summary mode.
    header->setMinimumSectionSize(0);
    // A click on a header sorts by that column; a second click on the same
    // header reverses the order (the header flips its arrow itself).
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
    // Sorts the source model in place; the proxy passes the new order on, and row numbers in the
    // view and the model still agree. A column of -1 means that no column is marked, and then
    // there is nothing to sort by.
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        if (column < 0)
            return;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_listModel->sort(column, order);
        QApplication::restoreOverrideCursor();
    });
    header->setFont(viewFont(false));
    // The designed widths; a shown column is widened where its caption needs
    // more in the platform's fonts.
    const auto applyColumns = [this, header] {
        // A width of 0 is kept, so a hidden column stays hidden whatever its caption needs.
        // Otherwise the larger figure wins: a width of 60 with a caption needing 75 becomes 75.
        const QList<int> widths = m_listModel->columnWidths();
        for (int c = 0; c < widths.size(); ++c)
            m_repList->setColumnWidth(c, widths[c] > 0 ? qMax(widths[c], header->sectionSizeHint(c)) : 0);
    };
    connect(m_listModel, &ReportListModel::columnsPrepared, this, applyColumns);
    // Sets the widths for the time before any run. It comes after the header's font is set,
    // because the captions are measured in that font.
    applyColumns();

    m_repTree = new QTreeView(this);
    m_repTree->setObjectName(QStringLiteral("RepTree"));
    auto *pictures = new TreePictures(this);
    pictures->setSourceModel(m_treeModel);
    m_repTree->setModel(pictures);
    m_repTree->setFont(viewFont(true));
    m_repTree->setHeaderHidden(true);
    // Lets the view measure one row and use its height for the rest, which matters with many
    // calls. It holds as long as the nodes are single lines in one font.
    m_repTree->setUniformRowHeights(true);
    m_repTree->setIndentation(19);
    m_repTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_repTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_repTree->setIconSize({16, 16});
    m_repTree->setTextElideMode(Qt::ElideMiddle);
    m_repTree->header()->setStretchLastSection(false);
    // The column grows with its longest line instead of the view's width, so the rest of a wide
    // line is reached by scrolling.
    m_repTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);

    // The pop-up menus; a right click on the tree selects the node under it.
    m_treeMenu = new QMenu(this);
    m_treeMenu->setObjectName(QStringLiteral("RepTreeMenu"));
    m_treeMenu->addAction(QStringLiteral("Сохранить в файл..."), this, &ReportPage::saveTreeToFile);
    m_treeMenu->addAction(QStringLiteral("Фильтровать по номеру"), this, &ReportPage::filterByNumberFromTree);
    m_repTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // The node under the pointer is made current first, because filterByNumberFromTree reads the
    // current index. A click on empty space leaves the earlier node current, and the menu then
    // acts on that one.
    connect(m_repTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        const QModelIndex under = m_repTree->indexAt(pos);
        if (under.isValid())
            m_repTree->setCurrentIndex(under);
        m_treeMenu->popup(m_repTree->viewport()->mapToGlobal(pos));
    });
    m_listMenu = new QMenu(this);
    m_listMenu->setObjectName(QStringLiteral("RepListMenu"));
    m_listMenu->addAction(QStringLiteral("Фильтровать по номеру"), this, &ReportPage::filterByNumberFromList);
    m_repList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_repList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_listMenu->popup(m_repList->viewport()->mapToGlobal(pos)); });

    m_barBevel = new QFrame(this);
    m_barBevel->setObjectName(QStringLiteral("PageScrollerBevel"));
    m_barBevel->setFrameStyle(QFrame::HLine | QFrame::Sunken);
}

void ReportPage::buildCommandBar()
{
    // The bar's controls stand left to right in three runs that wrap onto a
    // second line when the page is too narrow for them.
    m_pageScroller = new QWidget(this);
    m_pageScroller->setObjectName(QStringLiteral("PageScroller1"));
    // Makes one run of controls that wraps as a whole. The order of the calls is the order on the
    // bar, since flowRuns goes through m_barRuns from its start.
    const auto run = [this] {
        auto *group = new QWidget(m_pageScroller);
        auto *row = new QHBoxLayout(group);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(3);
        m_barRuns.append(group);
        return std::pair{group, row};
    };
    QStyle *s = style();

    auto [commands, commandRow] = run();
    m_report = new QPushButton(QStringLiteral("Создать отчет"), commands);
    m_report->setObjectName(QStringLiteral("ReportButton"));
    m_stop = glyphButton(commands, "SpeedButton12", s->standardIcon(QStyle::SP_MediaStop),
                         QStringLiteral("Остановить генерацию отчета"));
    // Off until setRunning(true), as there is nothing to stop before a run.
    m_stop->setEnabled(false);
    m_expandAll =
        glyphButton(commands, "SpeedButton1", subscribers::pictures::icon(subscribers::pictures::Picture::ExpandAll),
                    QStringLiteral("Развернуть"));
    m_collapseAll =
        glyphButton(commands, "SpeedButton2", subscribers::pictures::icon(subscribers::pictures::Picture::CollapseAll),
                    QStringLiteral("Свернуть"));
    // The element type is written out because the list mixes QPushButton and QToolButton pointers,
    // from which no common type is deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{m_report, m_stop, m_expandAll, m_collapseAll})
        commandRow->addWidget(w);

    auto [number, numberRow] = run();
    numberRow->addWidget(new QLabel(QStringLiteral("Фильтр по номеру:"), number));
    m_numberFilter = new QLineEdit(number);
    m_numberFilter->setObjectName(QStringLiteral("Edit1"));
    m_numberFilter->setFont(theme::monospacedFont(9));
    m_numberFilter->setFixedWidth(110);
    numberRow->addWidget(m_numberFilter);
    m_clearNumber =
        glyphButton(number, "ClearNumberFilter", subscribers::pictures::icon(subscribers::pictures::Picture::Cancel),
                    QStringLiteral("Очистить фильтр по номеру"));
    numberRow->addWidget(m_clearNumber);

    auto [price, priceRow] = run();
    priceRow->addWidget(new QLabel(QStringLiteral("Фильтр по деньгам:"), price));
    m_minPrice = priceBox(price, "MinPrice", kMinPrice, QStringLiteral("Минимальная стоимость звонка (грн.)"));
    m_maxPrice = priceBox(price, "MaxPrice", kMaxPrice, QStringLiteral("Максимальная стоимость звонка (грн.)"));
    m_resetPrice =
        glyphButton(price, "ResetPriceFilter", subscribers::pictures::icon(subscribers::pictures::Picture::Refresh),
                    QStringLiteral("Сбросить фильтр по деньгам"));
    for (QWidget *w : std::initializer_list<QWidget *>{m_minPrice, m_maxPrice, m_resetPrice})
        priceRow->addWidget(w);

    connect(m_report, &QPushButton::clicked, this, &ReportPage::report);
    connect(m_stop, &QToolButton::clicked, this, &ReportPage::requestStop);
    connect(m_expandAll, &QToolButton::clicked, this, &ReportPage::expandAll);
    connect(m_collapseAll, &QToolButton::clicked, this, &ReportPage::collapseAll);
    // Empties the field without making a new report; what is on the screen still shows the earlier
    // filter's result.
    connect(m_clearNumber, &QToolButton::clicked, m_numberFilter, &QLineEdit::clear);
    // Enter in the number filter makes the report with it.
    connect(m_numberFilter, &QLineEdit::returnPressed, this, &ReportPage::report);
    connect(m_resetPrice, &QToolButton::clicked, this, [this] {
        m_minPrice->setValue(kMinPrice);
        m_maxPrice->setValue(kMaxPrice);
    });

    // The three totals, each a caption and its value, wrapped like the bar.
    m_totals = new QWidget(this);
    m_totals->setObjectName(QStringLiteral("Totals"));
    // Returns the value label alone, which showTotals fills; the group around it goes into
    // m_totalRuns for wrapping and for the event filter.
    const auto total = [this](const QString &caption, const char *name) {
        auto *group = new QWidget(m_totals);
        auto *line = new QHBoxLayout(group);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addWidget(new QLabel(caption, group));
        auto *value = new QLabel(QStringLiteral("0"), group);
        value->setObjectName(QString::fromLatin1(name));
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        line->addWidget(value);
        m_totalRuns.append(group);
        return value;
    };
    m_totalTime = total(QStringLiteral("Всего времени: "), "Label7");
    m_totalMoney = total(QStringLiteral("Всего денег:"), "Label8");
    m_totalCount = total(QStringLiteral("Всего звонков:"), "Label9");

    // A run that needs another width (a new total, a font come with the
    // style) has the bar and the totals laid out again.
    for (QWidget *group : std::as_const(m_barRuns) + m_totalRuns)
        group->installEventFilter(this);
}

// Does not call layoutCriteria: if the column's height changes, its viewport gets a resize event
// and eventFilter takes care of it.
void ReportPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

// Just listens: the base class returns false, so the watched widget still gets its event. A run
// sends LayoutRequest when its content needs another size, and layoutPage then measures it anew.
bool ReportPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_criteriaScroll->viewport() && event->type() == QEvent::Resize)
        layoutCriteria();
    else if (event->type() == QEvent::LayoutRequest && (m_barRuns.contains(watched) || m_totalRuns.contains(watched)))
        layoutPage();
    return QWidget::eventFilter(watched, event);
}

// Places the runs left to right from the top left, wrapping onto a new line
// where the width ends; the height they take.
static int flowRuns(const QList<QWidget *> &runs, int width)
{
    int x = 2;
    int y = 2;
    int lineHeight = 0;
    for (QWidget *run : runs) {
        // The hint leaves out hidden controls, so the first run is narrower while the expand and
        // collapse buttons are hidden.
        const QSize size = run->sizeHint();
        // Example with a width of 300 and runs 150, 120 and 100 wide: the second starts at 166 and
        // ends at 286, so it fits; the third would start at 300 and end at 400, so it wraps. A run
        // that is first on its line never wraps, so one wider than the page leaves no empty gap
        // above it.
        if (x > 2 && x + size.width() > width) {
            x = 2;
            y += lineHeight + 3;
            lineHeight = 0;
        }
        run->setGeometry(x, y, size.width(), size.height());
        x += size.width() + 14;
        lineHeight = qMax(lineHeight, size.height());
    }
    return y + lineHeight + 2;
}

// The views take the page right of the criteria column (all of it when
// stretched) above the command bar and the totals line, as wide as they.
void ReportPage::layoutPage()
{
    // A column too short for its controls scrolls, and is widened by the
    // scroll bar so that nothing in it is cut at the right.
    const int columnWidth =
        kCriteriaWidth + (height() < m_criteriaHeight ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
    m_criteriaScroll->setGeometry(0, 0, columnWidth, height());
    const int left = m_stretched ? 0 : columnWidth;
    // On a page 1000 wide with a column of 245 this is 751. The floor of 100 keeps the width
    // usable on a very narrow page, where the right side is then cut.
    const int barWidth = qMax(100, width() - left - 4);

    // The bar and the totals are flowed first, since the number of their lines decides how much
    // height is left for the views.
    const int barHeight = flowRuns(m_barRuns, barWidth);
    const int totalsHeight = flowRuns(m_totalRuns, barWidth);
    // With a page 700 high, a bar of 28 and totals of 22, the views get 644. The line then stands
    // at 645, the bar at 647 and the totals at 675 to 697. Below the floor of 100 the bar and
    // totals run past the bottom edge.
    const int viewsHeight = qMax(100, height() - barHeight - totalsHeight - 6);

    // Stretched, the views, the bar and the totals take the criteria
    // column's place too.
    m_repList->setGeometry(left, 0, barWidth, viewsHeight);
    // Both views get the same rectangle, the hidden one too, so that either can take the other's
    // place.
    m_repTree->setGeometry(left, 0, barWidth, viewsHeight);
    m_barBevel->setGeometry(left, viewsHeight + 1, barWidth, 2);
    m_pageScroller->setGeometry(left, viewsHeight + 3, barWidth, barHeight);
    m_totals->setGeometry(left, viewsHeight + 3 + barHeight, barWidth, totalsHeight);
}

// The subscriber views take whatever height the column has beyond what its
// controls need; below that the column scrolls.
void ReportPage::layoutCriteria()
{
    // Example: a viewport of 700 and a needed height of 500 give 200 extra. The views become 349
    // high and end at 405, and the first check box moves from 228 to 428. A shorter viewport gives
    // 0, not a negative figure that would shrink the views.
    const int extra = qMax(0, m_criteriaScroll->viewport()->height() - m_criteriaHeight);
    m_subscriberViews->m_treeView->setGeometry(8, kViewsTop, 217, kViewsHeight + extra);
    m_subscriberViews->m_checkList->setGeometry(8, kViewsTop, 217, kViewsHeight + extra);
    // Moves from the designed top and not from the present position, so repeated calls do not add
    // up.
    for (const auto &[widget, top] : m_belowViews)
        widget->move(widget->x(), top + extra);
    // With spare room the content is exactly as high as the viewport, so no scroll bar appears.
    m_criteria->resize(kCriteriaWidth - 2, m_criteriaHeight + extra);
    m_criteriaBevel->setGeometry(2, 2, m_criteria->width() - 4, m_criteria->height() - 4);
}

// Goes back to the list view, with the tree and its two buttons hidden. What the models hold is
// left alone.
void ReportPage::resetLayout()
{
    m_control.clearStop();
    m_repList->show();
    m_repTree->hide();
    m_expandAll->hide();
    m_collapseAll->hide();
    layoutPage();
    // Called directly because a viewport whose size has not changed sends no resize event.
    layoutCriteria();
}

// Has to be called again when the context's short date format changes, since the pickers keep the
// format they were given. The report views need no such call: report() reads the formats anew for
// each run.
void ReportPage::applyDateFormat()
{
    const QString shown = qtDateFormat(m_context.shortDateFormat);
    for (DateEdit *picker : {m_fromDate, m_toDate})
        picker->setDisplayFormat(shown.isEmpty() ? QStringLiteral("dd.MM.yyyy") : shown);
}

void ReportPage::untickAllCalls()
{
    m_allTypes->setChecked(false);
}

// Copies the values as they stand; a start after the end or a minimum price above the maximum is
// passed on unchanged.
ReportCriteria ReportPage::criteria() const
{
    ReportCriteria c;
    c.from = m_fromDate->date();
    c.to = m_toDate->date();
    c.fromTime = m_fromTime->time();
    c.toTime = m_toTime->time();
    c.allCalls = m_allTypes->isChecked();
    // Pairs the boxes with their codes by position, which works because buildCriteria made them
    // from the same list in the same order. The ticks are copied whether or not "Все звонки" is
    // ticked.
    for (qsizetype i = 0; i < m_typeBoxes.size(); ++i)
        c.setTypeBox(callTypeBoxes()[std::size_t(i)].code, m_typeBoxes[i]->isChecked());
    c.detail = m_detail->isChecked();
    c.countReferencePrice = m_countReferencePrice->isChecked();
    c.countBalancePrice = m_countBalancePrice->isChecked();
    c.abon = m_countFee->isChecked();
    c.numberFilter = m_numberFilter->text();
    c.minPrice = m_minPrice->value();
    c.maxPrice = m_maxPrice->value();
    return c;
}

// A copy of what the run needs, taken before it starts. The page handles events during a run, and
// a field changed meanwhile must not alter a report that is half made.
ReportRequest ReportPage::request(bool grouped) const
{
    const ViewFormats formats =
        ViewFormats::fromProfile(m_context.shortDateFormat, m_context.longTimeFormat, NumberLocale::process());
    ReportRequest request;
    request.criteria = criteria();
    request.subscriberLines = grouped ? m_subscriberViews->groupedLines() : m_subscriberViews->visibleLines();
    request.dataFolder = m_context.dataFolder;
    request.connInfo = m_context.databaseConnInfo;
    request.dateFormat = formats.dateFormat;
    request.locale = formats.locale;
    return request;
}

ReportOptions ReportPage::reportOptions() const
{
    ReportOptions o;
    o.from = toDayCount(m_fromDate->dateTime());
    o.to = toDayCount(m_toDate->dateTime());
    o.abon = m_countFee->isChecked();
    o.countBalancePrice = m_countBalancePrice->isChecked();
    o.countReferencePrice = m_countReferencePrice->isChecked();
    o.usersBoxVisible = m_subscriberViews->usersBoxVisible();
    return o;
}

void ReportPage::setReportOptions(const ReportOptions &o)
{
    m_fromDate->setDateTime(fromDayCount(o.from));
    m_toDate->setDateTime(fromDayCount(o.to));
    m_countFee->setChecked(o.abon);
    m_countBalancePrice->setChecked(o.countBalancePrice);
    m_countReferencePrice->setChecked(o.countReferencePrice);
    subscribers::SubscriberTreeView *tree = m_subscriberViews->m_treeView;
    subscribers::SubscriberCheckList *box = m_subscriberViews->m_checkList;
    // Works in one direction: true brings up the check list, false leaves the present view as it
    // is. isHidden() tells whether a widget was itself hidden, so the test also works in the
    // constructor, where nothing is on the screen yet and isVisible() would be false for both.
    if (o.usersBoxVisible && box->isHidden()) {
        box->move(tree->pos());
        box->show();
        tree->hide();
    }
}

} // namespace telvoro::reports

namespace telvoro::reports {

bool ReportPage::treeShown() const
{
    // Not isVisible(), which would also be false while the page itself is hidden, for instance
    // behind another page.
    return !m_repTree->isHidden();
}

void ReportPage::report()
{
    // The disabled button is not enough, because Enter in the number filter also comes here, and
    // events are handled during a run.
    if (m_running)
        return;
    // Cleared before m_running is set. requestStop ignores presses until then, so a request found
    // later belongs to this run.
    m_control.clearStop();
    setRunning(true);
    showTotals(zeroTotalsTexts());
    emit statusTextsChanged(QString(), reportRunningStatusText());
    // Shows the new status and the zero totals before the work starts, and already accepts a press
    // of Stop.
    QCoreApplication::processEvents();

    const ViewFormats formats =
        ViewFormats::fromProfile(m_context.shortDateFormat, m_context.longTimeFormat, NumberLocale::process());
    // Stays true for the whole run, since switchView does nothing while m_running is set.
    const bool intoTree = treeShown();
    ReportSink *sink = nullptr;
    if (intoTree) {
        m_treeModel->setFormats(formats);
        sink = m_treeModel;
    } else {
        m_listModel->setFormats(formats);
        sink = m_listModel;
    }
    const ReportRequest request = this->request();
    // The run clears the stop request as it starts; a Stop pressed while the
    // page showed "Создание отчета..." is handed on at its first turn.
    bool stopBeforeRun = m_control.stopRequested();
    // Passes an early stop on once: the first call finds stopBeforeRun true, sets it to false and
    // raises the request again after the run has cleared it; later calls just handle events. The
    // function refers to a local variable of report(), so it must not outlive this call.
    m_control.keepAlive = [this, &stopBeforeRun] {
        if (stopBeforeRun) {
            stopBeforeRun = false;
            m_control.requestStop();
        }
        // Keeps the windows painted and the Stop button working while this thread is busy with the
        // report.
        QCoreApplication::processEvents();
    };

    try {
        const ReportOutcome outcome = runReport(request, *sink, m_control);
        // Reached by a run that returns; after an exception the zero totals set at the start
        // remain and the status texts are emptied.
        showTotals(outcome.totalsTexts);
        emit statusTextsChanged(outcome.elapsedText, outcome.statusText);
    } catch (const Error &e) {
        emit statusTextsChanged(QString(), QString());
        showErrorBox(this, e.message());
    } catch (const std::exception &e) {
        emit statusTextsChanged(QString(), QString());
        showErrorBox(this, QString::fromLocal8Bit(e.what()));
    }
    // What a failed run handed over stays in the view.
    m_listModel->flush();
    // Both models are flushed, though this run filled one of them, so this step does not depend on
    // the view chosen.
    m_treeModel->flush();
    // Dropped before stopBeforeRun goes out of scope, as the function holds a reference to it.
    m_control.keepAlive = nullptr;
    m_control.clearStop();
    // Comes last, so that no new run can begin while m_control is still being put back in order.
    setRunning(false);
}

void ReportPage::requestStop()
{
    // Raises the request and returns at once; clearing up is left to report() when runReport comes
    // back. Outside a run the press is ignored.
    if (m_running)
        m_control.requestStop();
}

void ReportPage::setRunning(bool running)
{
    m_running = running;
    // The wait cursor is set on the two views and not for the whole application, so the pointer
    // stays normal over the Stop button. The viewport gets it as well, being a widget of its own
    // that covers the view's inside.
    for (QWidget *view : std::initializer_list<QWidget *>{m_repList, m_repTree}) {
        if (running) {
            view->setCursor(Qt::WaitCursor);
            static_cast<QAbstractScrollArea *>(view)->viewport()->setCursor(Qt::WaitCursor);
        } else {
            view->unsetCursor();
            static_cast<QAbstractScrollArea *>(view)->viewport()->unsetCursor();
        }
    }
    m_report->setEnabled(!running);
    m_stop->setEnabled(running);
    // Sent last, when m_running and the buttons already show the new state to whoever receives it.
    emit runningChanged(running);
}

void ReportPage::showTotals(const TotalsTexts &texts)
{
    m_totalTime->setText(texts.time);
    m_totalMoney->setText(texts.money);
    m_totalCount->setText(texts.count);
    // At once, so that no total is shown cut while the new texts wait for
    // the next turn of the event loop.
    layoutPage();
}

void ReportPage::switchView()
{
    // The run writes into the model of the view that was shown at its start, so the views may not
    // change places until it ends.
    if (m_running)
        return;
    const bool showTree = m_repTree->isHidden();
    m_repTree->setVisible(showTree);
    m_repList->setVisible(!showTree);
    m_expandAll->setVisible(showTree);
    m_collapseAll->setVisible(showTree);
    // Showing or hiding the two buttons changes the width of the first run, which may add or
    // remove a line of the bar.
    layoutPage();
}

void ReportPage::expandAll()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_repTree->expandAll();
    QApplication::restoreOverrideCursor();
}

void ReportPage::collapseAll()
{
    m_repTree->collapseAll();
}

void ReportPage::setStretched(bool stretched)
{
    // Set before layoutPage, which takes the left edge from it: 0 when stretched, else the width
    // of the column.
    m_stretched = stretched;
    m_criteriaBevel->setVisible(!stretched);
    m_countFee->setVisible(!stretched);
    // Nothing of the column shows beside or under the stretched views.
    m_criteriaScroll->setVisible(!stretched);
    layoutPage();
}

void ReportPage::saveTreeToFile()
{
    QFileDialog dialog(this, QStringLiteral("Сохранить в файл..."));
    dialog.setObjectName(QStringLiteral("SaveDialog1"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(treeFileFilter());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The first time, the documents folder is offered if it exists, else the home folder. Later
    // calls start in the folder used last.
    if (m_saveFolder.isEmpty()) {
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        m_saveFolder = !documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath();
    }
    dialog.setDirectory(m_saveFolder);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Remembered before the file is written, so the next dialog opens there even if saving fails.
    m_saveFolder = dialog.directory().absolutePath();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // Takes the source model and not the view's proxy, so what is collapsed on the screen
        // makes no difference to what is handed over.
        saveTreeFile(*m_treeModel, dialog.selectedFiles().constFirst());
    } catch (const Error &e) {
        // Restored before the error box, which would otherwise be shown under the wait cursor.
        // Override cursors are stacked, so each way out of this method has to undo the one set
        // above.
        QApplication::restoreOverrideCursor();
        showErrorBox(this, e.message());
        return;
    }
    QApplication::restoreOverrideCursor();
}

void ReportPage::filterByNumberFromTree()
{
    const QModelIndex current = m_repTree->currentIndex();
    if (m_treeModel->rowCount() == 0 || !current.isValid())
        return;
    // Any node is accepted, and a text too short to reach the number columns gives an empty or
    // partial filter. Setting the text does not count as Enter, so no report is started.
    m_numberFilter->setText(numberFilterFromTreeText(current.data().toString()));
}

void ReportPage::filterByNumberFromList()
{
    const QModelIndex current = m_repList->currentIndex();
    // The current cell can outlast the selection, so its row must also be selected; otherwise the
    // number would come from a row that is not marked.
    if (m_listModel->rowCount() == 0 || !current.isValid() ||
        !m_repList->selectionModel()->isRowSelected(current.row(), {}))
        return;
    // The row comes from the view but is looked up in the source model, which works because the
    // proxy does not reorder rows.
    m_numberFilter->setText(numberFilterFromListCell(m_listModel->text(current.row(), ListColumn::Number)));
}

} // namespace telvoro::reports
