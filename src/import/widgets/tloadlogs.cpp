#include "import/widgets/tloadlogs.h"

#include "base/widgets/elidedlabel.h"
#include "import/logfiles.h"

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

const QColor kPanelGreen(192, 220, 192);
const QColor kGaugeBlue(0, 0, 255);

constexpr int kClientWidth = 430;
constexpr int kClientHeight = 115;
constexpr int kPanelWidth = 425;
constexpr int kShadowWidth = 423;
constexpr int kPanelHeightLess = 5; // the panel is this much lower than the client area
constexpr int kShadowDx = 7;
constexpr int kShadowDy = 5;
constexpr int kCorner = 14;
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
        p.fillRect(all, kPanelGreen);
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
        lines << QStringLiteral("Строк звонков не принято: %1. В них не читается цена или месяц, либо строка "
                                "слишком длинная. Проверьте настройки полей (страница «Оператор»).")
                     .arg(s.linesRejected);
    return lines;
}

} // namespace

TLoadLogs::TLoadLogs(app::AppContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("LoadLogs"));
    setWindowTitle(QApplication::applicationName());
    setModal(true);
    setFixedSize(kClientWidth, kClientHeight);

    // White around the panel is cut away by the window's shape; the controls
    // stand on the green panel.
    QFont font(QStringLiteral("MS Sans Serif"), 8);
    font.setStyleHint(QFont::SansSerif);
    setFont(font);
    QPalette look = palette();
    look.setColor(QPalette::Window, Qt::white);
    look.setColor(QPalette::Base, kPanelGreen);
    look.setColor(QPalette::Button, kPanelGreen);
    setPalette(look);

    // The top row: the count at the right, as wide as a ten-digit count
    // needs in the font at hand; the status takes what is left.
    const int countWidth = fontMetrics().horizontalAdvance(callsText(kWidestCount)) + 6;
    const int countLeft = kContentRight - countWidth;
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(kContentLeft, 10, countLeft - kContentLeft - 6, 17);

    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Label3->setGeometry(countLeft, 10, countWidth, 17);

    Gauge1 = new Gauge(this);
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    Gauge1->setGeometry(12, 32, 401, 20);
    Gauge1->setRange(0, kStepsPerFile);
    Gauge1->setValue(0);

    Label2 = new ElidedLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Label2->setGeometry(12, 56, 401, 17);

    ChDir = new QCheckBox(QStringLiteral("Определять направление"), this);
    ChDir->setObjectName(QStringLiteral("ChDir"));
    ChDir->setChecked(true);
    ChDir->setGeometry(12, 80, 220, 20);
    // A white box with a dark edge: drawn in the panel's colours the empty
    // box all but vanishes on the green.
    QPalette box = ChDir->palette();
    box.setColor(QPalette::Base, Qt::white);
    box.setColor(QPalette::Window, kPanelGreen.darker(150));
    ChDir->setPalette(box);

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("Закрыть"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setGeometry(323, 78, 90, 24);
    connect(SpeedButton1, &QToolButton::clicked, this, &QDialog::accept);

    Problems = new QPlainTextEdit(this);
    Problems->setObjectName(QStringLiteral("Problems"));
    Problems->setReadOnly(true);
    Problems->setFrameShape(QFrame::StyledPanel);
    Problems->setGeometry(12, kClientHeight - kPanelHeightLess, 401, kProblemsHeight - 10);
    Problems->hide();

    setPanelHeight(kClientHeight);
}

TLoadLogs::~TLoadLogs() = default;

void TLoadLogs::setPanelHeight(int height)
{
    setFixedSize(kClientWidth, height);
    applyShape();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(kClientWidth / 2, height / 2));
    }
}

// What shows is the panel and its shadow; the rest of the window is cut away.
void TLoadLogs::applyShape()
{
    const int panelHeight = height() - kPanelHeightLess;
    const auto rounded = [](const QRectF &rect) {
        QPainterPath path;
        path.addRoundedRect(rect, kCorner, kCorner);
        return QRegion(path.toFillPolygon().toPolygon());
    };
    setMask(rounded(QRectF(0, 0, kPanelWidth, panelHeight))
                .united(rounded(QRectF(kShadowDx, kShadowDy, kShadowWidth, panelHeight))));
}

void TLoadLogs::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    applyShape();
}

void TLoadLogs::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int panelHeight = height() - kPanelHeightLess;
    p.setPen(Qt::NoPen);
    p.setBrush(palette().color(QPalette::Shadow));
    p.drawRoundedRect(QRectF(kShadowDx, kShadowDy, kShadowWidth, panelHeight), kCorner, kCorner);
    p.setBrush(kPanelGreen);
    p.drawRoundedRect(QRectF(0, 0, kPanelWidth, panelHeight), kCorner, kCorner);
}

void TLoadLogs::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_running && !m_runPending) {
        m_runPending = true;
        // The run starts once the window is up, from the event loop of exec().
        QTimer::singleShot(0, this, &TLoadLogs::runImport);
    }
}

void TLoadLogs::runImport()
{
    m_runPending = false;
    if (m_running || !isVisible())
        return;
    m_running = true;
    m_stopRequested = false;

    Problems->clear();
    Problems->hide();
    setPanelHeight(kClientHeight);
    Label1->setText(QStringLiteral("Идет загрузка логов...."));
    Label2->clear();
    Label2->setToolTip({});
    Label3->clear();
    Gauge1->setRange(0, kStepsPerFile);
    Gauge1->setValue(0);
    SpeedButton1->setEnabled(false);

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
    Label1->setText(statusText(end));
    Label3->setText(callsText(s.callsStored));
    Label2->setText(summaryText(s, m_context.current.fileMask));
    Label2->setToolTip(Label2->text());
    // The gauge stays where the run got to: full after the last file, empty
    // when the tables could not be opened.
    SpeedButton1->setEnabled(true);
    m_running = false;
    if (end == RunEnd::Done || end == RunEnd::Stopped) {
        // Nothing to read up on, or a stop: the window goes at once.
        accept();
    } else {
        for (const QString &line : explanation(s, m_context.current))
            showProblem(line);
        // Read from the first problem on.
        Problems->moveCursor(QTextCursor::Start);
        Problems->ensureCursorVisible();
        SpeedButton1->setFocus();
    }
    emit runFinished();
}

void TLoadLogs::showProgress(const import::ImportProgress &progress)
{
    const double inFile = progress.fileBytes > 0 ? double(progress.fileBytesRead) / double(progress.fileBytes) : 0.0;
    Gauge1->setValue(progress.fileIndex * kStepsPerFile + int(inFile * kStepsPerFile));
    Label3->setText(callsText(progress.callsStored));
}

void TLoadLogs::filesListed(const QStringList &files)
{
    if (!files.isEmpty())
        Gauge1->setRange(0, int(std::min<qint64>(qint64(files.size()) * kStepsPerFile, INT_MAX)));
}

void TLoadLogs::fileStarted(const import::ImportProgress &progress)
{
    const QString path = import::displayFileName(progress.path);
    Label2->setText(QStringLiteral("Обрабатывается: ") + path);
    Label2->setToolTip(path);
    showProgress(progress);
    QCoreApplication::processEvents();
}

void TLoadLogs::keepAlive(const import::ImportProgress &progress)
{
    showProgress(progress);
    QCoreApplication::processEvents();
}

void TLoadLogs::fileFinished(const import::ImportProgress &progress, import::FileOutcome)
{
    Gauge1->setValue((progress.fileIndex + 1) * kStepsPerFile);
}

void TLoadLogs::issueFound(const import::ImportIssue &issue)
{
    showProblem(issueText(issue));
}

void TLoadLogs::showProblem(const QString &text)
{
    if (Problems->isHidden()) {
        setPanelHeight(kClientHeight + kProblemsHeight);
        Problems->show();
    }
    Problems->appendPlainText(text);
}

bool TLoadLogs::lookUpDirections()
{
    return ChDir->isChecked();
}

void TLoadLogs::requestStop()
{
    if (m_running)
        m_stopRequested = true;
}

bool TLoadLogs::stopRequested()
{
    return m_stopRequested;
}

// The window does not close while the run goes on.
void TLoadLogs::reject()
{
    if (!m_running)
        QDialog::reject();
}

void TLoadLogs::closeEvent(QCloseEvent *event)
{
    if (m_running)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace telvoro::import
