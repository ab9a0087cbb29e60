#include "import/widgets/importwindow.h"

#include "base/widgets/elidedlabel.h"
#include "base/widgets/theme.h"
#include "import/logfiles.h"
#include "import/widgets/rejectedlineswindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace telvoro::import {

namespace {

const QColor kGaugeBlue(0, 0, 255);

constexpr int kClientWidth = 430;
constexpr int kClientHeight = 115;
constexpr int kPanelWidth = 425;
constexpr int kShadowWidth = 423;
constexpr int kPanelHeightLess = 5; // the panel is this much lower than the client area
constexpr int kShadowDx = 7;
constexpr int kShadowDy = 5;
constexpr int kProblemsHeight = 130;
constexpr int kContentLeft = 12;
constexpr int kContentRight = 413;
// The largest count the "Добавлено" label is sized for.
constexpr qint64 kWidestCount = 9999999999;
// Gauge steps per file, so that a long file moves the bar as it is read.
constexpr int kStepsPerFile = 1000;

// The progress gauge: the percentage in the middle, black over the green
// background and white over the blue bar.
class Gauge : public QProgressBar
{
public:
    using QProgressBar::QProgressBar;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect all = rect();
        p.fillRect(all, theme::kGreen);
        const qint64 span = qint64(maximum()) - minimum();
        const double fraction = span > 0 ? double(value() - minimum()) / double(span) : 0.0;
        const QRect inner = all.adjusted(1, 1, -1, -1);
        const QRect bar(inner.left(), inner.top(), int(inner.width() * fraction), inner.height());
        p.fillRect(bar, kGaugeBlue);
        const QString percent = QString::number(int(fraction * 100)) + u'%';
        p.setPen(Qt::black);
        p.setClipRegion(QRegion(inner).subtracted(QRegion(bar)));
        p.drawText(inner, Qt::AlignCenter, percent);
        p.setPen(Qt::white);
        p.setClipRect(bar);
        p.drawText(inner, Qt::AlignCenter, percent);
        p.setClipping(false);
        p.setPen(palette().color(QPalette::Dark));
        p.drawRect(all.adjusted(0, 0, -1, -1));
    }
};

QString callsText(qint64 stored)
{
    return QStringLiteral("Добавлено: ") + QString::number(stored) + QStringLiteral(" звонков");
}

QString issueText(const import::ImportIssue &issue)
{
    using Kind = import::ImportIssue::Kind;
    switch (issue.kind) {
    case Kind::FolderUnreadable:
        return QStringLiteral("Папка %1 не читается: %2").arg(issue.path, issue.reason);
    case Kind::FileUnreadable:
        return QStringLiteral("Файл %1 не прочитан, из него ничего не загружено: %2").arg(issue.path, issue.reason);
    case Kind::FileNotStored:
        return QStringLiteral("Файл %1 не сохранен, из него ничего не загружено: %2").arg(issue.path, issue.reason);
    case Kind::TablesUnusable:
        return QStringLiteral("Таблицы не открываются, логи не загружены: %1").arg(issue.reason);
    case Kind::FileNotRecognised:
        return QStringLiteral("Файл %1 не распознан, из него ничего не загружено: %2").arg(issue.path, issue.reason);
    case Kind::FileStillWritten:
        return QStringLiteral("Файл %1 отложен до следующей загрузки: %2").arg(issue.path, issue.reason);
    }
    return issue.reason;
}

// How a run ended, as the window tells it.
enum class RunEnd {
    Stopped,    // asked to stop before its last file was through
    Done,       // every file read or passed over as read before; nothing failed, no line refused
    NoFiles,    // no file matches the mask
    WithErrors, // some files read, but something failed or lines were refused
    NotLoaded,  // nothing read: every file failed, or the tables could not be opened
};

RunEnd runEnd(const import::ImportSummary &s)
{
    if (s.stopped)
        return RunEnd::Stopped;
    if (s.filesFound == 0 && s.issues.isEmpty())
        return RunEnd::NoFiles;
    if (s.filesRead + s.filesSkipped == 0)
        return RunEnd::NotLoaded;
    if (!s.issues.isEmpty() || s.filesFailed > 0 || s.linesRejected > 0)
        return RunEnd::WithErrors;
    return RunEnd::Done;
}

QString statusText(RunEnd end)
{
    switch (end) {
    case RunEnd::Stopped:
        return QStringLiteral("Загрузка логов прервана.");
    case RunEnd::Done:
        return QStringLiteral("Логи успешно загружены.");
    case RunEnd::NoFiles:
        return QStringLiteral("Логи не найдены.");
    case RunEnd::WithErrors:
        return QStringLiteral("Логи загружены с ошибками.");
    case RunEnd::NotLoaded:
        return QStringLiteral("Логи не загружены.");
    }
    return {};
}

// The one line under the gauge at the end of a run.
QString summaryText(const import::ImportSummary &s, const QString &mask)
{
    if (s.filesFound == 0 && s.issues.isEmpty())
        return QStringLiteral("Файлы по маске «%1» не найдены.").arg(mask);
    QString text = QStringLiteral("Загружено файлов: %1 из %2").arg(s.filesRead).arg(s.filesFound);
    if (s.filesSkipped > 0)
        text += QStringLiteral(", уже были загружены: %1").arg(s.filesSkipped);
    if (s.filesFailed > 0)
        text += QStringLiteral(", с ошибкой: %1").arg(s.filesFailed);
    if (s.linesRejected > 0)
        text += QStringLiteral(", строк не принято: %1").arg(s.linesRejected);
    return text + u'.';
}

// What the user is told under the run's problems, and what to look at.
QStringList explanation(const import::ImportSummary &s, const CurrentSettings &settings)
{
    QStringList lines;
    if (s.filesFound == 0 && s.issues.isEmpty()) {
        lines << QStringLiteral("В папке %1 и ее подпапках нет файлов по маске «%2». Проверьте путь к логам "
                                "и формат имени в настройках (страница «Пути/Формат»).")
                     .arg(settings.logFolder, settings.fileMask);
        return lines;
    }
    if (s.filesFailed > 0)
        lines << QStringLiteral("Файлов не загружено из-за ошибок: %1. Остальные файлы загружены; "
                                "после исправления загрузите логи еще раз — загруженные файлы пропускаются.")
                     .arg(s.filesFailed);
    if (s.linesRejected > 0)
        lines << QStringLiteral("Строк звонков не принято: %1. В них не читается дата, время, цена или месяц, "
                                "либо строка слишком короткая или длинная. Проверьте настройки полей (страница "
                                "«Оператор»); «Показать строки...» называет каждую строку и причину.")
                     .arg(s.linesRejected);
    return lines;
}

} // namespace

ImportWindow::ImportWindow(app::AppContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("LoadLogs"));
    setWindowTitle(QApplication::applicationName());
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);

    // White around the panel is cut away by the window's shape; the controls
    // stand on the green panel.
    setFont(theme::designFont());
    QPalette look = palette();
    look.setColor(QPalette::Window, Qt::white);
    look.setColor(QPalette::Base, theme::kGreen);
    look.setColor(QPalette::Button, theme::kGreen);
    setPalette(look);

    // The top row: the count at the right, as wide as a ten-digit count
    // needs in the font at hand; the status takes what is left.
    const int countWidth = fontMetrics().horizontalAdvance(callsText(kWidestCount)) + 6;
    const int countLeft = kContentRight - countWidth;
    m_statusLabel = new QLabel(this);
    m_statusLabel->setObjectName(QStringLiteral("Label1"));
    m_statusLabel->setGeometry(kContentLeft, 10, countLeft - kContentLeft - 6, 17);

    m_callsLabel = new QLabel(this);
    m_callsLabel->setObjectName(QStringLiteral("Label3"));
    m_callsLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_callsLabel->setGeometry(countLeft, 10, countWidth, 17);

    m_gauge = new Gauge(this);
    m_gauge->setObjectName(QStringLiteral("Gauge1"));
    m_gauge->setGeometry(12, 32, 401, 20);
    m_gauge->setRange(0, kStepsPerFile);
    m_gauge->setValue(0);

    m_fileLabel = new ElidedLabel(this);
    m_fileLabel->setObjectName(QStringLiteral("Label2"));
    m_fileLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_fileLabel->setGeometry(12, 56, 401, 17);

    m_directionCheck = new QCheckBox(QStringLiteral("Определять направление"), this);
    m_directionCheck->setObjectName(QStringLiteral("ChDir"));
    m_directionCheck->setChecked(true);
    m_directionCheck->setGeometry(12, 80, 186, 20);
    // A white box with a dark edge: drawn in the panel's colours the empty
    // box all but vanishes on the green.
    QPalette box = m_directionCheck->palette();
    box.setColor(QPalette::Base, Qt::white);
    box.setColor(QPalette::Window, theme::kGreen.darker(150));
    m_directionCheck->setPalette(box);

    m_closeButton = new QToolButton(this);
    m_closeButton->setObjectName(QStringLiteral("SpeedButton1"));
    m_closeButton->setText(QStringLiteral("Закрыть"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setGeometry(323, 78, 90, 24);
    connect(m_closeButton, &QToolButton::clicked, this, &QDialog::accept);

    m_rejectsButton = new QToolButton(this);
    m_rejectsButton->setObjectName(QStringLiteral("ShowRejected"));
    m_rejectsButton->setText(QStringLiteral("Показать строки..."));
    m_rejectsButton->setToolTip(QStringLiteral("Строки логов, которые не загружены, и причины"));
    m_rejectsButton->setAutoRaise(true);
    m_rejectsButton->setGeometry(200, 78, 122, 24);
    m_rejectsButton->hide();
    connect(m_rejectsButton, &QToolButton::clicked, this, &ImportWindow::showRejectedLines);

    m_problems = new QPlainTextEdit(this);
    m_problems->setObjectName(QStringLiteral("Problems"));
    m_problems->setReadOnly(true);
    m_problems->setFrameShape(QFrame::StyledPanel);
    m_problems->setGeometry(12, kClientHeight - kPanelHeightLess, 401, kProblemsHeight - 10);
    m_problems->hide();

    setPanelHeight(kClientHeight);
}

ImportWindow::~ImportWindow() = default;

void ImportWindow::setPanelHeight(int panelHeight)
{
    m_panelHeight = panelHeight;
    const int height = panelHeight + m_summaryExtra;
    setFixedSize(kClientWidth, height);
    applyShape();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(kClientWidth / 2, height / 2));
    }
}

void ImportWindow::setSummaryExtra(int extra)
{
    m_summaryExtra = extra;
    m_fileLabel->setWrapped(extra > 0);
    m_fileLabel->setGeometry(12, 56, 401, 17 + extra);
    m_directionCheck->move(12, 80 + extra);
    m_closeButton->move(323, 78 + extra);
    m_problems->move(12, kClientHeight - kPanelHeightLess + extra);
    setPanelHeight(m_panelHeight);
}

// What shows is the panel and its shadow; the rest of the window is cut away.
void ImportWindow::applyShape()
{
    const int panelHeight = height() - kPanelHeightLess;
    const auto rounded = [](const QRectF &rect) {
        QPainterPath path;
        path.addRoundedRect(rect, theme::kPanelCorner, theme::kPanelCorner);
        return QRegion(path.toFillPolygon().toPolygon());
    };
    setMask(rounded(QRectF(0, 0, kPanelWidth, panelHeight))
                .united(rounded(QRectF(kShadowDx, kShadowDy, kShadowWidth, panelHeight))));
}

void ImportWindow::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    applyShape();
}

void ImportWindow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int panelHeight = height() - kPanelHeightLess;
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Shadow));
    p.drawRoundedRect(QRectF(kShadowDx, kShadowDy, kShadowWidth, panelHeight), theme::kPanelCorner,
                      theme::kPanelCorner);
    p.setBrush(theme::kGreen);
    p.drawRoundedRect(QRectF(0, 0, kPanelWidth, panelHeight), theme::kPanelCorner, theme::kPanelCorner);
}

void ImportWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_running && !m_runPending) {
        m_runPending = true;
        // The run starts once the window is up, from the event loop of exec().
        QTimer::singleShot(0, this, &ImportWindow::runImport);
    }
}

void ImportWindow::runImport()
{
    m_runPending = false;
    if (m_running || !isVisible())
        return;
    m_running = true;
    m_stopRequested = false;

    m_problems->clear();
    m_problems->hide();
    m_panelHeight = kClientHeight;
    setSummaryExtra(0);
    m_statusLabel->setText(QStringLiteral("Идет загрузка логов...."));
    m_fileLabel->clear();
    m_fileLabel->setToolTip({});
    m_callsLabel->clear();
    m_gauge->setRange(0, kStepsPerFile);
    m_gauge->setValue(0);
    m_closeButton->setEnabled(false);
    m_rejectsButton->hide();

    m_result = {};
    try {
        m_result = import::ImportRun(m_context.current, app::baseLocation(m_context)).run(*this);
    } catch (const std::exception &e) {
        // Nothing the run itself throws is expected here; it is shown like a problem.
        m_result.summary.issues.append(
            {import::ImportIssue::Kind::TablesUnusable, m_context.dataFolder, QString::fromLocal8Bit(e.what())});
        issueFound(m_result.summary.issues.last());
    }
    m_context.importedNumberList = m_result.importedNumberList;

    const import::ImportSummary &s = m_result.summary;
    const RunEnd end = runEnd(s);
    m_statusLabel->setText(statusText(end));
    m_callsLabel->setText(callsText(s.callsStored));
    m_fileLabel->setText(summaryText(s, m_context.current.fileMask));
    m_fileLabel->setToolTip(m_fileLabel->text());
    // A summary too long for its line wraps onto more.
    if (m_fileLabel->fontMetrics().horizontalAdvance(m_fileLabel->text()) > m_fileLabel->contentsRect().width()) {
        m_fileLabel->setWrapped(true);
        setSummaryExtra(qMax(0, m_fileLabel->heightForWidth(m_fileLabel->width()) - m_fileLabel->height()));
    }
    // The gauge stays where the run got to: full after the last file, empty
    // when the tables could not be opened.
    m_closeButton->setEnabled(true);
    m_rejectsButton->setVisible(!s.rejectedLines.isEmpty());
    m_running = false;
    if (end == RunEnd::Done || end == RunEnd::Stopped) {
        // Nothing to read up on, or a stop: the window goes at once.
        accept();
    } else {
        for (const QString &line : explanation(s, m_context.current))
            showProblem(line);
        // Read from the first problem on.
        m_problems->moveCursor(QTextCursor::Start);
        m_problems->ensureCursorVisible();
        m_closeButton->setFocus();
    }
    emit runFinished();
}

void ImportWindow::showProgress(const import::ImportProgress &progress)
{
    const double inFile = progress.fileBytes > 0 ? double(progress.fileBytesRead) / double(progress.fileBytes) : 0.0;
    m_gauge->setValue(progress.fileIndex * kStepsPerFile + int(inFile * kStepsPerFile));
    m_callsLabel->setText(callsText(progress.callsStored));
}

void ImportWindow::filesListed(const QStringList &files)
{
    if (!files.isEmpty())
        m_gauge->setRange(0, int(std::min<qint64>(qint64(files.size()) * kStepsPerFile, INT_MAX)));
}

void ImportWindow::fileStarted(const import::ImportProgress &progress)
{
    const QString path = import::displayFileName(progress.path);
    m_fileLabel->setText(QStringLiteral("Обрабатывается: ") + path);
    m_fileLabel->setToolTip(path);
    showProgress(progress);
    QCoreApplication::processEvents();
}

void ImportWindow::keepAlive(const import::ImportProgress &progress)
{
    showProgress(progress);
    QCoreApplication::processEvents();
}

void ImportWindow::fileFinished(const import::ImportProgress &progress, import::FileOutcome)
{
    m_gauge->setValue((progress.fileIndex + 1) * kStepsPerFile);
}

void ImportWindow::issueFound(const import::ImportIssue &issue)
{
    showProblem(issueText(issue));
}

void ImportWindow::showProblem(const QString &text)
{
    if (m_problems->isHidden()) {
        setPanelHeight(kClientHeight + kProblemsHeight);
        m_problems->show();
    }
    m_problems->appendPlainText(text);
}

void ImportWindow::showRejectedLines()
{
    if (!m_rejectedLines)
        m_rejectedLines = new RejectedLinesWindow(this);
    m_rejectedLines->setSummary(m_result.summary);
    m_rejectedLines->show();
    m_rejectedLines->raise();
}

bool ImportWindow::lookUpDirections()
{
    return m_directionCheck->isChecked();
}

void ImportWindow::requestStop()
{
    if (m_running)
        m_stopRequested = true;
}

bool ImportWindow::stopRequested()
{
    return m_stopRequested;
}

// The window does not close while the run goes on.
void ImportWindow::reject()
{
    if (!m_running)
        QDialog::reject();
}

void ImportWindow::closeEvent(QCloseEvent *event)
{
    if (m_running)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace telvoro::import
