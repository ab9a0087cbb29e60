/*
 * Shows a chart above a strip of controls and carries out the page's commands on it. A draw asks
 * the source for the report view, has readReportView turn it into points for the chosen quantity,
 * and hands these to the ChartDrawing with the mark style and the bars choice. The radio buttons
 * and "Столбцами" are read only at a draw, while "Полоски" and "Повернуть" reach the drawing at
 * once. Copying and printing take the chart as it was last drawn, even while a report runs.
 */
#include "charts/widgets/chartspage.h"

#include "base/widgets/errorbox.h"
#include "base/widgets/printchoice.h"
#include "charts/drawing/chartdrawing.h"

#include <QAction>
#include <QButtonGroup>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QRadioButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace telvoro::charts {

using namespace charts;

namespace {

// The bottom strip's height; the controls' places are given from the
// page's top as the page is designed, 477 pixels high.
constexpr int kStripHeight = 72;
constexpr int kDesignStripTop = 405;
constexpr int kDesignWidth = 785;
// The top of the radio button groups in the strip.
constexpr int kGroupTop = 1;

QToolButton *flatButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

// The order matters: the view needs the drawing's chart, and layoutPage uses the view and the
// strip's widgets, so both must exist before the page is laid out.
ChartsPage::ChartsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ChartsPage"));
    m_drawing = new ChartDrawing(this);

    m_chartView = new QChartView(m_drawing->chart(), this);
    m_chartView->setObjectName(QStringLiteral("Chart1"));
    m_chartView->setRenderHint(QPainter::Antialiasing);
    m_chartView->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_chartView->setLineWidth(1);
    m_chartView->setBackgroundBrush(Qt::white);
    m_chartView->setRubberBand(QChartView::NoRubberBand);
    m_chartView->setDragMode(QGraphicsView::NoDrag);

    m_copyAction = new QAction(QStringLiteral("Копировать в буфер"), this);
    m_copyAction->setObjectName(QStringLiteral("N1"));
    connect(m_copyAction, &QAction::triggered, this, &ChartsPage::copyToClipboard);
    m_chartMenu = new QMenu(this);
    m_chartMenu->addAction(m_copyAction);
    m_chartView->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area such as the chart view reports the position in its viewport's coordinates, so
    // the viewport does the mapping to the screen.
    connect(m_chartView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_chartMenu->popup(m_chartView->viewport()->mapToGlobal(at)); });

    buildStrip();
    resize(kDesignWidth, kDesignStripTop + kStripHeight);
    // A hidden widget gets its resize event only when it is shown, so the first layout is made
    // here directly.
    layoutPage();
}

// Defined here, where QPrinter is a complete type: the header only declares it, and the unique_ptr
// has to delete it.
ChartsPage::~ChartsPage() = default;

void ChartsPage::buildStrip()
{
    m_strip = new QFrame(this);
    m_strip->setObjectName(QStringLiteral("Panel"));
    m_strip->setFrameStyle(QFrame::NoFrame);

    m_drawButton = flatButton(QStringLiteral("SpeedButton6"), QStringLiteral("Нарисовать"), m_strip);
    // The button's parent is the strip, so the strip's top is taken off the page's coordinate: 435
    // - 405 places it 30 pixels down the strip.
    m_drawButton->setGeometry(8, 435 - kDesignStripTop, 73, 22);
    connect(m_drawButton, &QToolButton::clicked, this, &ChartsPage::draw);

    m_quantityGroup = new QGroupBox(QStringLiteral(" Тип "), m_strip);
    m_quantityGroup->setObjectName(QStringLiteral("TypeChart"));
    // 102 pixels rather than 97: "по деньгам" needs them in the platform's
    // fonts. The height is the strip's (layoutPage).
    m_quantityGroup->setGeometry(88, kGroupTop, 102, kStripHeight - kGroupTop);
    m_quantityButtons = new QButtonGroup(this);
    auto *typeLayout = new QVBoxLayout(m_quantityGroup);
    typeLayout->setContentsMargins(3, 0, 0, 1);
    typeLayout->setSpacing(0);
    const QStringList types{QStringLiteral("по деньгам"), QStringLiteral("по времени"), QStringLiteral("по кол-ву")};
    for (int i = 0; i < types.size(); ++i) {
        auto *radio = new QRadioButton(types.at(i), m_quantityGroup);
        // The id is the text's index, which quantity() casts straight to ChartQuantity, so the
        // order of the texts has to follow that enum.
        m_quantityButtons->addButton(radio, i);
        typeLayout->addWidget(radio);
    }
    m_quantityButtons->button(0)->setChecked(true);

    m_markStyleGroup = new QGroupBox(QStringLiteral(" Вид меток "), m_strip);
    m_markStyleGroup->setObjectName(QStringLiteral("LabStyle"));
    m_markStyleGroup->setGeometry(192, kGroupTop, 345, kStripHeight - kGroupTop);
    m_markStyleButtons = new QButtonGroup(this);
    auto *styleLayout = new QGridLayout(m_markStyleGroup);
    styleLayout->setContentsMargins(3, 0, 0, 1);
    styleLayout->setSpacing(0);
    const QStringList styles = markStyleCaptions();
    // Three columns, filled down each column first.
    for (int i = 0; i < styles.size(); ++i) {
        auto *radio = new QRadioButton(styles.at(i), m_markStyleGroup);
        m_markStyleButtons->addButton(radio, i);
        // Index 4, for example, lands in row 1 of column 1. The id stays the caption's index,
        // which draw passes to markStyleFromIndex.
        styleLayout->addWidget(radio, i % 3, i / 3);
    }
    m_markStyleButtons->button(int(MarkStyle::LabelPercent))->setChecked(true);

    m_rotateButton = flatButton(QStringLiteral("SpeedButton8"), QStringLiteral("Повернуть"), m_strip);
    m_rotateButton->setGeometry(544, 427 - kDesignStripTop, 68, 22);
    connect(m_rotateButton, &QToolButton::clicked, this, &ChartsPage::rotate);
    m_copyButton = flatButton(QStringLiteral("SpeedButton9"), QStringLiteral("В буфер"), m_strip);
    m_copyButton->setGeometry(544, 451 - kDesignStripTop, 68, 22);
    connect(m_copyButton, &QToolButton::clicked, this, &ChartsPage::copyToClipboard);

    m_patternsCheck = new QCheckBox(QStringLiteral("Полоски"), m_strip);
    m_patternsCheck->setObjectName(QStringLiteral("CheckBox12"));
    m_patternsCheck->setGeometry(616, 430 - kDesignStripTop, 90, 17);
    // The clicked signal is sent for a user's click and not for setChecked, so code that ticks the
    // box has to call setPatterns itself.
    connect(m_patternsCheck, &QCheckBox::clicked, this, [this](bool on) { m_drawing->setPatterns(on); });
    m_columnsCheck = new QCheckBox(QStringLiteral("Столбцами"), m_strip);
    m_columnsCheck->setObjectName(QStringLiteral("CheckBox13"));
    m_columnsCheck->setGeometry(616, 446 - kDesignStripTop, 90, 17);

    m_printButton = flatButton(QStringLiteral("SpeedButton7"), QStringLiteral("Печать"), m_strip);
    // Only the size is set here; layoutPage gives the place, which depends on the page's width.
    m_printButton->resize(65, 22);
    connect(m_printButton, &QToolButton::clicked, this, &ChartsPage::print);
}

void ChartsPage::layoutPage()
{
    // The two groups of radio buttons take the strip's height, and the strip
    // grows where the font needs more for their three rows to stand apart.
    const int groupHeight = std::max({kStripHeight - kGroupTop, m_quantityGroup->minimumSizeHint().height(),
                                      m_markStyleGroup->minimumSizeHint().height()});
    // With groups that need 80 pixels, the strip becomes 81 high; with smaller ones it stays at
    // 72.
    const int stripHeight = kGroupTop + groupHeight;
    m_quantityGroup->resize(m_quantityGroup->width(), groupHeight);
    m_markStyleGroup->resize(m_markStyleGroup->width(), groupHeight);
    // On a page lower than the strip, the chart gets a height of zero rather than a negative one.
    const int stripTop = qMax(0, height() - stripHeight);
    m_chartView->setGeometry(0, 0, width(), stripTop);
    m_strip->setGeometry(0, stripTop, width(), stripHeight);
    // "Печать" keeps its distance from the right and bottom edges.
    m_printButton->move(width() - (kDesignWidth - 709), 435 - kDesignStripTop);
}

void ChartsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

void ChartsPage::changeEvent(QEvent *event)
{
    // A new font or style can change the groups' minimum heights without any resize of the page,
    // so the layout is worked out again.
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        layoutPage();
}

void ChartsPage::setReportSource(std::function<ReportViewSource()> source)
{
    m_source = std::move(source);
}

void ChartsPage::setNumberLocale(const reports::NumberLocale &locale)
{
    // The page's copy serves reading the report in draw, the drawing's copy its marks and legend;
    // both must change together. Nothing is redrawn here.
    m_locale = locale;
    m_drawing->setNumberLocale(locale);
}

ChartQuantity ChartsPage::quantity() const
{
    // checkedId is -1 when no button is checked; that falls back to the first quantity.
    return ChartQuantity(qMax(0, m_quantityButtons->checkedId()));
}

int ChartsPage::markStyleIndex() const
{
    return qMax(0, m_markStyleButtons->checkedId());
}

void ChartsPage::setReportRunning(bool running)
{
    m_reportRunning = running;
    m_drawButton->setEnabled(!running);
}

void ChartsPage::draw()
{
    // The disabled button does not cover direct calls to draw, so the flag is tested here as well.
    if (m_reportRunning)
        return;
    const bool bars = m_columnsCheck->isChecked();
    const MarkStyle style = markStyleFromIndex(markStyleIndex()).value_or(MarkStyle::LabelPercent);
    // Without a source, or with one that gives no model, the walk stays empty and the draw below
    // empties the chart.
    const ReportViewSource view = m_source ? m_source() : ReportViewSource{};
    ChartWalk walk;
    if (view.model)
        walk = readReportView(*view.model, view.treeShown, quantity(), m_locale);
    // The points go to the drawing before any message, because the message box waits for the user
    // and the chart behind it should already match this walk. When the walk has both too many
    // entries and an error, only the first is shown.
    m_drawing->draw(walk.points, bars, style);
    if (walk.tooMany) {
        QMessageBox::warning(this, tooManyEntriesCaption(), tooManyEntriesMessage(), QMessageBox::Ok);
        return;
    }
    if (walk.error)
        showErrorBox(this, *walk.error);
}

void ChartsPage::rotate()
{
    m_drawing->rotate();
}

void ChartsPage::copyToClipboard()
{
    QImage image(m_chartView->size(), QImage::Format_RGB32);
    // The pixels of a new QImage are undefined, and the view renders in its own proportions, which
    // can leave a margin; the fill makes that white.
    image.fill(Qt::white);
    QPainter painter(&image);
    m_chartView->render(&painter);
    painter.end();
    QGuiApplication::clipboard()->setImage(image);
}

void ChartsPage::print()
{
    if (choosePrinter(this, m_printer))
        printOn(*m_printer);
}

void ChartsPage::printOn(QPrinter &printer)
{
    const QPageLayout::Orientation before = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (painter.begin(&printer)) {
        painter.setRenderHint(QPainter::Antialiasing);
        // The painter's origin already lies at the corner of the printable area, so only the size
        // of the page rectangle is used; its offset would shift the chart by the margins a second
        // time.
        const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
        m_drawing->render(&painter, page, m_drawing->chart()->size());
        painter.end();
    } else {
        showErrorBox(this, QStringLiteral("Не удалось начать печать"));
    }
    // A failed begin gets here too, so the kept printer has its former orientation again for the
    // next print dialog.
    printer.setPageOrientation(before);
}

} // namespace telvoro::charts
