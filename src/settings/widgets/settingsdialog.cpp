/*
 * Builds the modal settings window, carries its values between the controls and the store, and
 * tries the log layout on a real file. Values travel as one SettingsEditState: loading, presets
 * and saving work on that state, while editState() and setEditState() read and write the widgets.
 * The first showing fills the controls from the store, and save() writes their texts back and
 * refreshes the application context. The server test, the sample reading and the layout detection
 * run as background tasks that take copies of their input and give their results to handlers of
 * the dialog. Both pages must exist before the styling and the change watching, which look their
 * controls up.
 */
#include "settings/widgets/settingsdialog.h"

#include "base/backgroundtask.h"
#include "base/widgets/elidedlabel.h"
#include "base/widgets/errorbox.h"
#include "base/widgets/theme.h"
#include "import/logfiles.h"
#include "import/logsample.h"
#include "settings/folderplaces.h"
#include "settings/layoutpreview.h"
#include "settings/presets.h"
#include "settings/widgets/closeupcombobox.h"
#include "settings/widgets/foldertreemodel.h"
#include "settings/widgets/layoutdetectiondialog.h"
#include "settings/widgets/layoutpreviewwindow.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>

namespace telvoro::settings {

namespace {

constexpr int kTypeColumnWidth = 100;
// How long the fields rest before the preview follows them.
constexpr int kPreviewDelayMs = 200;

// A text field; with a sample, just wide enough to show it whole.
QLineEdit *makeEdit(QWidget *parent, const QString &name, const QString &sample = QString())
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // Without a sample the width stays open for the layout to stretch. With one it is fixed at the
    // text's width plus 14 pixels, measured in the font the field has at this moment, so the
    // dialog's font has to be set before the pages are built.
    if (!sample.isEmpty())
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(sample) + 14);
    return edit;
}

QLabel *makeLabel(QWidget *parent, const QString &text, const QString &hint = QString())
{
    auto *label = new QLabel(text, parent);
    if (!hint.isEmpty())
        label->setToolTip(hint);
    return label;
}

QToolButton *makeButton(QWidget *parent, const QString &name, const QString &text)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

// The order of steps here matters: the font comes before the pages, since field widths are
// measured from it. The pages and the bottom strip come before applyLook(), and the preview timer
// before watchLayoutFields(), whose handler starts it. No stored value is read here; that waits
// for showEvent().
SettingsDialog::SettingsDialog(app::AppContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("PagesDlg"));
    setWindowTitle(QStringLiteral("Настройки"));
    setModal(true);
    setFixedSize(548, 401);
    // The dialog is laid out for the small dialog type.
    QFont small = font();
    // One point below the inherited size, but never under 7: a 9 point font becomes 8, a 7.5 point
    // font becomes 7. A font sized in pixels reports -1 points, so it ends at 7 as well.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    setFont(small);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    m_pages->setDocumentMode(true);
    m_operatorPage = buildOperatorPage();
    m_pathsPage = buildPathsPage();
    m_pages->addTab(m_operatorPage, QStringLiteral("Оператор"));
    m_pages->addTab(m_pathsPage, QStringLiteral("Пути/Формат"));
    m_pages->setCurrentWidget(m_operatorPage);
    // The layout tried on a log file, shown line by line or found: in the
    // free end of the tab row, with the layout's page.
    auto *trials = new QWidget(m_pages);
    m_previewButton = makeButton(trials, QStringLiteral("PreviewButton"), QStringLiteral("Пример"));
    m_previewButton->setToolTip(QStringLiteral("Первые строки лога, как их прочтёт загрузка с этими полями"));
    m_detectButton = makeButton(trials, QStringLiteral("DetectButton"), QStringLiteral("Определить"));
    m_detectButton->setToolTip(QStringLiteral("Найти формат, который читает лог: встроенные и этот"));
    connect(m_previewButton, &QToolButton::clicked, this, &SettingsDialog::showPreview);
    connect(m_detectButton, &QToolButton::clicked, this, &SettingsDialog::detectLayout);
    auto *trialsLayout = new QHBoxLayout(trials);
    trialsLayout->setContentsMargins(0, 1, 0, 1);
    trialsLayout->setSpacing(4);
    trialsLayout->addWidget(m_previewButton);
    trialsLayout->addWidget(m_detectButton);
    m_pages->setCornerWidget(trials, Qt::TopRightCorner);
    // Connected after the operator page was made current, so the buttons simply start out visible
    // and are hidden or shown on each later page change.
    connect(m_pages, &QTabWidget::currentChanged, trials,
            [this, trials] { trials->setVisible(m_pages->currentWidget() == m_operatorPage); });
    layout->addWidget(m_pages, 1);
    layout->addWidget(buildBottomStrip());

    // Has to follow both pages and the bottom strip: it styles the buttons through their members
    // and finds the text fields by searching the dialog's children, so a field created later would
    // stay unstyled.
    applyLook();

    // The model exists from the start, while the window that shows it is made only when first
    // asked for. Results of a sample reading therefore always have a place to go.
    m_previewModel = new LayoutPreviewModel(this);
    m_previewTimer = new QTimer(this);
    // Single shot, and started anew by each change, so a burst of edits gives one refresh. Changes
    // at 0, 150 and 300 ms lead to a single refresh at about 500 ms.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(kPreviewDelayMs);
    connect(m_previewTimer, &QTimer::timeout, this, &SettingsDialog::refreshPreview);
    watchLayoutFields();

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        // The top left corner is the desktop's centre less half the dialog's size. On a free area
        // of 1920 by 1040 the centre is (959, 519), which puts the 548 by 401 dialog at (685,
        // 319). Without a screen the position is left to the window system.
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }
}

SettingsDialog::~SettingsDialog()
{
    // The fields tell their changes as they go too: that must not reach a
    // dialog half gone.
    for (QLineEdit *edit : m_operatorPage->findChildren<QLineEdit *>())
        disconnect(edit, nullptr, this, nullptr);
    // These disconnects, with the loop above, mirror the senders in watchLayoutFields(): text
    // fields, field type buttons and the call type model. A sender added there needs its
    // disconnect here too, because child widgets are destroyed only after this class's own members
    // are gone.
    disconnect(m_fieldTypeButtons, nullptr, this, nullptr);
    disconnect(m_callTypes->model(), nullptr, this, nullptr);
}

// Creates the controls with neutral contents and wires the ones that act within the page. The
// stored values arrive later through setEditState().
QWidget *SettingsDialog::buildOperatorPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(4, 4, 4, 2);
    pageLayout->setSpacing(4);

    // Top band: the operator, the field type and the line-wide settings.
    auto *band = new QGridLayout;
    band->setHorizontalSpacing(6);
    band->setVerticalSpacing(3);

    m_operatorChoice = new CloseUpComboBox(page);
    m_operatorChoice->setObjectName(QStringLiteral("ComboBox1"));
    m_operatorChoice->addItems(operatorNames());
    // Adding items to an empty combo box selects the first one. Index -1 takes that back, so that
    // no operator appears chosen before the store has been read.
    m_operatorChoice->setCurrentIndex(-1);
    // The preset hangs on closedUp and not on the change of index. setEditState() sets the index
    // itself, and with an index signal each load would overwrite the user's stored field values
    // with the operator's preset.
    connect(m_operatorChoice, &CloseUpComboBox::closedUp, this, &SettingsDialog::applyOperatorPreset);

    m_fieldTypeGroup = new QGroupBox(QStringLiteral(" Тип полей "), page);
    m_fieldTypeGroup->setObjectName(QStringLiteral("TypeRep"));
    auto *typeLayout = new QHBoxLayout(m_fieldTypeGroup);
    typeLayout->setContentsMargins(6, 0, 6, 2);
    m_delimitedFields = new QRadioButton(QStringLiteral("с разделителями"), m_fieldTypeGroup);
    m_fixedWidthFields = new QRadioButton(QStringLiteral("фиксир. длинны"), m_fieldTypeGroup);
    typeLayout->addWidget(m_delimitedFields);
    typeLayout->addWidget(m_fixedWidthFields);
    m_fieldTypeButtons = new QButtonGroup(this);
    // The button ids 0 and 1 are the very numbers that SettingsEditState::fieldType carries, so
    // swapping them would swap the meaning of stored settings.
    m_fieldTypeButtons->addButton(m_delimitedFields, 0);
    m_fieldTypeButtons->addButton(m_fixedWidthFields, 1);
    m_delimitedFields->setChecked(true);

    // Each field is made wide enough for the longest text the presets put in.
    m_phoneLineMarker = makeEdit(page, QStringLiteral("Edit13"), QStringLiteral("Моб.номер:"));
    m_phonePosition = makeEdit(page, QStringLiteral("Edit26"), QStringLiteral("0000"));
    m_phoneLength = makeEdit(page, QStringLiteral("Edit27"), QStringLiteral("0000"));
    m_fieldDelimiter = makeEdit(page, QStringLiteral("Edit11"), QStringLiteral("0000"));
    m_dateFormat = makeEdit(page, QStringLiteral("Edit22"), QStringLiteral("dd.mm.yyyy"));
    m_timeFormat = makeEdit(page, QStringLiteral("Edit23"), QStringLiteral("hh:mm:ss"));
    m_durationFormat = makeEdit(page, QStringLiteral("Edit24"), QStringLiteral("hh:mm:ss"));
    m_priceFormat = makeEdit(page, QStringLiteral("Edit25"), QStringLiteral("xxx,xx"));

    band->addWidget(m_operatorChoice, 0, 0, 1, 2, Qt::AlignBottom);
    band->addWidget(m_fieldTypeGroup, 0, 2, 1, 2);

    // Captions above their fields, in two rows of four.
    const auto put = [&](int row, int column, const QString &caption, QLineEdit *edit) {
        // A caption goes in the given row and its field in the next one. The calls with row 1 fill
        // rows 1 and 2, those with row 3 fill rows 3 and 4, and row 0 keeps the operator list and
        // the field type group.
        band->addWidget(makeLabel(page, caption), row, column, Qt::AlignLeft | Qt::AlignBottom);
        band->addWidget(edit, row + 1, column, Qt::AlignLeft);
    };
    put(1, 0, QStringLiteral("Строка телефона"), m_phoneLineMarker);
    put(1, 1, QStringLiteral("Поз. телефона"), m_phonePosition);
    put(1, 2, QStringLiteral("Длинна номера телефона"), m_phoneLength);
    put(1, 3, QStringLiteral("Разд. полей"), m_fieldDelimiter);
    put(3, 0, QStringLiteral("Формат даты"), m_dateFormat);
    put(3, 1, QStringLiteral("Формат времени"), m_timeFormat);
    put(3, 2, QStringLiteral("Продолж."), m_durationFormat);
    put(3, 3, QStringLiteral("Цена"), m_priceFormat);
    // Column 4 holds no widget; it takes the spare width so that the four columns of fields stay
    // packed at the left.
    band->setColumnStretch(4, 1);
    pageLayout->addLayout(band);

    // The group of the eight log fields and the call-type editor.
    m_logFieldsGroup = new QGroupBox(QStringLiteral(" Поля файла логов "), page);
    m_logFieldsGroup->setObjectName(QStringLiteral("GroupBox1"));
    auto *groupLayout = new QHBoxLayout(m_logFieldsGroup);
    groupLayout->setContentsMargins(6, 2, 6, 4);
    groupLayout->setSpacing(6);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(4);
    fields->setVerticalSpacing(1);
    m_fieldHeading = makeLabel(m_logFieldsGroup, QStringLiteral("Поле"), QStringLiteral("Виды полей в логе"));
    m_positionHeading =
        makeLabel(m_logFieldsGroup, QStringLiteral("Поз."), QStringLiteral("Порядковый номер в строке лога"));
    m_lengthHeading = makeLabel(m_logFieldsGroup, QStringLiteral("Длинна"));
    fields->addWidget(m_fieldHeading, 0, 0);
    fields->addWidget(m_positionHeading, 0, 1, Qt::AlignHCenter);
    fields->addWidget(m_lengthHeading, 0, 2, Qt::AlignHCenter);

    // One index ties together a caption, the check box, the two edits and the entries of fields
    // and fieldChecks in SettingsEditState. Reordering the captions alone would label the wrong
    // values, and there must be at least kLogFieldCount of them, as the loop reads one per field.
    const QStringList captions = {
        QStringLiteral("Дата звонка"),          QStringLiteral("Время звонка"),
        QStringLiteral("Тип звонка"),           QStringLiteral("Направление вызова"),
        QStringLiteral("Номер телефона"),       QStringLiteral("Продолжительность"),
        QStringLiteral("Стоимость балансовая"), QStringLiteral("Стоимость справочная"),
    };
    // The controls keep their designed object names: "CheckBox1" … for the
    // boxes, "Edit3" … "Edit10" for the positions, "Edit14" … "Edit21" for
    // the lengths.
    for (int field = 0; field < kLogFieldCount; ++field) {
        auto *check = new QCheckBox(captions.at(field), m_logFieldsGroup);
        check->setObjectName(QStringLiteral("CheckBox%1").arg(field + 1));
        m_fieldChecks[field] = check;
        m_positionEdits[field] =
            makeEdit(m_logFieldsGroup, QStringLiteral("Edit%1").arg(field + 3), QStringLiteral("0000"));
        m_lengthEdits[field] =
            makeEdit(m_logFieldsGroup, QStringLiteral("Edit%1").arg(field + 14), QStringLiteral("0000"));
        fields->addWidget(check, field + 1, 0);
        fields->addWidget(m_positionEdits[field], field + 1, 1);
        fields->addWidget(m_lengthEdits[field], field + 1, 2);
    }
    // The headings take row 0 and the fields rows 1 to kLogFieldCount. The empty row after them
    // absorbs the spare height, which would otherwise spread the lines apart.
    fields->setRowStretch(kLogFieldCount + 1, 1);
    groupLayout->addLayout(fields);

    auto *types = new QVBoxLayout;
    types->setSpacing(3);
    types->addWidget(makeLabel(m_logFieldsGroup, QStringLiteral("Типы звонков")));
    m_callTypes = new QTableWidget(0, 2, m_logFieldsGroup);
    m_callTypes->setObjectName(QStringLiteral("TypeStr"));
    m_callTypes->setHorizontalHeaderLabels({QStringLiteral("Тип звонка"), QStringLiteral("Описание в логе")});
    m_callTypes->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_callTypes->horizontalHeader()->setHighlightSections(false);
    // The type column is 100 pixels; the log texts take the rest of the
    // list's width. A text too long for its column wraps onto more lines
    // of its row, so that texts alike at the start ("Исходящий
    // междугородный", "Исходящий локальный") show whole; a single word too
    // long loses its middle.
    m_callTypes->horizontalHeader()->setMinimumSectionSize(40);
    m_callTypes->horizontalHeader()->resizeSection(0, kTypeColumnWidth);
    m_callTypes->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_callTypes->horizontalHeader()->setStretchLastSection(true);
    m_callTypes->setTextElideMode(Qt::ElideMiddle);
    m_callTypes->verticalHeader()->hide();
    m_callTypes->verticalHeader()->setDefaultSectionSize(m_callTypes->fontMetrics().height() + 4);
    // Rows follow the height of their contents, which is what lets a wrapped text show all its
    // lines; the default size set above is one line of text plus 4 pixels.
    m_callTypes->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_callTypes->setShowGrid(true);
    m_callTypes->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_callTypes->setSelectionMode(QAbstractItemView::SingleSelection);
    m_callTypes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_callTypes->setWordWrap(true);
    m_callTypes->setContextMenuPolicy(Qt::CustomContextMenu);
    m_callTypeMenu = new QMenu(this);
    m_callTypeMenu->setObjectName(QStringLiteral("PopupMenu1"));
    m_removeCallTypeAction = m_callTypeMenu->addAction(QStringLiteral("Удалить"));
    m_removeCallTypeAction->setObjectName(QStringLiteral("N1"));
    connect(m_removeCallTypeAction, &QAction::triggered, this, &SettingsDialog::removeCallType);
    // The position comes in the viewport's coordinates, so it is mapped through the viewport;
    // mapping through the table itself would be off by the header's height. The menu's action
    // works on the selected row, not on this position.
    connect(m_callTypes, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { m_callTypeMenu->popup(m_callTypes->viewport()->mapToGlobal(at)); });
    types->addWidget(m_callTypes, 1);

    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(4);
    m_newCallType = new QComboBox(m_logFieldsGroup);
    m_newCallType->setObjectName(QStringLiteral("ComboBox2"));
    m_newCallType->addItems(callTypeChoices());
    // No type is chosen at the start; addCallType() turns index -1 into an empty type name.
    m_newCallType->setCurrentIndex(-1);
    m_newCallTypeText = makeEdit(m_logFieldsGroup, QStringLiteral("Edit12"));
    m_addCallTypeButton = makeButton(m_logFieldsGroup, QStringLiteral("SpeedButton3"), QStringLiteral("+"));
    connect(m_addCallTypeButton, &QToolButton::clicked, this, &SettingsDialog::addCallType);
    addRow->addWidget(m_newCallType, 1);
    addRow->addWidget(m_newCallTypeText, 1);
    addRow->addWidget(m_addCallTypeButton);
    types->addLayout(addRow);
    groupLayout->addLayout(types, 1);

    pageLayout->addWidget(m_logFieldsGroup, 1);
    return page;
}

// Builds the folder tree, the file mask and the choice of base. Nothing here touches the store:
// the mask buttons and the tree only change texts, which reach the store with save().
QWidget *SettingsDialog::buildPathsPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(4);
    auto *pageLayout = new QHBoxLayout;
    pageLayout->setSpacing(8);
    outer->addLayout(pageLayout, 1);

    auto *pathGroup = new QGroupBox(QStringLiteral(" Путь к логам "), page);
    pathGroup->setObjectName(QStringLiteral("GroupBox2"));
    auto *pathLayout = new QVBoxLayout(pathGroup);
    pathLayout->setContentsMargins(6, 4, 6, 6);
    pathLayout->setSpacing(4);
    m_logFolder = makeEdit(pathGroup, QStringLiteral("Edit1"));
    // The folder can't be typed. It changes through a double click in the tree or through
    // setEditState().
    m_logFolder->setReadOnly(true);
    pathLayout->addWidget(m_logFolder);

    // Folders only, from the home folder and the other places the
    // platform's file dialogs offer; the tree does not follow later changes
    // on disk. Each place opens with its expand mark, since there are several.
    m_folderModel = new FolderTreeModel(folderPlaces(), this);
    m_folderTree = new QTreeView(pathGroup);
    m_folderTree->setObjectName(QStringLiteral("ShellTreeView1"));
    m_folderTree->setModel(m_folderModel);
    m_folderTree->setHeaderHidden(true);
    m_folderTree->setRootIsDecorated(true);
    m_folderTree->setItemsExpandable(true);
    // A double click on a folder thus does two things: the tree opens or closes it, and the event
    // filter installed below takes it as the log folder.
    m_folderTree->setExpandsOnDoubleClick(true);
    m_folderTree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_folderTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Any double click in the tree counts, on a folder or not.
    m_folderTree->viewport()->installEventFilter(this);
    pathLayout->addWidget(m_folderTree, 1);
    pageLayout->addWidget(pathGroup, 1);

    auto *right = new QVBoxLayout;
    auto *maskGroup = new QGroupBox(QStringLiteral(" Формат имени "), page);
    maskGroup->setObjectName(QStringLiteral("GroupBox3"));
    auto *maskLayout = new QVBoxLayout(maskGroup);
    maskLayout->setContentsMargins(6, 4, 6, 6);
    maskLayout->setSpacing(4);
    m_fileMask = makeEdit(maskGroup, QStringLiteral("Edit2"));
    // A starting value. loadFromStore() begins with the controls' own texts, so this mask remains
    // if the loading stops before it reaches the mask.
    m_fileMask->setText(kKyivstarMask);
    maskLayout->addWidget(m_fileMask);
    auto *buttons = new QHBoxLayout;
    m_kyivstarMaskButton = makeButton(maskGroup, QStringLiteral("SpeedButton4"), QStringLiteral("KS"));
    m_umcMaskButton = makeButton(maskGroup, QStringLiteral("SpeedButton5"), QStringLiteral("UMC"));
    connect(m_kyivstarMaskButton, &QToolButton::clicked, this, &SettingsDialog::useKyivstarMask);
    connect(m_umcMaskButton, &QToolButton::clicked, this, &SettingsDialog::useUmcMask);
    buttons->addWidget(m_kyivstarMaskButton);
    buttons->addWidget(m_umcMaskButton);
    buttons->addStretch();
    maskLayout->addLayout(buttons);
    for (const QString &line : {QStringLiteral("Укажите формат имени"), QStringLiteral("файла логов (например:"),
                                QStringLiteral("*.txt или calls*.txt)")})
        maskLayout->addWidget(makeLabel(maskGroup, line));
    right->addWidget(maskGroup);
    right->addStretch();
    pageLayout->addLayout(right);
    // A fixed width here leaves all the remaining width to the folder tree, whose group has the
    // stretch.
    maskGroup->setFixedWidth(170);

    // Where the tables are: the files, or a base on a PostgreSQL server.
    m_baseGroup = new QGroupBox(QStringLiteral(" База звонков "), page);
    m_baseGroup->setObjectName(QStringLiteral("GroupBox4"));
    auto *baseLayout = new QVBoxLayout(m_baseGroup);
    baseLayout->setContentsMargins(6, 4, 6, 6);
    baseLayout->setSpacing(3);
    m_baseInUse = new ElidedLabel(m_baseGroup);
    m_baseInUse->setObjectName(QStringLiteral("BaseLabel"));
    // A long folder loses its middle to "…", so that the start of the text
    // and the folder's own name still show (the tooltip has it whole),
    // rather than widening a dialog of fixed size.
    m_baseInUse->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    baseLayout->addWidget(m_baseInUse);
    auto *connRow = new QHBoxLayout;
    connRow->setSpacing(4);
    connRow->addWidget(makeLabel(m_baseGroup, QStringLiteral("Сервер PostgreSQL:")));
    m_connInfo = makeEdit(m_baseGroup, QStringLiteral("EditDBConn"));
    m_connInfo->setPlaceholderText(QStringLiteral("host=сервер dbname=база — пусто: файлы таблиц"));
    m_connInfo->setToolTip(QStringLiteral("Строка подключения libpq или адрес postgresql://сервер/база.\n"
                                          "Пустая строка: файлы таблиц в папке Data.\n"
                                          "Пароль сюда не пишется: его берут из ~/.pgpass, службы или PGPASSWORD."));
    connRow->addWidget(m_connInfo, 1);
    m_testConnectionButton = makeButton(m_baseGroup, QStringLiteral("TestDBConn"), QStringLiteral("Проверить"));
    m_testConnectionButton->setToolTip(QStringLiteral("Соединиться с сервером и сказать, что на нём есть"));
    connect(m_testConnectionButton, &QToolButton::clicked, this, &SettingsDialog::testConnection);
    connRow->addWidget(m_testConnectionButton);
    baseLayout->addLayout(connRow);
    m_testResult = makeLabel(m_baseGroup, {});
    m_testResult->setObjectName(QStringLiteral("TestResult"));
    m_testResult->setWordWrap(true);
    m_testResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_testResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The height is held at three lines, so that answers of different length do not push the rest
    // of the page about. showProbe() repeats the answer as the tool tip for texts that need more
    // room.
    m_testResult->setFixedHeight(m_testResult->fontMetrics().lineSpacing() * 3);
    baseLayout->addWidget(m_testResult);
    outer->addWidget(m_baseGroup);
    return page;
}

// Makes the warning lines and the two buttons that end the dialog. Cancelling closes it at once,
// while saving closes it only when nothing failed.
QWidget *SettingsDialog::buildBottomStrip()
{
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("Panel1"));
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(2, 2, 0, 2);
    layout->setSpacing(2);

    auto *warnings = new QVBoxLayout;
    warnings->setSpacing(0);
    for (const QString &line : {QStringLiteral("Внимание: Настройки полей могут иногда отличаться."),
                                QStringLiteral("Проверьте Ваши логи. В случае несоответствия, подправьте.")}) {
        QLabel *label = makeLabel(strip, line);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        label->setPalette(palette);
        warnings->addWidget(label);
    }
    layout->addLayout(warnings, 1);

    m_saveButton = makeButton(strip, QStringLiteral("SpeedButton1"), QStringLiteral("Сохранить"));
    m_cancelButton = makeButton(strip, QStringLiteral("SpeedButton2"), QStringLiteral("Отменить"));
    for (QToolButton *button : {m_saveButton, m_cancelButton})
        layout->addWidget(button, 0, Qt::AlignVCenter);
    connect(m_saveButton, &QToolButton::clicked, this, &SettingsDialog::save);
    connect(m_cancelButton, &QToolButton::clicked, this, &SettingsDialog::cancel);
    return strip;
}

void SettingsDialog::applyLook()
{
    // Flat tab buttons for the pages.
    m_pages->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { padding: 3px 12px; margin: 2px 2px 2px 0; border: 1px solid transparent; }"
                       "QTabBar::tab:hover { border: 1px solid palette(mid); }"
                       "QTabBar::tab:selected { background: palette(midlight); border: 1px solid palette(dark); }"));

    // Flat buttons, with a thin edge so that they read as buttons.
    const QString buttonStyle =
        QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 2px; padding: 2px 8px; }"
                       "QToolButton:hover { background: palette(light); }"
                       "QToolButton:pressed { background: palette(midlight); }");
    for (QToolButton *button : {m_saveButton, m_cancelButton, m_addCallTypeButton, m_kyivstarMaskButton,
                                m_umcMaskButton, m_previewButton, m_detectButton})
        button->setStyleSheet(buttonStyle);

    // Borderless text fields with a flat edge, on the program's green, as
    // are the drop-down lists and the type list.
    const QString fieldStyle =
        QStringLiteral("QLineEdit { background: %1; border: 1px solid palette(mid); padding: 0 2px; }")
            .arg(theme::kGreen.name());
    // The search goes through all levels of children and so reaches the fields of both pages
    // without a list to maintain.
    for (QLineEdit *edit : findChildren<QLineEdit *>()) {
        // A text field inside a combo box belongs to that box and would get a second border from
        // this style. The boxes get their colour from the palette below instead.
        if (qobject_cast<QComboBox *>(edit->parentWidget()))
            continue;
        edit->setStyleSheet(fieldStyle);
    }
    for (QWidget *widget : std::initializer_list<QWidget *>{m_operatorChoice, m_newCallType, m_callTypes}) {
        QPalette palette = widget->palette();
        // Widget styles differ in which of these two roles they paint a drop-down list with, so
        // both are set.
        palette.setColor(QPalette::Base, theme::kGreen);
        palette.setColor(QPalette::Button, theme::kGreen);
        widget->setPalette(palette);
    }
}

// Takes the texts exactly as they stand, without converting or checking them, so it can be called
// at any moment, even with half-typed numbers. Conversion errors appear only where the state is
// used, as in save() and detectLayoutOf().
SettingsEditState SettingsDialog::editState() const
{
    SettingsEditState state;
    state.logFolder = m_logFolder->text();
    state.fileMask = m_fileMask->text();
    state.databaseConnInfo = m_connInfo->text();
    state.operGSM = m_operatorChoice->currentIndex() >= 0 ? m_operatorChoice->currentText() : QString();
    state.fieldType = fieldTypeIndex();
    state.telStr = m_phoneLineMarker->text();
    state.phonePosition = m_phonePosition->text();
    state.lTel = m_phoneLength->text();
    state.fieldDelimiter = m_fieldDelimiter->text();
    for (int field = 0; field < kLogFieldCount; ++field) {
        state.fields[field] = {m_positionEdits[field]->text(), m_lengthEdits[field]->text()};
        state.fieldChecks[field] = m_fieldChecks[field]->isChecked();
    }
    state.fDate = m_dateFormat->text();
    state.fTime = m_timeFormat->text();
    state.fCall = m_durationFormat->text();
    state.fPrice = m_priceFormat->text();
    for (int row = 0; row < m_callTypes->rowCount(); ++row) {
        // A table cell that was never given an item returns null here and is read as an empty
        // text.
        const QTableWidgetItem *type = m_callTypes->item(row, 0);
        const QTableWidgetItem *text = m_callTypes->item(row, 1);
        state.typeList.append({type ? type->text() : QString(), text ? text->text() : QString()});
    }
    return state;
}

// Replaces the contents of all the controls that editState() reads. Texts that change along the
// way send their signals and restart the preview's wait, so even a full load costs the preview one
// refresh.
void SettingsDialog::setEditState(const SettingsEditState &state)
{
    m_logFolder->setText(state.logFolder);
    m_fileMask->setText(state.fileMask);
    m_connInfo->setText(state.databaseConnInfo);
    // A name that is not in the list gives index -1, which leaves no operator chosen; editState()
    // then reports an empty name in its place. The match is exact, including upper and lower case.
    m_operatorChoice->setCurrentIndex(
        m_operatorChoice->findText(state.operGSM, Qt::MatchExactly | Qt::MatchCaseSensitive));
    setFieldTypeIndex(state.fieldType);
    m_phoneLineMarker->setText(state.telStr);
    m_phonePosition->setText(state.phonePosition);
    m_phoneLength->setText(state.lTel);
    m_fieldDelimiter->setText(state.fieldDelimiter);
    for (int field = 0; field < kLogFieldCount; ++field) {
        m_positionEdits[field]->setText(state.fields[field].position);
        m_lengthEdits[field]->setText(state.fields[field].length);
        m_fieldChecks[field]->setChecked(state.fieldChecks[field]);
    }
    m_dateFormat->setText(state.fDate);
    m_timeFormat->setText(state.fTime);
    m_durationFormat->setText(state.fCall);
    m_priceFormat->setText(state.fPrice);
    // The old rows go first, so the list is replaced and applying the same state twice does not
    // double it.
    m_callTypes->setRowCount(0);
    for (const CallTypePair &pair : state.typeList)
        appendTypeRow(pair);
}

// Gives 0 for delimited fields, 1 for fixed width and -1 when neither button is checked.
// setFieldTypeIndex() accepts the same -1, so a state without a choice survives the way out and
// back.
int SettingsDialog::fieldTypeIndex() const
{
    return m_fieldTypeButtons->checkedId();
}

void SettingsDialog::setFieldTypeIndex(int index)
{
    // Index 0 or 1 finds its button and checks it, and the group clears the other one. Any other
    // number, such as -1 or 2, finds no button and goes on to clear both.
    if (QAbstractButton *button = m_fieldTypeButtons->button(index)) {
        button->setChecked(true);
        return;
    }
    // No item chosen: an exclusive group cannot clear itself.
    m_fieldTypeButtons->setExclusive(false);
    for (QAbstractButton *button : m_fieldTypeButtons->buttons())
        button->setChecked(false);
    m_fieldTypeButtons->setExclusive(true);
}

void SettingsDialog::appendTypeRow(const CallTypePair &pair)
{
    const int row = m_callTypes->rowCount();
    // The insertion is signalled while the cells are still empty, and each setItem() below signals
    // a change of data. Anyone listening hears three signals for a row and should wait for them to
    // settle, as the preview's timer does. The table owns the items it is given.
    m_callTypes->insertRow(row);
    // Either text may be too long for its column: the whole one is the tool tip.
    auto *type = new QTableWidgetItem(pair.typeName);
    type->setToolTip(pair.typeName);
    m_callTypes->setItem(row, 0, type);
    auto *text = new QTableWidgetItem(pair.logText);
    text->setToolTip(pair.logText);
    m_callTypes->setItem(row, 1, text);
}

void SettingsDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Every opening is a new dialog, so the store is read once, at the first showing.
    if (!m_loaded) {
        m_loaded = true;
        // The order matters: the tree is opened at the folder in the text field, which is filled
        // only by this load. The flag is set before both, so a later showing, for instance after
        // hiding, keeps the user's edits.
        loadFromStore();
        showLogFolderInTree();
    }
}

bool SettingsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Mouse events of a scrolling view arrive at its viewport, which is why the filter is
    // installed there. The event is passed on in every case, so the tree still selects and expands
    // as usual. Double clicks with other buttons are not taken.
    if (watched == m_folderTree->viewport() && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Taken once the tree has handled the click and chosen its folder.
        QMetaObject::invokeMethod(this, &SettingsDialog::takeChosenFolder, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void SettingsDialog::loadFromStore()
{
    // This line tells the base the application works with now, taken from the context. The
    // connection string in the field below it is the stored one, which the user may be changing.
    const QString base = QStringLiteral("Сейчас: ") + describeBase(app::baseLocation(m_context));
    m_baseInUse->setText(base);
    m_baseInUse->setToolTip(base);
    // Starting from the controls' present texts gives each field a value even if the load throws
    // half way: fields read by then hold the stored values, the others keep what the controls had.
    SettingsEditState state = editState();
    try {
        loadEditState(*m_context.store, state);
        setEditState(state);
    } catch (const SettingsError &e) {
        // The fields read before the failure are shown; the box comes up over
        // the dialog once it is on screen.
        setEditState(state);
        // Copied out of the exception, which no longer exists when the timer fires. The dialog is
        // the timer's context, so no box appears if it is destroyed first.
        const QString message = e.message();
        QTimer::singleShot(0, this, [this, message] { showErrorBox(this, message); });
    }
}

// The tree opens at the stored log folder, chosen; without one, at the
// first place (the home folder).
void SettingsDialog::showLogFolderInTree()
{
    // The field shows the platform's separators, as takeChosenFolder() writes them, and the model
    // is asked with forward slashes: on Windows "C:\Logs" is looked up as "C:/Logs".
    const QModelIndex folder = m_folderModel->indexForPath(QDir::fromNativeSeparators(m_logFolder->text()));
    if (!folder.isValid()) {
        m_folderTree->expand(m_folderModel->index(0, 0));
        return;
    }
    // Opens each ancestor, from the nearest up to the place at the top, whose parent is invalid
    // and ends the loop. The folder itself stays closed.
    for (QModelIndex up = folder.parent(); up.isValid(); up = up.parent())
        m_folderTree->expand(up);
    // Making the folder current also selects it, and the selection is what takeChosenFolder()
    // reads.
    m_folderTree->setCurrentIndex(folder);
    m_folderTree->scrollTo(folder, QAbstractItemView::PositionAtCenter);
}

// Passes the whole dialog through a state: whatever the preset leaves alone returns to the
// controls as the user typed it. The preset is only shown in the fields until save() is called.
void SettingsDialog::applyOperatorPreset()
{
    SettingsEditState state = editState();
    applyPreset(state.operGSM, state);
    setEditState(state);
}

// Changes the text only. The mask lies on the other page, outside the fields that
// watchLayoutFields() follows, so the preview isn't refreshed by it.
void SettingsDialog::useKyivstarMask()
{
    m_fileMask->setText(kKyivstarMask);
}

void SettingsDialog::useUmcMask()
{
    m_fileMask->setText(kUmcMask);
}

// Runs from the event queue after a double click. When no folder is selected, the field is
// emptied. The path is shown with the platform's separators, which showLogFolderInTree() converts
// back.
void SettingsDialog::takeChosenFolder()
{
    const QModelIndexList selected = m_folderTree->selectionModel()->selectedIndexes();
    m_logFolder->setText(selected.isEmpty() ? QString()
                                            : QDir::toNativeSeparators(m_folderModel->filePath(selected.first())));
}

// Adds a row for whatever is entered: a missing type or text gives an empty cell, and a pair
// already listed gives a second row. Only the text is cleared afterwards, so several log texts can
// be entered for one type in a row.
void SettingsDialog::addCallType()
{
    appendTypeRow(
        {m_newCallType->currentIndex() >= 0 ? m_newCallType->currentText() : QString(), m_newCallTypeText->text()});
    m_newCallTypeText->clear();
}

void SettingsDialog::removeCallType()
{
    // The table allows a single selected row, so the first entry is the whole selection. With none
    // selected the menu's action does nothing.
    const QModelIndexList rows = m_callTypes->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    m_callTypes->removeRow(rows.first().row());
}

namespace {

// The probe's answer; what else its thread threw is told as a failed
// connection, in the words it came with.
BaseProbe probeOutcome(const BackgroundTask::Outcome<BaseProbe> &outcome)
{
    const auto failed = [](const QString &why) {
        return BaseProbe{false, QStringLiteral("Нет соединения: %1").arg(why)};
    };
    try {
        // The outcome either gives the answer or throws here what the task threw. Each exception
        // is turned into an ordinary answer, so the caller gets to showProbe() in every case.
        return outcome.get();
    } catch (const Error &e) {
        return failed(e.message());
    } catch (const std::exception &e) {
        // The text of a standard exception is plain bytes, read here in the system's local
        // encoding.
        return failed(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return failed(QStringLiteral("неизвестная ошибка"));
    }
}

} // namespace

void SettingsDialog::testConnection()
{
    // Spaces alone count as an empty string, which is answered at once without a task. Otherwise
    // this copy is what the task works with: it touches no widget, and typing on during the test
    // doesn't alter what is tested.
    const QString connInfo = m_connInfo->text().trimmed();
    if (connInfo.isEmpty()) {
        showProbe({false, QStringLiteral("Строка пуста: программа работает с файлами таблиц.")});
        return;
    }
    // A server may take long to answer: the dialog stays live meanwhile.
    m_testConnectionButton->setEnabled(false);
    // The button is off until showProbe() turns it on again, so two tests never run side by side
    // and an older answer can't replace a newer one.
    m_testResult->setText(QStringLiteral("Соединение…"));
    m_testResult->setToolTip({});
    // A dialog closed meanwhile hears nothing of the answer.
    BackgroundTask::runThen<BaseProbe>(
        this, [connInfo] { return probeServerBase(connInfo); },
        [this](const BackgroundTask::Outcome<BaseProbe> &outcome) { showProbe(probeOutcome(outcome)); });
}

// The common end of both ways through testConnection(), the immediate answer and the background
// one. It must always enable the button, or a finished test would leave it unusable.
void SettingsDialog::showProbe(const BaseProbe &probe)
{
    m_testConnectionButton->setEnabled(true);
    m_testResult->setText(probe.text);
    m_testResult->setToolTip(probe.text);
}

// Every control of the layout restarts the preview's wait.
void SettingsDialog::watchLayoutFields()
{
    // Starting a running timer begins its wait again. While the preview is hidden or not yet made,
    // changes are ignored; nothing is lost, since showPreview() hands over the current fields each
    // time it opens the window.
    const auto changed = [this] {
        if (m_preview && m_preview->isVisible())
            m_previewTimer->start();
    };
    // The text for a new call type is left out, because it is no part of the layout until
    // addCallType() makes a row of it. The table's own signals tell of it then.
    for (QLineEdit *edit : m_operatorPage->findChildren<QLineEdit *>()) {
        if (edit != m_newCallTypeText)
            connect(edit, &QLineEdit::textChanged, this, changed);
    }
    // Switching from one button to the other sends this signal twice, once for each button; the
    // timer merges the two.
    connect(m_fieldTypeButtons, &QButtonGroup::idToggled, this, changed);
    QAbstractItemModel *types = m_callTypes->model();
    connect(types, &QAbstractItemModel::rowsInserted, this, changed);
    connect(types, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(types, &QAbstractItemModel::dataChanged, this, changed);
    connect(types, &QAbstractItemModel::modelReset, this, changed);
}

void SettingsDialog::refreshPreview()
{
    // The state is read at the end of the wait and not at the change that started it, so it holds
    // all edits made in between.
    m_previewModel->setEditState(editState());
}

void SettingsDialog::showPreview()
{
    // The window is made at the first request and kept. Later requests bring back the same one
    // where the user left it, so the placing below is done just once.
    if (!m_preview) {
        m_preview = new LayoutPreviewWindow(*m_previewModel, this);
        connect(m_preview, &LayoutPreviewWindow::chooseFileRequested, this, &SettingsDialog::chooseSampleFile);
        // Beside the dialog, below it where the screen has room.
        m_preview->move(frameGeometry().bottomLeft() + QPoint(0, 4));
        // If the dialog's frame ends at y 719, the window starts at 723; on a free area 1040 high
        // it fits only up to a height of 317. When any part of it would stick out, it goes 40
        // pixels right of and 60 below the dialog's corner, overlapping it.
        if (const QScreen *screen = QGuiApplication::primaryScreen();
            screen && !screen->availableGeometry().contains(m_preview->frameGeometry()))
            m_preview->move(pos() + QPoint(40, 60));
    }
    // Catches up with edits made while the window was hidden, as those did not start the timer.
    m_previewModel->setEditState(editState());
    // A sample file once found or chosen is kept for later openings. While there is none, each
    // opening looks again, so a changed folder or mask is taken into account.
    if (m_sampleFile.isEmpty())
        setSampleFile(firstLogFile(editState()));
    m_preview->show();
    m_preview->raise();
}

void SettingsDialog::chooseSampleFile()
{
    const SettingsEditState state = editState();
    // Opens where the current sample lies, or in the log folder from the fields when there is no
    // sample yet.
    const QString start = m_sampleFile.isEmpty() ? state.logFolder : QFileInfo(m_sampleFile).absolutePath();
    // The mask from the fields becomes the first filter: "calls*.txt" gives "Логи (calls*.txt)",
    // and an empty mask gives "Логи (*)". Cancelling returns an empty path and keeps the present
    // sample.
    const QString path = QFileDialog::getOpenFileName(
        m_preview ? static_cast<QWidget *>(m_preview) : this, QStringLiteral("Файл лога"), start,
        QStringLiteral("Логи (%1);;Все файлы (*)")
            .arg(state.fileMask.isEmpty() ? QStringLiteral("*") : state.fileMask));
    if (!path.isEmpty())
        setSampleFile(path);
}

// The file is remembered before it is read, since loadSample() takes its path from the member and
// also compares against it when the lines arrive. detectLayout() uses the same file.
void SettingsDialog::setSampleFile(const QString &path)
{
    m_sampleFile = path;
    loadSample();
}

// The file's first lines are read away from the dialog's thread: the log
// folder may be on a slow share.
void SettingsDialog::loadSample()
{
    // The path is copied for the task, as the member may change while the file is being read. An
    // empty path clears the sample without starting a task.
    const QString path = m_sampleFile;
    if (path.isEmpty()) {
        m_previewModel->setSample({});
        return;
    }
    BackgroundTask::runThen<import::LogSample>(
        this, [path] { return import::readLogSample(path, LayoutPreviewModel::kSampleLines); },
        [this, path](const BackgroundTask::Outcome<import::LogSample> &outcome) {
            // Two readings can overlap. If file A is chosen and then B, an answer for A that comes
            // late finds B in the member and is dropped, whichever reading ends first.
            if (path != m_sampleFile)
                return; // another file was chosen meanwhile
            try {
                m_previewModel->setSample(outcome.get());
            } catch (const Error &e) {
                // A file that can't be read is reported through the preview's model, next to where
                // its lines would be, and not in a message box.
                m_previewModel->setSampleError(path, e.message());
            }
        });
}

void SettingsDialog::detectLayout()
{
    // The preview's sample comes first, so that both trials speak of the same file; then the first
    // log file the fields lead to. Only when neither exists is the user asked, and cancelling that
    // question ends the detection. A file picked this way is not kept as the sample.
    QString path = m_sampleFile.isEmpty() ? firstLogFile(editState()) : m_sampleFile;
    if (path.isEmpty()) {
        const SettingsEditState state = editState();
        path = QFileDialog::getOpenFileName(this, QStringLiteral("Файл лога"), state.logFolder,
                                            QStringLiteral("Все файлы (*)"));
        if (path.isEmpty())
            return;
    }
    detectLayoutOf(path);
}

void SettingsDialog::detectLayoutOf(const QString &path)
{
    // The fields' own layout competes too, when its numbers convert.
    std::optional<LayoutCandidate> own;
    try {
        // A field whose text is no number makes this throw. The entry then stays empty and the
        // detection goes on with the built-in layouts alone.
        const EditedLayout layout = editedLayout(editState());
        own = LayoutCandidate{QStringLiteral("Текущий формат"), layout.profile, layout.map, false};
    } catch (const SettingsError &) {
    }
    // The candidates are put together here, on the dialog's thread, because the current layout is
    // read from widgets. The task receives only the finished list and the path.
    const QList<LayoutCandidate> candidates = detectionCandidates(own);
    m_detectButton->setEnabled(false);
    BackgroundTask::runThen<LayoutDetection>(
        this,
        [path, candidates] {
            // The namespace has to be written out: inside this method the plain name would find
            // the dialog's own detectLayout(), which takes no arguments.
            return settings::detectLayout(import::readLogSample(path, kDetectionFileLines), candidates);
        },
        [this, path](const BackgroundTask::Outcome<LayoutDetection> &outcome) {
            // Comes before the outcome is opened, so the button works again even when the task
            // failed and the line below throws.
            m_detectButton->setEnabled(true);
            try {
                offerDetected(outcome.get(), path);
            } catch (const Error &e) {
                showErrorBox(this, e.message());
            }
        });
}

void SettingsDialog::offerDetected(const LayoutDetection &detection, const QString &path)
{
    // Only one result dialog exists at a time. This relies on m_detection becoming null when the
    // earlier dialog deletes itself after closing, because deleting a null pointer does nothing.
    delete m_detection;
    m_detection = new LayoutDetectionDialog(detection, import::displayFileName(QFileInfo(path).fileName()), this);
    connect(m_detection, &QDialog::accepted, this, [this] {
        if (const LayoutCandidate *chosen = m_detection->chosen()) {
            // As choosing the operator in its list does.
            m_operatorChoice->setCurrentIndex(
                m_operatorChoice->findText(chosen->name, Qt::MatchExactly | Qt::MatchCaseSensitive));
            // Setting the index from code does not send closedUp, so the preset has to be applied
            // by hand. The index must be set first, as the preset is picked by the name the list
            // then shows.
            applyOperatorPreset();
        }
    });
    // Deletion waits for the event loop: the dialog is still sending its signals when finished
    // arrives, and the handler above reads the chosen layout from it.
    connect(m_detection, &QDialog::finished, m_detection, &QObject::deleteLater);
    // Returns at once, unlike exec(); the choice comes back later through the accepted signal.
    m_detection->open();
}

// Works in two separate steps, so that the second runs even when the first threw. The dialog
// closes only if both succeed.
void SettingsDialog::save()
{
    std::optional<QString> error;
    try {
        // Writes the store and the application's current settings from one reading of the
        // controls. It may throw after part of the values are already written.
        saveEditState(*m_context.store, editState(), m_context.current);
    } catch (const SettingsError &e) {
        error = e.message();
    }
    // The base follows what the store now holds, also after a save that
    // stopped part-way.
    try {
        m_context.databaseConnInfo = readDatabaseConnInfo(*m_context.store);
    } catch (const SettingsError &e) {
        // The first error is the one shown: a failure to read the string back must not hide the
        // reason why the save stopped.
        if (!error)
            error = e.message();
    }
    if (error) {
        // The dialog stays open with all its texts, so the user can correct the value and save
        // again.
        showErrorBox(this, *error);
        return;
    }
    accept();
}

// Writes nothing and undoes nothing: what an earlier save wrote before it failed stays in the
// store.
void SettingsDialog::cancel()
{
    reject();
}

} // namespace telvoro::settings
