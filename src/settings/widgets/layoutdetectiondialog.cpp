/*
 * Shows a ranking of layouts and lets the user take one of them. The constructor copies the
 * detection and adds one list row per score in the same order, so a row number serves as an index
 * into the ranking. Each change of row runs showChoice, which words the verdict and switches the
 * apply button by what chosen() returns. The caller reads chosen() once the dialog is accepted.
 */
#include "settings/widgets/layoutdetectiondialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace telvoro::settings {

LayoutDetectionDialog::LayoutDetectionDialog(const LayoutDetection &detection, const QString &fileName, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_detection(detection)
{
    setObjectName(QStringLiteral("LayoutDetection"));
    setWindowTitle(QStringLiteral("Определение формата"));
    setModal(true);
    if (parent)
        setFont(parent->font());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("DetectionFile"));
    m_heading->setWordWrap(true);
    m_heading->setText(detection.sampled > 0 ? QStringLiteral("Файл %1: строк, похожих на звонки, в начале файла — %2.")
                                                   .arg(fileName)
                                                   .arg(detection.sampled)
                                             : QStringLiteral("Файл %1.").arg(fileName));
    layout->addWidget(m_heading);

    m_ranking = new QListWidget(this);
    m_ranking->setObjectName(QStringLiteral("DetectionRanking"));
    for (const LayoutScore &score : detection.ranking)
        m_ranking->addItem(scoreText(score, detection.sampled));
    // As high as its rows: a line a layout.
    m_ranking->setFixedHeight(m_ranking->sizeHintForRow(0) * std::max(int(detection.ranking.size()), 1) +
                              2 * m_ranking->frameWidth() + 4);
    layout->addWidget(m_ranking);
    // Scores of nothing tell nothing.
    m_ranking->setVisible(detection.sampled > 0);

    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("DetectionVerdict"));
    m_verdict->setWordWrap(true);
    layout->addWidget(m_verdict);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_applyButton = new QToolButton(this);
    m_applyButton->setObjectName(QStringLiteral("DetectionApply"));
    m_applyButton->setText(QStringLiteral("Применить"));
    m_cancelButton = new QToolButton(this);
    m_cancelButton->setObjectName(QStringLiteral("DetectionCancel"));
    m_cancelButton->setText(QStringLiteral("Отменить"));
    buttons->addWidget(m_applyButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    connect(m_applyButton, &QToolButton::clicked, this, &QDialog::accept);
    connect(m_cancelButton, &QToolButton::clicked, this, &QDialog::reject);
    // showChoice writes to m_verdict and m_applyButton, so this connection waits until both exist.
    connect(m_ranking, &QListWidget::currentRowChanged, this, &LayoutDetectionDialog::showChoice);

    if (detection.found())
        m_ranking->setCurrentRow(0);
    // Needed when no row was chosen above, as no change of row has then set the verdict or the
    // button.
    showChoice();
    // Sized last, when the verdict's text already counts in the size hint; the width is at least
    // 380 pixels.
    resize(std::max(sizeHint().width(), 380), sizeHint().height());
}

// Null unless the current row has a preset and read at least one line. The pointer leads into
// m_detection, so it is good only while the dialog lives.
const LayoutCandidate *LayoutDetectionDialog::chosen() const
{
    const int row = m_ranking->currentRow();
    if (row < 0 || row >= m_detection.ranking.size())
        return nullptr;
    const LayoutScore &score = m_detection.ranking.at(row);
    return score.candidate.preset && score.read > 0 ? &score.candidate : nullptr;
}

void LayoutDetectionDialog::showChoice()
{
    // The tests go from the whole file down to the chosen row, and their order matters: row is
    // checked for -1 before it indexes the ranking, and a layout that reads nothing is told so
    // before its preset is looked at.
    QString verdict;
    const int row = m_ranking->currentRow();
    if (m_detection.sampled == 0)
        verdict = QStringLiteral("Ни один формат не читает этот файл: в нём нет строк, похожих на звонки.");
    else if (!m_detection.found())
        verdict = QStringLiteral("Ни один формат не читает звонки этого файла.");
    else if (row < 0)
        verdict = QStringLiteral("Выберите формат.");
    else if (const LayoutScore &score = m_detection.ranking.at(row); score.read == 0)
        verdict = QStringLiteral("Этот формат не читает звонки файла.");
    else if (!score.candidate.preset)
        verdict = QStringLiteral("Это формат, что сейчас в полях: менять нечего.");
    else
        verdict = QStringLiteral("«Применить» заполнит поля форматом «%1»; сохраняет их «Сохранить».")
                      .arg(score.candidate.name);
    m_verdict->setText(verdict);
    // The button follows the same test the caller relies on: a row with read 0, or one without a
    // preset, leaves it off.
    m_applyButton->setEnabled(chosen() != nullptr);
}

} // namespace telvoro::settings
