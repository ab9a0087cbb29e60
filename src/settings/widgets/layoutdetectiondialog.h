#pragma once

#include "settings/layoutdetect.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QToolButton;

namespace telvoro::settings {

// "Определить": how well each layout reads a log file, best first, the best
// chosen. Nothing changes until "Применить", and only a built-in layout that
// reads the file can be applied; the dialog then accepts with chosen() set.
class LayoutDetectionDialog : public QDialog
{
    Q_OBJECT

public:
    LayoutDetectionDialog(const LayoutDetection &detection, const QString &fileName, QWidget *parent);

    // The layout to apply, after "Применить".
    const LayoutCandidate *chosen() const;

    QLabel *m_heading = nullptr;
    QListWidget *m_ranking = nullptr;
    QLabel *m_verdict = nullptr;
    QToolButton *m_applyButton = nullptr;  // "Применить"
    QToolButton *m_cancelButton = nullptr; // "Отменить"

private:
    void showChoice();

    LayoutDetection m_detection;
};

} // namespace telvoro::settings
