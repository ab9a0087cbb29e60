#include "reports/widgets/reportpage.h"

#include "app/settings.h"
#include "db/datetime.h"
#include "reports/reportcriteria.h"
#include "subscribers/widgets/pictures.h"
#include "subscribers/widgets/subscriberselector.h"

#include <QCheckBox>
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
#include <QStyle>
#include <QToolButton>
#include <QTreeView>

#include <limits>

namespace telvoro {

namespace {

// The criteria column: its width, and the height its controls need at the
// subscriber views' designed height.
constexpr int kCriteriaWidth = 245;
constexpr int kViewsTop = 56;
constexpr int kViewsHeight = 149;
constexpr int kMinPrice = -9999;
constexpr int kMaxPrice = 9999;

QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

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
    box->setValue(initial);
    box->setToolTip(hint);
    box->setFixedWidth(64);
    return box;
}

} // namespace

ReportPage::ReportPage(AppContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("ReportPage"));
    buildCriteria();
    buildViews();
    buildCommandBar();
    setReportOptions(ReportOptions{});
    resetLayout();
}

ReportPage::~ReportPage() = default;

void ReportPage::buildCriteria()
{
    m_criteriaScroll = new QScrollArea(this);
    m_criteriaScroll->setObjectName(QStringLiteral("CriteriaScroll"));
    m_criteriaScroll->setFrameShape(QFrame::NoFrame);
    m_criteriaScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_criteriaScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_criteriaScroll->setWidgetResizable(false);
    m_criteriaScroll->viewport()->installEventFilter(this);
    m_criteria = new QWidget;
    m_criteria->setObjectName(QStringLiteral("Criteria"));
    QWidget *c = m_criteria;

    m_criteriaBevel = new QFrame(c);
    m_criteriaBevel->setObjectName(QStringLiteral("CriteriaBevel"));
    m_criteriaBevel->setFrameStyle(QFrame::Box | QFrame::Sunken);

    auto *startLabel = new QLabel(QStringLiteral("Начало"), c);
    startLabel->setGeometry(8, 8, 50, 18);
    m_dateBn = new QDateTimeEdit(c);
    m_dateBn->setObjectName(QStringLiteral("DateBn"));
    m_dateBn->setCalendarPopup(true);
    m_dateBn->setGeometry(8, 26, 105, 22);
    auto *endLabel = new QLabel(QStringLiteral("Конец"), c);
    endLabel->setGeometry(120, 8, 50, 18);
    m_dateEd = new QDateTimeEdit(c);
    m_dateEd->setObjectName(QStringLiteral("DateEd"));
    m_dateEd->setCalendarPopup(true);
    m_dateEd->setGeometry(120, 26, 105, 22);

    m_subscriberViews = new SubscriberSelector(c);
    for (QToolButton *b : {m_subscriberViews->SpeedButton3, m_subscriberViews->SpeedButton4,
                           m_subscriberViews->SpeedButton16, m_subscriberViews->SpeedButton15,
                           m_subscriberViews->SpeedButton14})
        m_belowViews.append({b, b->y()});

    int y = 228;
    const auto place = [&](QWidget *w, int x, int width, int height, int step) {
        w->setGeometry(x, y, width, height);
        m_belowViews.append({w, y});
        y += step;
    };
    m_abon = checkBox(c, "Abon", QStringLiteral("Учитывать абонплату"));
    place(m_abon, 8, 232, 17, 16);
    m_balansSum = checkBox(c, "BalansSum", QStringLiteral("Считать по балансовой стоимости"));
    place(m_balansSum, 8, 232, 17, 16);
    m_spravSum = checkBox(c, "SpravSum", QStringLiteral("Считать по справочной стоимости"));
    place(m_spravSum, 8, 232, 17, 19);

    auto *timeLabel = new QLabel(QStringLiteral("Время:"), c);
    timeLabel->setGeometry(8, y + 2, 50, 18);
    m_belowViews.append({timeLabel, y + 2});
    m_timeBn = timePicker(c, "TimeBn", QTime(0, 0, 1));
    m_timeBn->setGeometry(62, y, 78, 22);
    m_belowViews.append({m_timeBn, y});
    m_timeEd = timePicker(c, "TimeEd", QTime(23, 59, 59));
    place(m_timeEd, 147, 78, 22, 25);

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
        connect(box, &QCheckBox::clicked, this, &ReportPage::ClearAll);
        types->addWidget(box);
        m_typeBoxes.append(box);
    }
    const int framesHeight = m_typesFrame->sizeHint().height();
    // "Все звонки" stands on the frame's title line, at its right end.
    m_allTypes = checkBox(c, "CheckBox9", QStringLiteral("Все звонки"));
    m_allTypes->setChecked(true);
    const int allTypesWidth = m_allTypes->sizeHint().width();
    m_allTypes->setGeometry(kCriteriaWidth - 12 - allTypesWidth, y - 1, allTypesWidth, 17);
    m_belowViews.append({m_allTypes, y - 1});
    place(m_typesFrame, 4, kCriteriaWidth - 12, framesHeight, framesHeight + 2);
    m_allTypes->raise();

    m_criteriaHeight = y + 4;
    m_criteria->resize(kCriteriaWidth - 2, m_criteriaHeight);
    m_criteriaScroll->setWidget(m_criteria);
}

void ReportPage::buildViews()
{
    m_repList = new QTreeView(this);
    m_repList->setObjectName(QStringLiteral("RepList"));
    m_repList->setRootIsDecorated(false);
    m_repList->setUniformRowHeights(true);
    m_repTree = new QTreeView(this);
    m_repTree->setObjectName(QStringLiteral("RepTree"));
    m_repTree->setHeaderHidden(true);
    m_repTree->setUniformRowHeights(true);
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
    m_stop->setEnabled(false);
    m_expandAll = glyphButton(commands, "SpeedButton1", pictures::icon(pictures::Picture::ExpandAll),
                              QStringLiteral("Развернуть"));
    m_collapseAll = glyphButton(commands, "SpeedButton2", pictures::icon(pictures::Picture::CollapseAll),
                                QStringLiteral("Свернуть"));
    for (QWidget *w : std::initializer_list<QWidget *>{m_report, m_stop, m_expandAll, m_collapseAll})
        commandRow->addWidget(w);

    auto [number, numberRow] = run();
    numberRow->addWidget(new QLabel(QStringLiteral("Фильтр по номеру:"), number));
    m_numberFilter = new QLineEdit(number);
    m_numberFilter->setObjectName(QStringLiteral("Edit1"));
    QFont mono(QStringLiteral("Courier New"), 9);
    mono.setStyleHint(QFont::Monospace);
    m_numberFilter->setFont(mono);
    m_numberFilter->setFixedWidth(110);
    numberRow->addWidget(m_numberFilter);
    m_clearNumber = glyphButton(number, "ClearNumberFilter", pictures::icon(pictures::Picture::Cancel),
                                QStringLiteral("Очистить фильтр по номеру"));
    numberRow->addWidget(m_clearNumber);

    auto [price, priceRow] = run();
    priceRow->addWidget(new QLabel(QStringLiteral("Фильтр по деньгам:"), price));
    m_minPrice = priceBox(price, "MinPrice", kMinPrice, QStringLiteral("Минимальная стоимость звонка (грн.)"));
    m_maxPrice = priceBox(price, "MaxPrice", kMaxPrice, QStringLiteral("Максимальная стоимость звонка (грн.)"));
    m_resetPrice = glyphButton(price, "ResetPriceFilter", pictures::icon(pictures::Picture::Refresh),
                               QStringLiteral("Сбросить фильтр по деньгам"));
    for (QWidget *w : std::initializer_list<QWidget *>{m_minPrice, m_maxPrice, m_resetPrice})
        priceRow->addWidget(w);

    connect(m_stop, &QToolButton::clicked, this, [this] { m_stopRequested = true; });
    connect(m_clearNumber, &QToolButton::clicked, m_numberFilter, &QLineEdit::clear);
    connect(m_resetPrice, &QToolButton::clicked, this, [this] {
        m_minPrice->setValue(kMinPrice);
        m_maxPrice->setValue(kMaxPrice);
    });

    // The three totals, each a caption and its value, wrapped like the bar.
    m_totals = new QWidget(this);
    m_totals->setObjectName(QStringLiteral("Totals"));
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
    m_label7 = total(QStringLiteral("Всего времени: "), "Label7");
    m_label8 = total(QStringLiteral("Всего денег:"), "Label8");
    m_label9 = total(QStringLiteral("Всего звонков:"), "Label9");
}

void ReportPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

bool ReportPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_criteriaScroll->viewport() && event->type() == QEvent::Resize)
        layoutCriteria();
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
        const QSize size = run->sizeHint();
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
// stretched) above the command bar and the totals line.
void ReportPage::layoutPage()
{
    // A column too short for its controls scrolls, and is widened by the
    // scroll bar so that nothing in it is cut at the right.
    const int columnWidth = kCriteriaWidth
        + (height() < m_criteriaHeight ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0);
    m_criteriaScroll->setGeometry(0, 0, columnWidth, height());
    const int barWidth = qMax(100, width() - columnWidth - 4);

    const int barHeight = flowRuns(m_barRuns, barWidth);
    const int totalsHeight = flowRuns(m_totalRuns, barWidth);
    const int viewsHeight = qMax(100, height() - barHeight - totalsHeight - 6);

    const int left = m_stretched ? 0 : columnWidth;
    const int viewsWidth = qMax(100, width() - left - 4);
    m_repList->setGeometry(left, 0, viewsWidth, viewsHeight);
    m_repTree->setGeometry(left, 0, viewsWidth, viewsHeight);
    m_barBevel->setGeometry(columnWidth, viewsHeight + 1, barWidth, 2);
    m_pageScroller->setGeometry(columnWidth, viewsHeight + 3, barWidth, barHeight);
    m_totals->setGeometry(columnWidth, viewsHeight + 3 + barHeight, barWidth, totalsHeight);
}

// The subscriber views take whatever height the column has beyond what its
// controls need; below that the column scrolls.
void ReportPage::layoutCriteria()
{
    const int extra = qMax(0, m_criteriaScroll->viewport()->height() - m_criteriaHeight);
    m_subscriberViews->UsersTree->setGeometry(8, kViewsTop, 217, kViewsHeight + extra);
    m_subscriberViews->UsersBox->setGeometry(8, kViewsTop, 217, kViewsHeight + extra);
    for (const auto &[widget, top] : m_belowViews)
        widget->move(widget->x(), top + extra);
    m_criteria->resize(kCriteriaWidth - 2, m_criteriaHeight + extra);
    m_criteriaBevel->setGeometry(2, 2, m_criteria->width() - 4, m_criteria->height() - 4);
}

void ReportPage::resetLayout()
{
    m_stopRequested = false;
    m_repList->show();
    m_repTree->hide();
    m_expandAll->hide();
    m_collapseAll->hide();
    layoutPage();
    layoutCriteria();
}

void ReportPage::applyDateFormat()
{
    const QString shown = qtDateFormat(m_context.shortDateFormat);
    for (QDateTimeEdit *picker : {m_dateBn, m_dateEd})
        picker->setDisplayFormat(shown.isEmpty() ? QStringLiteral("dd.MM.yyyy") : shown);
}

void ReportPage::ClearAll()
{
    m_allTypes->setChecked(false);
}

ReportCriteria ReportPage::criteria() const
{
    ReportCriteria c;
    c.dateBn = m_dateBn->date();
    c.dateEd = m_dateEd->date();
    c.timeBn = m_timeBn->time();
    c.timeEd = m_timeEd->time();
    c.allCalls = m_allTypes->isChecked();
    for (qsizetype i = 0; i < m_typeBoxes.size(); ++i)
        c.setTypeBox(callTypeBoxes()[std::size_t(i)].code, m_typeBoxes[i]->isChecked());
    c.detail = m_detail->isChecked();
    c.spravSum = m_spravSum->isChecked();
    c.balansSum = m_balansSum->isChecked();
    c.abon = m_abon->isChecked();
    c.numberFilter = m_numberFilter->text();
    c.minPrice = m_minPrice->value();
    c.maxPrice = m_maxPrice->value();
    return c;
}

ReportOptions ReportPage::reportOptions() const
{
    ReportOptions o;
    o.dateBn = toDayCount(m_dateBn->dateTime());
    o.dateEd = toDayCount(m_dateEd->dateTime());
    o.abon = m_abon->isChecked();
    o.balansSum = m_balansSum->isChecked();
    o.spravSum = m_spravSum->isChecked();
    o.usersBoxVisible = m_subscriberViews->usersBoxVisible();
    return o;
}

void ReportPage::setReportOptions(const ReportOptions &o)
{
    m_dateBn->setDateTime(fromDayCount(o.dateBn));
    m_dateEd->setDateTime(fromDayCount(o.dateEd));
    m_abon->setChecked(o.abon);
    m_balansSum->setChecked(o.balansSum);
    m_spravSum->setChecked(o.spravSum);
    SubscriberTreeView *tree = m_subscriberViews->UsersTree;
    SubscriberCheckList *box = m_subscriberViews->UsersBox;
    if (o.usersBoxVisible && box->isHidden()) {
        box->move(tree->pos());
        box->show();
        tree->hide();
    }
}

} // namespace telvoro
