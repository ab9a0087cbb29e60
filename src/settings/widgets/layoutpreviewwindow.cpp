/*
 * Shows a layout's reading of a log file as a table, with the file's name above and a summary
 * below. The window keeps no copy of the data: LayoutPreviewModel feeds PreviewColours, which adds
 * colours by the model's own roles, and the table shows that proxy. Each reset of the model runs
 * showModel, which renews the name, the summary and the column widths. A click on the file button
 * is only passed on as chooseFileRequested.
 */
#include "settings/widgets/layoutpreviewwindow.h"

#include "base/widgets/elidedlabel.h"
#include "import/logfiles.h"
#include "settings/layoutpreview.h"

#include <QColor>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace telvoro::settings {

namespace {

// The preview's marks in colour: a field that keeps its line from being
// stored on red, a line that is no call in grey.
class PreviewColours final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // Answers the two colour roles itself and passes the rest to the source. The source must give
    // a negative kFaultRole for a cell without a fault, as an empty QVariant turns into 0 and
    // would be painted red.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::BackgroundRole) {
            if (QIdentityProxyModel::data(index, LayoutPreviewModel::kFaultRole).toInt() >= 0)
                return QColor(255, 190, 190);
            return {};
        }
        if (role == Qt::ForegroundRole) {
            const auto kind = PreviewLineKind(QIdentityProxyModel::data(index, LayoutPreviewModel::kKindRole).toInt());
            if (kind == PreviewLineKind::PassedOver || kind == PreviewLineKind::Subscriber)
                return QColor(110, 110, 110);
            return {};
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Wider texts lose their middle; the tool tip or the line's text has them whole.
constexpr int kWidestColumn = 110;

} // namespace

// The model is kept by reference and not owned, so it must outlive the window.
LayoutPreviewWindow::LayoutPreviewWindow(LayoutPreviewModel &model, QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint)
    , m_model(model)
{
    setObjectName(QStringLiteral("LayoutPreview"));
    setWindowTitle(QStringLiteral("Пример: строки лога по формату"));
    setModal(false);
    // The settings dialog's own small type, though a window of its own.
    if (parent)
        setFont(parent->font());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);

    auto *fileRow = new QHBoxLayout;
    fileRow->setSpacing(6);
    fileRow->addWidget(new QLabel(QStringLiteral("Файл:"), this));
    m_fileName = new ElidedLabel(this);
    m_fileName->setObjectName(QStringLiteral("PreviewFile"));
    // Ignored keeps a long file name from forcing the window wider; the label gets the width its
    // neighbours leave.
    m_fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileRow->addWidget(m_fileName, 1);
    m_chooseFileButton = new QToolButton(this);
    m_chooseFileButton->setObjectName(QStringLiteral("PreviewChooseFile"));
    m_chooseFileButton->setText(QStringLiteral("Файл…"));
    m_chooseFileButton->setToolTip(QStringLiteral("Показать другой файл лога"));
    connect(m_chooseFileButton, &QToolButton::clicked, this, &LayoutPreviewWindow::chooseFileRequested);
    fileRow->addWidget(m_chooseFileButton);
    layout->addLayout(fileRow);

    auto *colours = new PreviewColours(this);
    colours->setSourceModel(&m_model);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("PreviewTable"));
    m_table->setModel(colours);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideMiddle);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 4);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("PreviewSummary"));
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_summary);

    // Slots run in the order they were connected, and setSourceModel above tied the proxy to the
    // model first. So the proxy and the table have already reset when showModel measures the
    // columns.
    connect(&m_model, &QAbstractItemModel::modelReset, this, &LayoutPreviewWindow::showModel);
    resize(860, 380);
    // The model may be filled already, and then no reset would come to show it.
    showModel();
}

void LayoutPreviewWindow::showModel()
{
    const QString path = m_model.sample().path;
    const QString shown =
        path.isEmpty() ? QStringLiteral("не выбран") : import::displayFileName(QDir::toNativeSeparators(path));
    m_fileName->setText(shown);
    m_fileName->setToolTip(shown);
    m_summary->setText(m_model.summary());
    // The columns fit their texts, the line's own text excepted: it takes
    // what is left and is read whole from its tool tip.
    QHeaderView *header = m_table->horizontalHeader();
    // Covers the columns numbered below PreviewLineText; the line's text has to stay the last
    // column for the stretch set in the constructor to reach it.
    for (int column = 0; column < PreviewLineText; ++column) {
        m_table->resizeColumnToContents(column);
        // A column whose text needs 180 pixels is cut to 110, one that needs 60 keeps 60.
        header->resizeSection(column, std::min(header->sectionSize(column), kWidestColumn));
    }
}

} // namespace telvoro::settings
