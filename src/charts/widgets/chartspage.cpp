#include "charts/widgets/chartspage.h"

#include "base/widgets/errorbox.h"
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
#include <QPrintDialog>
#include <QPrinter>
#include <QRadioButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace telvoro::charts {

using namespace charts;

namespace {

// The bottom strip's height; the controls' places are given from the
// page's top as the page is designed, 477 pixels high.
constexpr int kStripHeight = 72;
constexpr int kDesignStripTop = 405;
constexpr int kDesignWidth = 785;

QToolButton *flatButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

ChartsPage::ChartsPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ChartsPage"));
    m_drawing = new ChartDrawing(this);

    Chart1 = new QChartView(m_drawing->chart(), this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setRenderHint(QPainter::Antialiasing);
    Chart1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Chart1->setLineWidth(1);
    Chart1->setBackgroundBrush(Qt::white);
    Chart1->setRubberBand(QChartView::NoRubberBand);
    Chart1->setDragMode(QGraphicsView::NoDrag);

    copyAction = new QAction(QStringLiteral("Копировать в буфер"), this);
    copyAction->setObjectName(QStringLiteral("N1"));
    connect(copyAction, &QAction::triggered, this, &ChartsPage::Copy);
    m_chartMenu = new QMenu(this);
    m_chartMenu->addAction(copyAction);
    Chart1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Chart1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_chartMenu->popup(Chart1->viewport()->mapToGlobal(at)); });

    buildStrip();
    resize(kDesignWidth, kDesignStripTop + kStripHeight);
    layoutPage();
}

ChartsPage::~ChartsPage() = default;

void ChartsPage::buildStrip()
{
    Panel = new QFrame(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setFrameStyle(QFrame::NoFrame);

    SpeedButton6 = flatButton(QStringLiteral("SpeedButton6"), QStringLiteral("Нарисовать"), Panel);
    SpeedButton6->setGeometry(8, 435 - kDesignStripTop, 73, 22);
    connect(SpeedButton6, &QToolButton::clicked, this, &ChartsPage::Draw);

    TypeChart = new QGroupBox(QStringLiteral(" Тип "), Panel);
    TypeChart->setObjectName(QStringLiteral("TypeChart"));
    // 102 pixels rather than 97: "по деньгам" needs them in the platform's
    // fonts.
    TypeChart->setGeometry(88, 418 - kDesignStripTop, 102, 59);
    typeChartButtons = new QButtonGroup(this);
    auto *typeLayout = new QVBoxLayout(TypeChart);
    typeLayout->setContentsMargins(3, 0, 0, 1);
    typeLayout->setSpacing(0);
    const QStringList types{QStringLiteral("по деньгам"), QStringLiteral("по времени"), QStringLiteral("по кол-ву")};
    for (int i = 0; i < types.size(); ++i) {
        auto *radio = new QRadioButton(types.at(i), TypeChart);
        typeChartButtons->addButton(radio, i);
        typeLayout->addWidget(radio);
    }
    typeChartButtons->button(0)->setChecked(true);

    LabStyle = new QGroupBox(QStringLiteral(" Вид меток "), Panel);
    LabStyle->setObjectName(QStringLiteral("LabStyle"));
    LabStyle->setGeometry(192, 418 - kDesignStripTop, 345, 59);
    labStyleButtons = new QButtonGroup(this);
    auto *styleLayout = new QGridLayout(LabStyle);
    styleLayout->setContentsMargins(3, 0, 0, 1);
    styleLayout->setSpacing(0);
    const QStringList styles = markStyleCaptions();
    // Three columns, filled down each column first.
    for (int i = 0; i < styles.size(); ++i) {
        auto *radio = new QRadioButton(styles.at(i), LabStyle);
        labStyleButtons->addButton(radio, i);
        styleLayout->addWidget(radio, i % 3, i / 3);
    }
    labStyleButtons->button(int(MarkStyle::LabelPercent))->setChecked(true);

    SpeedButton8 = flatButton(QStringLiteral("SpeedButton8"), QStringLiteral("Повернуть"), Panel);
    SpeedButton8->setGeometry(544, 427 - kDesignStripTop, 68, 22);
    connect(SpeedButton8, &QToolButton::clicked, this, &ChartsPage::Rotate);
    SpeedButton9 = flatButton(QStringLiteral("SpeedButton9"), QStringLiteral("В буфер"), Panel);
    SpeedButton9->setGeometry(544, 451 - kDesignStripTop, 68, 22);
    connect(SpeedButton9, &QToolButton::clicked, this, &ChartsPage::Copy);

    CheckBox12 = new QCheckBox(QStringLiteral("Полоски"), Panel);
    CheckBox12->setObjectName(QStringLiteral("CheckBox12"));
    CheckBox12->setGeometry(616, 430 - kDesignStripTop, 90, 17);
    connect(CheckBox12, &QCheckBox::clicked, this, [this](bool on) { m_drawing->setPatterns(on); });
    CheckBox13 = new QCheckBox(QStringLiteral("Столбцами"), Panel);
    CheckBox13->setObjectName(QStringLiteral("CheckBox13"));
    CheckBox13->setGeometry(616, 446 - kDesignStripTop, 90, 17);

    SpeedButton7 = flatButton(QStringLiteral("SpeedButton7"), QStringLiteral("Печать"), Panel);
    SpeedButton7->resize(65, 22);
    connect(SpeedButton7, &QToolButton::clicked, this, &ChartsPage::Print);
}

void ChartsPage::layoutPage()
{
    const int stripTop = qMax(0, height() - kStripHeight);
    Chart1->setGeometry(0, 0, width(), stripTop);
    Panel->setGeometry(0, stripTop, width(), kStripHeight);
    // "Печать" keeps its distance from the right and bottom edges.
    SpeedButton7->move(width() - (kDesignWidth - 709), 435 - kDesignStripTop);
}

void ChartsPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

void ChartsPage::setReportSource(std::function<ReportViewSource()> source)
{
    m_source = std::move(source);
}

void ChartsPage::setNumberLocale(const reports::NumberLocale &locale)
{
    m_locale = locale;
    m_drawing->setNumberLocale(locale);
}

ChartQuantity ChartsPage::quantity() const
{
    return ChartQuantity(qMax(0, typeChartButtons->checkedId()));
}

int ChartsPage::labStyleIndex() const
{
    return qMax(0, labStyleButtons->checkedId());
}

void ChartsPage::setReportRunning(bool running)
{
    m_reportRunning = running;
    SpeedButton6->setEnabled(!running);
}

void ChartsPage::Draw()
{
    if (m_reportRunning)
        return;
    const bool bars = CheckBox13->isChecked();
    const MarkStyle style = markStyleFromIndex(labStyleIndex()).value_or(MarkStyle::LabelPercent);
    const ReportViewSource view = m_source ? m_source() : ReportViewSource{};
    ChartWalk walk;
    if (view.model)
        walk = readReportView(*view.model, view.treeShown, quantity(), m_locale);
    m_drawing->draw(walk.points, bars, style);
    if (walk.tooMany) {
        QMessageBox::warning(this, tooManyEntriesCaption(), tooManyEntriesMessage(), QMessageBox::Ok);
        return;
    }
    if (walk.error)
        showErrorBox(this, *walk.error);
}

void ChartsPage::Rotate()
{
    m_drawing->rotate();
}

void ChartsPage::Copy()
{
    QImage image(Chart1->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    Chart1->render(&painter);
    painter.end();
    QGuiApplication::clipboard()->setImage(image);
}

void ChartsPage::Print()
{
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>();
    QPrintDialog dialog(m_printer.get(), this);
    dialog.setWindowTitle(QStringLiteral("Печать"));
    if (dialog.exec() != QDialog::Accepted)
        return;
    printOn(*m_printer);
}

void ChartsPage::printOn(QPrinter &printer)
{
    const QPageLayout::Orientation before = printer.pageLayout().orientation();
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter painter;
    if (painter.begin(&printer)) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
        m_drawing->render(&painter, page, m_drawing->chart()->size());
        painter.end();
    } else {
        showErrorBox(this, QStringLiteral("Не удалось начать печать"));
    }
    printer.setPageOrientation(before);
}

} // namespace telvoro::charts
