/*
 * Builds two interchangeable subscriber views, a tree and a flat check-list, on one spot of the
 * page, with the buttons that work on them. Data runs from readSubscriberViews() through apply()
 * into two models that the views show; visibleLines() and groupedLines() read the ticks back from
 * the models. The check-list's hidden flag is what tells which view counts, and switchView() turns
 * it over. rebuildSubscriberViews() joins this to the grids of the subscriber page and fixes the
 * order of writing and reading.
 */
#include "subscribers/widgets/subscriberselector.h"

#include "base/widgets/theme.h"
#include "subscribers/widgets/pictures.h"
#include "subscribers/widgets/subscriberspage.h"

#include <QPainter>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace telvoro::subscribers {

namespace {

const QColor kActiveCaption(10, 36, 106);

// Lines of a fixed height, as the designed views have them; never lower
// than what the style needs for a check box.
class LineHeightDelegate : public QStyledItemDelegate
{
public:
    LineHeightDelegate(int height, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_height(height)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // The larger height wins: with 14 asked for, a font 17 high gives lines of 17 and one 11
        // high gives 14. The width stays as the base class computed it.
        size.setHeight(qMax(m_height, option.fontMetrics.height()));
        return size;
    }

private:
    int m_height;
};

// The views' own check-box pictures: a white box with a dark frame, and a
// green tick when checked, clear on the green background; a group some of
// whose members are ticked gets a green square in its box.
class CheckBoxPictures : public QProxyStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element != PE_IndicatorItemViewItemCheck) {
            // Other elements must go on to the base style, or they would not be drawn in this view
            // at all.
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const QRect r = option->rect;
        // Up to 11, leaving a pixel free on both sides. A 13 by 13 rectangle gives a side of 11
        // and an offset of 1 + 0.5, so the frame's 1-wide pen fills whole pixels.
        const qreal side = qMin(11, qMin(r.width(), r.height()) - 2);
        const QRectF box(r.x() + (r.width() - side) / 2 + 0.5, r.y() + (r.height() - side) / 2 + 0.5, side, side);
        // The view goes on drawing with this painter, so the hint, pen and brush set here have to
        // be undone by the restore() at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(64, 64, 64), 1));
        painter->setBrush(Qt::white);
        painter->drawRect(box);
        // The partial state is tested before the checked one and wins if both are set. With a side
        // of 11 the inset is 2.75, which leaves a square of 5.5.
        if (option->state & State_NoChange) {
            const qreal inset = side * 0.25;
            painter->setPen(Qt::NoPen);
            painter->setBrush(theme::kTickGreen);
            painter->drawRect(box.adjusted(inset, inset, -inset, -inset));
        } else if (option->state & State_On) {
            QPen tick(theme::kTickGreen, 1.8);
            tick.setCapStyle(Qt::RoundCap);
            tick.setJoinStyle(Qt::RoundJoin);
            painter->setPen(tick);
            // The tick's corners are fractions of the side, so it shrinks with the box.
            painter->drawPolyline(QPolygonF({box.topLeft() + QPointF(side * 0.2, side * 0.5),
                                             box.topLeft() + QPointF(side * 0.42, side * 0.75),
                                             box.topLeft() + QPointF(side * 0.82, side * 0.25)}));
        }
        painter->restore();
    }
};

void useCheckBoxPictures(QAbstractItemView *view)
{
    auto *style = new CheckBoxPictures;
    // setStyle() does not take ownership, so the style is made a child of the view and is deleted
    // with it.
    style->setParent(view);
    view->setStyle(style);
}

// The views' colours: the program's green, and the selection in the caption colour
// whether or not the view has the focus.
QPalette viewPalette(QPalette palette)
{
    palette.setColor(QPalette::Base, theme::kGreen);
    // Base above is set for all colour groups, the selection just for these two: a disabled view
    // keeps the selection colours it was given.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, kActiveCaption);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    return palette;
}

// Makes one flat button owned by the page. The callers choose just the x, since the row lies at
// 208, below the views, which end at 56 + 149 = 205.
QToolButton *pictureButton(QWidget *page, const char *name, pictures::Picture picture, const QString &hint, int x)
{
    auto *button = new QToolButton(page);
    button->setObjectName(QString::fromLatin1(name));
    button->setAutoRaise(true);
    button->setIcon(pictures::icon(picture));
    button->setIconSize({13, 13});
    button->setToolTip(hint);
    // A click leaves the keyboard focus where it was, for instance in the tree.
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(x, 208, 17, 17);
    return button;
}

} // namespace

SubscriberTreeView::SubscriberTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    setIndentation(16);
    // Lets the view measure one row and use its height for all, which holds because the delegate
    // derives the height from a constant and the font.
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setPalette(viewPalette(palette()));
    // The view does not own a delegate set on it; the parent given here deletes it.
    setItemDelegate(new LineHeightDelegate(14, this));
    useCheckBoxPictures(this);
}

SubscriberCheckList::SubscriberCheckList(QWidget *parent)
    : QListView(parent)
{
    setFrameStyle(QFrame::Box | QFrame::Plain); // flat bevel
    setUniformItemSizes(true);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setPalette(viewPalette(palette()));
    setItemDelegate(new LineHeightDelegate(13, this));
    useCheckBoxPictures(this);
}

// The models are children of the selector, and the selector, views and buttons are children of the
// page, so the page's destruction ends them all.
SubscriberSelector::SubscriberSelector(QWidget *page)
    : QObject(page)
    , m_tree(new SubscriberTreeModel(this))
    , m_list(new SubscriberListModel(this))
{
    setObjectName(QStringLiteral("SubscriberSelector"));

    m_treeView = new SubscriberTreeView(page);
    m_treeView->setObjectName(QStringLiteral("UsersTree"));
    m_treeView->setModel(m_tree);
    m_treeView->setGeometry(8, 56, 217, 149);

    m_checkList = new SubscriberCheckList(page);
    m_checkList->setObjectName(QStringLiteral("UsersBox"));
    m_checkList->setModel(m_list);
    m_checkList->setGeometry(8, 56, 217, 149);
    // Hidden explicitly, because usersBoxVisible() reads this flag and because showing the page
    // would otherwise show both views on one spot.
    m_checkList->hide();

    using pictures::Picture;
    m_tickAllButton = pictureButton(page, "SpeedButton3", Picture::TickAll, QStringLiteral("Отметить всех"), 8);
    m_untickAllButton =
        pictureButton(page, "SpeedButton4", Picture::UntickAll, QStringLiteral("Снять все отметки"), 26);
    m_expandAllButton =
        pictureButton(page, "SpeedButton16", Picture::ExpandAll, QStringLiteral("Развернуть дерево"), 56);
    m_collapseAllButton =
        pictureButton(page, "SpeedButton15", Picture::CollapseAll, QStringLiteral("Свернуть дерево"), 74);
    m_switchViewButton =
        pictureButton(page, "SpeedButton14", Picture::SwitchView, QStringLiteral("Дерево / список"), 208);

    connect(m_tickAllButton, &QToolButton::clicked, this, &SubscriberSelector::tickAll);
    connect(m_untickAllButton, &QToolButton::clicked, this, &SubscriberSelector::untickAll);
    connect(m_expandAllButton, &QToolButton::clicked, this, &SubscriberSelector::expandAll);
    connect(m_collapseAllButton, &QToolButton::clicked, this, &SubscriberSelector::collapseAll);
    connect(m_switchViewButton, &QToolButton::clicked, this, &SubscriberSelector::switchView);
}

std::optional<QString> SubscriberSelector::rebuild(const db::BaseLocation &base)
{
    const SubscriberViewsContent content = readSubscriberViews(base);
    // Applied even when there is an error, so the views show what was read before it.
    apply(content);
    return content.error;
}

void SubscriberSelector::apply(const SubscriberViewsContent &content)
{
    m_tree->setContent(content.roots); // a reset: every node collapsed
    // Without a replacement the list keeps its earlier labels and ticks, while the tree is reset
    // regardless.
    if (content.checkListReplaced)
        m_list->setLabels(content.checkList);
}

bool SubscriberSelector::usersBoxVisible() const
{
    // isVisible() would also be false while the page itself is not shown; isHidden() tells just
    // what switchView() set.
    return !m_checkList->isHidden();
}

QList<SubscriberLine> SubscriberSelector::visibleLines() const
{
    return usersBoxVisible() ? m_list->lines() : m_tree->lines();
}

QList<SubscriberLine> SubscriberSelector::groupedLines() const
{
    // The tree's lines are in the wanted order already; the list's are put into it by
    // treeOrderLines().
    return usersBoxVisible() ? treeOrderLines(m_tree->lines(), m_list->lines()) : m_tree->lines();
}

void SubscriberSelector::tickAll()
{
    // Both models are set, so the hidden view agrees when it is switched in.
    m_list->setAllChecked(true);
    m_tree->setAllChecked(true);
}

void SubscriberSelector::untickAll()
{
    m_list->setAllChecked(false);
    m_tree->setAllChecked(false);
}

void SubscriberSelector::expandAll()
{
    m_treeView->expandAll();
}

void SubscriberSelector::collapseAll()
{
    m_treeView->collapseAll();
}

void SubscriberSelector::switchView()
{
    // Just visibility changes here; no ticks are carried from one model to the other.
    if (usersBoxVisible()) {
        m_checkList->hide();
        m_treeView->show();
    } else {
        m_checkList->move(8, 56);
        m_checkList->show();
        m_treeView->hide();
    }
}

std::optional<QString> rebuildSubscriberViews(SubscriberSelector &views, SubscribersPage &page,
                                              const db::BaseLocation &base)
{
    // Written before anything is read, so that the views and the grids see what the user has just
    // typed.
    page.commitPendingEdits();
    std::optional<QString> error = views.rebuild(base);
    // The grids are reloaded even when the views failed; the views' message then takes precedence.
    const std::optional<QString> gridError = page.reloadTables(base);
    if (!error)
        error = gridError;
    return error;
}

} // namespace telvoro::subscribers
