#pragma once

#include "app/appcontext.h"
#include "import/importrun.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;

namespace telvoro {
class ElidedLabel;
}

namespace telvoro::import {

class RejectedLinesWindow;

// The import window: a borderless rounded green panel with the run's status,
// a progress gauge, the file being read and the "Определять направление"
// check box. Each time it is shown it runs one import over the current
// settings. A run that went well closes the window at once; otherwise it
// stays open with what went wrong until "Закрыть".
class ImportWindow : public QDialog, private import::ImportListener
{
    Q_OBJECT

public:
    explicit ImportWindow(app::AppContext &context, QWidget *parent = nullptr);
    ~ImportWindow() override;

    bool isRunning() const { return m_running; }
    // Asks a run that goes on to stop: the file being read is not stored,
    // the files before it are kept, and the window goes once the run ends.
    void requestStop();
    // The outcome of the last run.
    const import::ImportResult &lastResult() const { return m_result; }

    QLabel *m_statusLabel = nullptr;        // run status
    QLabel *m_callsLabel = nullptr;         // calls stored
    QProgressBar *m_gauge = nullptr;        // progress over the files
    ElidedLabel *m_fileLabel = nullptr;     // the file being read; the outcome at the end
    QToolButton *m_closeButton = nullptr;   // "Закрыть"
    QCheckBox *m_directionCheck = nullptr;  // "Определять направление"
    QPlainTextEdit *m_problems = nullptr;   // what could not be read or stored, shown when there is any
    QToolButton *m_rejectsButton = nullptr; // "Показать строки...", shown when lines were rejected
    // The rejected lines of the last run, once asked for.
    RejectedLinesWindow *rejectedLinesWindow() const { return m_rejectedLines; }

signals:
    void runFinished();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void runImport();
    void setPanelHeight(int height);
    // The outcome under the gauge on as many lines as it needs, what stands
    // below it moved down as far; 0 puts the one line back.
    void setSummaryExtra(int extra);
    void applyShape();
    void showProgress(const import::ImportProgress &progress);
    void showProblem(const QString &text);
    void showRejectedLines();

    // ImportListener
    void filesListed(const QStringList &files) override;
    void fileStarted(const import::ImportProgress &progress) override;
    void keepAlive(const import::ImportProgress &progress) override;
    void fileFinished(const import::ImportProgress &progress, import::FileOutcome outcome) override;
    void issueFound(const import::ImportIssue &issue) override;
    bool lookUpDirections() override;
    bool stopRequested() override;

    app::AppContext &m_context;
    import::ImportResult m_result;
    bool m_running = false;
    bool m_runPending = false;
    int m_panelHeight = 0;  // the panel's height without the summary's extra lines
    int m_summaryExtra = 0; // what the summary's extra lines take
    bool m_stopRequested = false;
    RejectedLinesWindow *m_rejectedLines = nullptr;
};

} // namespace telvoro::import
