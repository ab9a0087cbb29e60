#pragma once

#include "import/importrun.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QSortFilterProxyModel;
class QTableView;
class QToolButton;

namespace telvoro::import {

class RejectedLinesModel;

// The lines a run did not store, with file, line number, reason and text:
// filtered by reason, copied as tab-separated text ("Копировать" or Ctrl+C:
// the selected rows, or all shown when none is selected).
class RejectedLinesWindow : public QDialog
{
    Q_OBJECT

public:
    explicit RejectedLinesWindow(QWidget *parent = nullptr);
    void setSummary(const import::ImportSummary &summary);
    // The rows the filter lets through, selected ones only when any is selected.
    QList<import::RejectedLine> rowsToCopy() const;
    void copyRows() const;

    QComboBox *m_reasonFilter = nullptr; // "Все причины", then each reason met
    QTableView *m_table = nullptr;
    QLabel *m_countLabel = nullptr;
    QToolButton *m_copyButton = nullptr; // "Копировать"

private:
    void applyFilter();

    RejectedLinesModel *m_model = nullptr;
    QSortFilterProxyModel *m_filter = nullptr;
    qint64 m_total = 0;
};

} // namespace telvoro::import
