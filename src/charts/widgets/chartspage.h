#pragma once

#include "charts/chartdata.h"
#include "reports/numbertext.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAbstractItemModel;
class QAction;
class QButtonGroup;
class QChartView;
class QCheckBox;
class QFrame;
class QGroupBox;
class QMenu;
class QPrinter;
class QToolButton;

namespace telvoro::charts {

class ChartDrawing;

// The report view a chart reads: the model of the view shown on the
// report page, and whether that is the tree.
struct ReportViewSource
{
    const QAbstractItemModel *model = nullptr;
    bool treeShown = false;
};

// The "Диаграммы" page: the chart of the last report over its bottom strip
// of commands.
class ChartsPage : public QWidget
{
    Q_OBJECT

public:
    explicit ChartsPage(QWidget *parent = nullptr);
    ~ChartsPage() override;

    // Where draw finds the report view shown, asked at each draw.
    void setReportSource(std::function<ReportViewSource()> source);
    // The separators the report's number texts are written with.
    void setNumberLocale(const reports::NumberLocale &locale);

    // While a report runs its views' models are being filled: "Нарисовать"
    // is off and draw does nothing; the chart drawn before stays.
    void setReportRunning(bool running);

    // The page's commands.
    void draw();
    void print();
    void rotate();
    void copyToClipboard();
    // Prints the chart on `printer` in landscape, stretched to its page;
    // the printer's orientation is restored afterwards.
    void printOn(QPrinter &printer);

    charts::ChartDrawing *drawing() const { return m_drawing; }
    charts::ChartQuantity quantity() const;
    int markStyleIndex() const;

    QChartView *m_chartView = nullptr;
    QAction *m_copyAction = nullptr;       // "Копировать в буфер", the chart's pop-up
    QFrame *m_strip = nullptr;             // the bottom strip
    QToolButton *m_drawButton = nullptr;   // "Нарисовать"
    QGroupBox *m_quantityGroup = nullptr;  // " Тип ": money, time or count
    QGroupBox *m_markStyleGroup = nullptr; // " Вид меток "
    QButtonGroup *m_quantityButtons = nullptr;
    QButtonGroup *m_markStyleButtons = nullptr;
    QToolButton *m_rotateButton = nullptr; // "Повернуть"
    QToolButton *m_copyButton = nullptr;   // "В буфер"
    QCheckBox *m_patternsCheck = nullptr;  // "Полоски"
    QCheckBox *m_columnsCheck = nullptr;   // "Столбцами"
    QToolButton *m_printButton = nullptr;  // "Печать"

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildStrip();
    void layoutPage();

    charts::ChartDrawing *m_drawing = nullptr;
    std::function<ReportViewSource()> m_source;
    reports::NumberLocale m_locale = reports::NumberLocale::process();
    bool m_reportRunning = false;
    QMenu *m_chartMenu = nullptr;
    // Made at the first print (asking the system for its printers takes
    // time), then kept with the choices of the print dialog.
    std::unique_ptr<QPrinter> m_printer;
};

} // namespace telvoro::charts
