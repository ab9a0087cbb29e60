#pragma once

#include <QDialog>

class QLabel;
class QTableView;
class QToolButton;

namespace telvoro {
class ElidedLabel;
}

namespace telvoro::settings {

class LayoutPreviewModel;

// "Пример": the first lines of a log file as the layout being edited reads
// them, beside the settings dialog. It shows the dialog's model and asks the
// dialog for another file; what it shows follows the dialog's fields.
class LayoutPreviewWindow : public QDialog
{
    Q_OBJECT

public:
    LayoutPreviewWindow(LayoutPreviewModel &model, QWidget *parent);

    // Shows what the model holds now: the file, the column widths, the summary.
    void showModel();

    ElidedLabel *m_fileName = nullptr;
    QToolButton *m_chooseFileButton = nullptr; // "Файл…"
    QTableView *m_table = nullptr;
    QLabel *m_summary = nullptr;

signals:
    void chooseFileRequested();

private:
    LayoutPreviewModel &m_model;
};

} // namespace telvoro::settings
