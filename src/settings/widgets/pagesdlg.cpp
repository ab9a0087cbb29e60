/*
 * Builds the settings dialog and moves its values between the widgets and the store. At the first
 * showing FormActivate loads a SettingsEditState from the store into the widgets, and
 * showLogFolderInTree then opens the tree at the loaded folder. editState and setEditState are the
 * bridge: loading, presets and saving work on that struct, not on single fields. Edits stay in the
 * widgets until SpeedButton1Click saves them and accepts; SpeedButton2Click drops them. The server
 * test runs on a thread of its own and comes back to the dialog through the event loop.
 */
#include "settings/widgets/pagesdlg.h"

#include "base/widgets/elidedlabel.h"
#include "base/widgets/errorbox.h"
#include "settings/folderplaces.h"
#include "settings/presets.h"
#include "settings/widgets/closeupcombobox.h"
#include "settings/widgets/foldertreemodel.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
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

#include <thread>
#include <tuple>

namespace telvoro::settings {

namespace {

// The background of the dialog's text fields, drop-down lists and type list.
const QColor kFieldColour(192, 220, 192);
constexpr int kTypeColumnWidth = 100;

// A text field; with a sample, just wide enough to show it whole.
QLineEdit *makeEdit(QWidget *parent, const QString &name, const QString &sample = QString())
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    // The width is measured in the edit's own font, which it takes from its parent. The
    // constructor therefore sets the small font before it builds the pages; a later change of font
    // would not resize these edits.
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

// The order of the steps counts: the font first, since widths and row heights are measured from
// it, then the pages and the bottom strip, then applyLook, which needs the widgets of all three.
// The store is not read here but at the first showing.
TPagesDlg::TPagesDlg(app::AppContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_context(context)
{
    setObjectName(QStringLiteral("PagesDlg"));
    setWindowTitle(QStringLiteral("Настройки"));
    setModal(true);
    setFixedSize(548, 401);
    // The dialog is laid out for the small dialog type.
    QFont small = font();
    // One point smaller, but not below 7: a font of 9 points becomes 8, one of 7.5 becomes 7. A
    // font set in pixels reports -1 as its point size and gets 7 too.
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 1));
    setFont(small);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    TabSheet1 = buildOperatorPage();
    TabSheet2 = buildPathsPage();
    PageControl1->addTab(TabSheet1, QStringLiteral("Оператор"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Пути/Формат"));
    PageControl1->setCurrentWidget(TabSheet1);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(buildBottomStrip());

    applyLook();

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        // Half of 548 by 401 is 274 by 200 in whole numbers, so a desktop of 1920 by 1040 at the
        // origin, with its centre at 959, 519, puts the corner at 685, 319. Without a screen the
        // position is left to the window system.
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }
}

TPagesDlg::~TPagesDlg() = default;

QWidget *TPagesDlg::buildOperatorPage()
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

    ComboBox1 = new CloseUpComboBox(page);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->addItems(operatorNames());
    // Adding entries to an empty drop-down list makes the first one current; -1 undoes that, so
    // that no operator counts as chosen until one is loaded or picked.
    ComboBox1->setCurrentIndex(-1);
    // Tied to the closing of the list and not to the change of its entry, because setEditState
    // changes the entry too: loading the stored settings must not put a preset over them. Closing
    // the list on the same operator applies its preset once more.
    connect(ComboBox1, &CloseUpComboBox::closedUp, this, &TPagesDlg::ComboBox1CloseUp);

    TypeRep = new QGroupBox(QStringLiteral(" Тип полей "), page);
    TypeRep->setObjectName(QStringLiteral("TypeRep"));
    auto *typeLayout = new QHBoxLayout(TypeRep);
    typeLayout->setContentsMargins(6, 0, 6, 2);
    TypeRepDelimited = new QRadioButton(QStringLiteral("с разделителями"), TypeRep);
    TypeRepFixed = new QRadioButton(QStringLiteral("фиксир. длинны"), TypeRep);
    typeLayout->addWidget(TypeRepDelimited);
    typeLayout->addWidget(TypeRepFixed);
    m_typeRepButtons = new QButtonGroup(this);
    // The ids are the numbers held in SettingsEditState::fieldType: 0 for delimited fields, 1 for
    // fixed widths. fieldTypeIndex and setFieldTypeIndex depend on them.
    m_typeRepButtons->addButton(TypeRepDelimited, 0);
    m_typeRepButtons->addButton(TypeRepFixed, 1);
    TypeRepDelimited->setChecked(true);

    // Each field is made wide enough for the longest text the presets put in.
    Edit13 = makeEdit(page, QStringLiteral("Edit13"), QStringLiteral("Моб.номер:"));
    Edit26 = makeEdit(page, QStringLiteral("Edit26"), QStringLiteral("0000"));
    Edit27 = makeEdit(page, QStringLiteral("Edit27"), QStringLiteral("0000"));
    Edit11 = makeEdit(page, QStringLiteral("Edit11"), QStringLiteral("0000"));
    Edit22 = makeEdit(page, QStringLiteral("Edit22"), QStringLiteral("dd.mm.yyyy"));
    Edit23 = makeEdit(page, QStringLiteral("Edit23"), QStringLiteral("hh:mm:ss"));
    Edit24 = makeEdit(page, QStringLiteral("Edit24"), QStringLiteral("hh:mm:ss"));
    Edit25 = makeEdit(page, QStringLiteral("Edit25"), QStringLiteral("xxx,xx"));

    band->addWidget(ComboBox1, 0, 0, 1, 2, Qt::AlignBottom);
    band->addWidget(TypeRep, 0, 2, 1, 2);

    // Captions above their fields, in two rows of four.
    const auto put = [&](int row, int column, const QString &caption, QLineEdit *edit) {
        // Each call fills two grid rows, the caption in the given one and the field in the next:
        // row 1 uses rows 1 and 2, so the second set starts at row 3.
        band->addWidget(makeLabel(page, caption), row, column, Qt::AlignLeft | Qt::AlignBottom);
        band->addWidget(edit, row + 1, column, Qt::AlignLeft);
    };
    put(1, 0, QStringLiteral("Строка телефона"), Edit13);
    put(1, 1, QStringLiteral("Поз. телефона"), Edit26);
    put(1, 2, QStringLiteral("Длинна номера телефона"), Edit27);
    put(1, 3, QStringLiteral("Разд. полей"), Edit11);
    put(3, 0, QStringLiteral("Формат даты"), Edit22);
    put(3, 1, QStringLiteral("Формат времени"), Edit23);
    put(3, 2, QStringLiteral("Продолж."), Edit24);
    put(3, 3, QStringLiteral("Цена"), Edit25);
    // The empty fifth column takes the spare width, which keeps the four used ones together at the
    // left.
    band->setColumnStretch(4, 1);
    pageLayout->addLayout(band);

    // The group of the eight log fields and the call-type editor.
    GroupBox1 = new QGroupBox(QStringLiteral(" Поля файла логов "), page);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto *groupLayout = new QHBoxLayout(GroupBox1);
    groupLayout->setContentsMargins(6, 2, 6, 4);
    groupLayout->setSpacing(6);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(4);
    fields->setVerticalSpacing(1);
    FieldHeading = makeLabel(GroupBox1, QStringLiteral("Поле"), QStringLiteral("Виды полей в логе"));
    PositionHeading = makeLabel(GroupBox1, QStringLiteral("Поз."), QStringLiteral("Порядковый номер в строке лога"));
    LengthHeading = makeLabel(GroupBox1, QStringLiteral("Длинна"));
    fields->addWidget(FieldHeading, 0, 0);
    fields->addWidget(PositionHeading, 0, 1, Qt::AlignHCenter);
    fields->addWidget(LengthHeading, 0, 2, Qt::AlignHCenter);

    const QStringList captions = {
        QStringLiteral("Дата звонка"),        QStringLiteral("Время звонка"),         QStringLiteral("Тип звонка"),
        QStringLiteral("Направление вызова"), QStringLiteral("Номер телефона"),       QStringLiteral("Продолжительность"),
        QStringLiteral("Стоимость балансовая"), QStringLiteral("Стоимость справочная"),
    };
    // One grid row per log field, below the headings in row 0. The object names follow from the
    // index: i = 0 gives CheckBox1, Edit3 and Edit14, and i = 7 gives CheckBox8, Edit10 and
    // Edit21. The index is also the field's place in SettingsEditState, so the captions must keep
    // that order.
    for (int i = 0; i < kLogFieldCount; ++i) {
        auto *check = new QCheckBox(captions.at(i), GroupBox1);
        check->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
        m_fieldChecks[i] = check;
        m_positionEdits[i] = makeEdit(GroupBox1, QStringLiteral("Edit%1").arg(i + 3), QStringLiteral("0000"));
        m_lengthEdits[i] = makeEdit(GroupBox1, QStringLiteral("Edit%1").arg(i + 14), QStringLiteral("0000"));
        fields->addWidget(check, i + 1, 0);
        fields->addWidget(m_positionEdits[i], i + 1, 1);
        fields->addWidget(m_lengthEdits[i], i + 1, 2);
    }
    fields->setRowStretch(kLogFieldCount + 1, 1);
    // The named members are second pointers to the widgets in the arrays, given out in array
    // order. The sizes must agree: with a kLogFieldCount other than eight these assignments do not
    // compile.
    std::tie(CheckBox1, CheckBox2, CheckBox3, CheckBox4, CheckBox5, CheckBox6, CheckBox7, CheckBox8) =
        std::tuple_cat(m_fieldChecks);
    std::tie(Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10) = std::tuple_cat(m_positionEdits);
    std::tie(Edit14, Edit15, Edit16, Edit17, Edit18, Edit19, Edit20, Edit21) = std::tuple_cat(m_lengthEdits);
    groupLayout->addLayout(fields);

    auto *types = new QVBoxLayout;
    types->setSpacing(3);
    types->addWidget(makeLabel(GroupBox1, QStringLiteral("Типы звонков")));
    // Column 0 is the call type and column 1 its text in the log; appendTypeRow writes and
    // editState reads them by these numbers.
    TypeStr = new QTableWidget(0, 2, GroupBox1);
    TypeStr->setObjectName(QStringLiteral("TypeStr"));
    TypeStr->setHorizontalHeaderLabels({QStringLiteral("Тип звонка"), QStringLiteral("Описание в логе")});
    TypeStr->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    TypeStr->horizontalHeader()->setHighlightSections(false);
    // The type column is 100 pixels; the log texts take the rest of the
    // list's width. A text too long for its column loses its middle, so
    // that texts alike at the start ("Исходящий междугородный",
    // "Исходящий международный") still differ as shown.
    TypeStr->horizontalHeader()->setMinimumSectionSize(40);
    TypeStr->horizontalHeader()->resizeSection(0, kTypeColumnWidth);
    TypeStr->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    TypeStr->horizontalHeader()->setStretchLastSection(true);
    TypeStr->setTextElideMode(Qt::ElideMiddle);
    TypeStr->verticalHeader()->hide();
    TypeStr->verticalHeader()->setDefaultSectionSize(TypeStr->fontMetrics().height() + 4);
    TypeStr->setShowGrid(true);
    TypeStr->setSelectionBehavior(QAbstractItemView::SelectRows);
    TypeStr->setSelectionMode(QAbstractItemView::SingleSelection);
    TypeStr->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TypeStr->setWordWrap(false);
    TypeStr->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    N1 = PopupMenu1->addAction(QStringLiteral("Удалить"));
    N1->setObjectName(QStringLiteral("N1"));
    connect(N1, &QAction::triggered, this, &TPagesDlg::N1Click);
    // A scroll area reports the point in its viewport's coordinates, so the viewport and not the
    // table maps it to the screen. The menu's action works on the selected row, not on the point.
    connect(TypeStr, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(TypeStr->viewport()->mapToGlobal(at)); });
    types->addWidget(TypeStr, 1);

    auto *addRow = new QHBoxLayout;
    addRow->setSpacing(4);
    ComboBox2 = new QComboBox(GroupBox1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->addItems(callTypeChoices());
    // No type is chosen at first; SpeedButton3Click adds a row with an empty type if that stays
    // so.
    ComboBox2->setCurrentIndex(-1);
    Edit12 = makeEdit(GroupBox1, QStringLiteral("Edit12"));
    SpeedButton3 = makeButton(GroupBox1, QStringLiteral("SpeedButton3"), QStringLiteral("+"));
    connect(SpeedButton3, &QToolButton::clicked, this, &TPagesDlg::SpeedButton3Click);
    addRow->addWidget(ComboBox2, 1);
    addRow->addWidget(Edit12, 1);
    addRow->addWidget(SpeedButton3);
    types->addLayout(addRow);
    groupLayout->addLayout(types, 1);

    pageLayout->addWidget(GroupBox1, 1);
    return page;
}

QWidget *TPagesDlg::buildPathsPage()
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
    Edit1 = makeEdit(pathGroup, QStringLiteral("Edit1"));
    // The path is not typed: it comes from the store through setEditState or from a double click
    // in the tree.
    Edit1->setReadOnly(true);
    pathLayout->addWidget(Edit1);

    // Folders only, from the home folder and the other places the
    // platform's file dialogs offer; the tree does not follow later changes
    // on disk. Each place opens with its expand mark, since there are several.
    m_folderModel = new FolderTreeModel(folderPlaces(), this);
    // The tree reads the model directly, without a proxy between them, so its indexes can be
    // handed to m_folderModel as they are.
    ShellTreeView1 = new QTreeView(pathGroup);
    ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTreeView1->setModel(m_folderModel);
    ShellTreeView1->setHeaderHidden(true);
    ShellTreeView1->setRootIsDecorated(true);
    ShellTreeView1->setItemsExpandable(true);
    ShellTreeView1->setExpandsOnDoubleClick(true);
    ShellTreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ShellTreeView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Any double click in the tree counts, on a folder or not.
    ShellTreeView1->viewport()->installEventFilter(this);
    pathLayout->addWidget(ShellTreeView1, 1);
    pageLayout->addWidget(pathGroup, 1);

    auto *right = new QVBoxLayout;
    auto *maskGroup = new QGroupBox(QStringLiteral(" Формат имени "), page);
    maskGroup->setObjectName(QStringLiteral("GroupBox3"));
    auto *maskLayout = new QVBoxLayout(maskGroup);
    maskLayout->setContentsMargins(6, 4, 6, 6);
    maskLayout->setSpacing(4);
    Edit2 = makeEdit(maskGroup, QStringLiteral("Edit2"));
    // Stands until the store is read. FormActivate starts from editState, so this mask is also the
    // value loadEditState is handed.
    Edit2->setText(kKyivstarMask);
    maskLayout->addWidget(Edit2);
    auto *buttons = new QHBoxLayout;
    SpeedButton4 = makeButton(maskGroup, QStringLiteral("SpeedButton4"), QStringLiteral("KS"));
    SpeedButton5 = makeButton(maskGroup, QStringLiteral("SpeedButton5"), QStringLiteral("UMC"));
    connect(SpeedButton4, &QToolButton::clicked, this, &TPagesDlg::SpeedButton4Click);
    connect(SpeedButton5, &QToolButton::clicked, this, &TPagesDlg::SpeedButton5Click);
    buttons->addWidget(SpeedButton4);
    buttons->addWidget(SpeedButton5);
    buttons->addStretch();
    maskLayout->addLayout(buttons);
    for (const QString &line : {QStringLiteral("Укажите формат имени"), QStringLiteral("файла логов (например:"),
                                QStringLiteral("*.txt или calls*.txt)")})
        maskLayout->addWidget(makeLabel(maskGroup, line));
    right->addWidget(maskGroup);
    right->addStretch();
    pageLayout->addLayout(right);
    maskGroup->setFixedWidth(170);

    // Where the tables are: the files, or a base on a PostgreSQL server.
    GroupBox4 = new QGroupBox(QStringLiteral(" База звонков "), page);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    auto *baseLayout = new QVBoxLayout(GroupBox4);
    baseLayout->setContentsMargins(6, 4, 6, 6);
    baseLayout->setSpacing(3);
    BaseLabel = new ElidedLabel(GroupBox4);
    BaseLabel->setObjectName(QStringLiteral("BaseLabel"));
    // A long folder loses its middle to "…", so that the start of the text
    // and the folder's own name still show (the tooltip has it whole),
    // rather than widening a dialog of fixed size.
    BaseLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    baseLayout->addWidget(BaseLabel);
    auto *connRow = new QHBoxLayout;
    connRow->setSpacing(4);
    connRow->addWidget(makeLabel(GroupBox4, QStringLiteral("Сервер PostgreSQL:")));
    // Filled from databaseConnInfo like the other fields. The test button tries the text as it
    // stands here, saved or not.
    EditDBConn = makeEdit(GroupBox4, QStringLiteral("EditDBConn"));
    EditDBConn->setPlaceholderText(QStringLiteral("host=сервер dbname=база — пусто: файлы таблиц"));
    EditDBConn->setToolTip(QStringLiteral("Строка подключения libpq или адрес postgresql://сервер/база.\n"
                                          "Пустая строка: файлы таблиц в папке Data.\n"
                                          "Пароль сюда не пишется: его берут из ~/.pgpass, службы или PGPASSWORD."));
    connRow->addWidget(EditDBConn, 1);
    TestDBConn = makeButton(GroupBox4, QStringLiteral("TestDBConn"), QStringLiteral("Проверить"));
    TestDBConn->setToolTip(QStringLiteral("Соединиться с сервером и сказать, что на нём есть"));
    connect(TestDBConn, &QToolButton::clicked, this, &TPagesDlg::TestDBConnClick);
    connRow->addWidget(TestDBConn);
    baseLayout->addLayout(connRow);
    TestResult = makeLabel(GroupBox4, {});
    TestResult->setObjectName(QStringLiteral("TestResult"));
    TestResult->setWordWrap(true);
    TestResult->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Room for three lines is kept at all times, so a result that arrives does not shift the rest
    // of a dialog of fixed size. A longer text is whole in the tool tip that showProbe sets.
    TestResult->setFixedHeight(TestResult->fontMetrics().lineSpacing() * 3);
    baseLayout->addWidget(TestResult);
    outer->addWidget(GroupBox4);
    return page;
}

// Makes the strip below the tabs, with the red warning lines at the left and the save and cancel
// buttons at the right. It sits outside the pages, so the buttons act on both pages at once.
QWidget *TPagesDlg::buildBottomStrip()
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
        // The palette is copied, changed and set again, so that only the text colour differs from
        // the label's own look.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        label->setPalette(palette);
        warnings->addWidget(label);
    }
    layout->addLayout(warnings, 1);

    SpeedButton1 = makeButton(strip, QStringLiteral("SpeedButton1"), QStringLiteral("Сохранить"));
    SpeedButton2 = makeButton(strip, QStringLiteral("SpeedButton2"), QStringLiteral("Отменить"));
    for (QToolButton *button : {SpeedButton1, SpeedButton2})
        layout->addWidget(button, 0, Qt::AlignVCenter);
    connect(SpeedButton1, &QToolButton::clicked, this, &TPagesDlg::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TPagesDlg::SpeedButton2Click);
    return strip;
}

void TPagesDlg::applyLook()
{
    // Flat tab buttons for the pages.
    PageControl1->tabBar()->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 3px 12px; margin: 2px 2px 2px 0; border: 1px solid transparent; }"
        "QTabBar::tab:hover { border: 1px solid palette(mid); }"
        "QTabBar::tab:selected { background: palette(midlight); border: 1px solid palette(dark); }"));

    // Flat buttons, with a thin edge so that they read as buttons.
    const QString buttonStyle = QStringLiteral(
        "QToolButton { border: 1px solid palette(mid); border-radius: 2px; padding: 2px 8px; }"
        "QToolButton:hover { background: palette(light); }"
        "QToolButton:pressed { background: palette(midlight); }");
    // The buttons come from all three builders, and a null one would crash here, so applyLook can
    // only run after them.
    for (QToolButton *button : {SpeedButton1, SpeedButton2, SpeedButton3, SpeedButton4, SpeedButton5})
        button->setStyleSheet(buttonStyle);

    // Borderless text fields with a flat edge, on the fields' colour.
    const QString fieldStyle = QStringLiteral(
        "QLineEdit { background: rgb(192, 220, 192); border: 1px solid palette(mid); padding: 0 2px; }");
    // The search goes through all levels of children, so the edits on both pages are reached
    // without being named; a new QLineEdit in the dialog gets this look as well.
    for (QLineEdit *edit : findChildren<QLineEdit *>()) {
        // An editable drop-down list holds a line edit of its own; a border drawn on that one
        // would sit inside the border of the list.
        if (qobject_cast<QComboBox *>(edit->parentWidget()))
            continue;
        edit->setStyleSheet(fieldStyle);
    }
    // These three take the colour through the palette and not a style sheet, so the style goes on
    // drawing their frames, arrows and headers. kFieldColour has the same 192, 220, 192 as the
    // style sheet above; change both together.
    for (QWidget *widget : std::initializer_list<QWidget *>{ComboBox1, ComboBox2, TypeStr}) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Base, kFieldColour);
        palette.setColor(QPalette::Button, kFieldColour);
        widget->setPalette(palette);
    }
}

// Reads the widgets as they stand, with no checks and no trimming. Whatever setEditState writes
// must be read here as well, since FormActivate and ComboBox1CloseUp pass the state through both
// and a field left out would be lost on the way.
SettingsEditState TPagesDlg::editState() const
{
    SettingsEditState state;
    state.logFolder = Edit1->text();
    state.fileMask = Edit2->text();
    state.databaseConnInfo = EditDBConn->text();
    // Without a chosen operator the name is empty.
    state.operGSM = ComboBox1->currentIndex() >= 0 ? ComboBox1->currentText() : QString();
    state.fieldType = fieldTypeIndex();
    state.telStr = Edit13->text();
    state.pozTel = Edit26->text();
    state.lTel = Edit27->text();
    state.razdelit = Edit11->text();
    for (int i = 0; i < kLogFieldCount; ++i) {
        // The position and the length come from edits of the same index, so entry i of fields and
        // of fieldChecks describes the same log field.
        state.fields[i] = {m_positionEdits[i]->text(), m_lengthEdits[i]->text()};
        state.fieldChecks[i] = m_fieldChecks[i]->isChecked();
    }
    state.fDate = Edit22->text();
    state.fTime = Edit23->text();
    state.fCall = Edit24->text();
    state.fPrice = Edit25->text();
    for (int row = 0; row < TypeStr->rowCount(); ++row) {
        // A cell that was never given an item yields a null pointer; it counts as an empty text.
        const QTableWidgetItem *type = TypeStr->item(row, 0);
        const QTableWidgetItem *text = TypeStr->item(row, 1);
        state.typeList.append({type ? type->text() : QString(), text ? text->text() : QString()});
    }
    return state;
}

// Overwrites every field from the state, the counterpart of editState. It sends no closedUp, so
// ComboBox1CloseUp can call it without being called again.
void TPagesDlg::setEditState(const SettingsEditState &state)
{
    Edit1->setText(state.logFolder);
    Edit2->setText(state.fileMask);
    EditDBConn->setText(state.databaseConnInfo);
    // findText gives -1 for a name that is not in the list, and that leaves no operator chosen.
    // The match is exact and minds the letter case.
    ComboBox1->setCurrentIndex(ComboBox1->findText(state.operGSM, Qt::MatchExactly | Qt::MatchCaseSensitive));
    setFieldTypeIndex(state.fieldType);
    Edit13->setText(state.telStr);
    Edit26->setText(state.pozTel);
    Edit27->setText(state.lTel);
    Edit11->setText(state.razdelit);
    for (int i = 0; i < kLogFieldCount; ++i) {
        m_positionEdits[i]->setText(state.fields[i].position);
        m_lengthEdits[i]->setText(state.fields[i].length);
        m_fieldChecks[i]->setChecked(state.fieldChecks[i]);
    }
    Edit22->setText(state.fDate);
    Edit23->setText(state.fTime);
    Edit24->setText(state.fCall);
    Edit25->setText(state.fPrice);
    // The old rows go first; otherwise each preset or load would add its types below those already
    // there.
    TypeStr->setRowCount(0);
    for (const CallTypePair &pair : state.typeList)
        appendTypeRow(pair);
}

int TPagesDlg::fieldTypeIndex() const
{
    // 0 or 1 as given to addButton, or -1 when neither button is checked.
    return m_typeRepButtons->checkedId();
}

void TPagesDlg::setFieldTypeIndex(int index)
{
    // There is a button for 0 and 1 only; for another number, such as the -1 of fieldTypeIndex,
    // button() gives null and both get cleared below. So a state without a field type survives the
    // way through the widgets.
    if (QAbstractButton *button = m_typeRepButtons->button(index)) {
        button->setChecked(true);
        return;
    }
    // No item chosen: an exclusive group cannot clear itself.
    m_typeRepButtons->setExclusive(false);
    for (QAbstractButton *button : m_typeRepButtons->buttons())
        button->setChecked(false);
    // Exclusive again, so that the next click on one button clears the other.
    m_typeRepButtons->setExclusive(true);
}

void TPagesDlg::appendTypeRow(const CallTypePair &pair)
{
    // The row count before the insertion is the new row's number, so the pair goes to the end.
    // Pairs that are empty or already in the list are added like others.
    const int row = TypeStr->rowCount();
    TypeStr->insertRow(row);
    // Either text may be too long for its column: the whole one is the tool tip.
    auto *type = new QTableWidgetItem(pair.typeName);
    type->setToolTip(pair.typeName);
    // The table takes ownership of the item, so it is not deleted here; removing the row deletes
    // it.
    TypeStr->setItem(row, 0, type);
    auto *text = new QTableWidgetItem(pair.logText);
    text->setToolTip(pair.logText);
    TypeStr->setItem(row, 1, text);
}

void TPagesDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Every opening is a new dialog, so the store is read once, at the first showing.
    if (!m_loaded) {
        // A dialog can be shown more than once, for example after it was minimised. Loading again
        // would overwrite what the user has typed since.
        m_loaded = true;
        FormActivate();
        // Comes after FormActivate because it takes the folder from Edit1, which is filled there.
        showLogFolderInTree();
    }
}

bool TPagesDlg::eventFilter(QObject *watched, QEvent *event)
{
    // buildPathsPage installs the filter on the viewport, since a scroll area gets its mouse
    // events there and not on the tree widget itself.
    if (watched == ShellTreeView1->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // Taken once the tree has handled the click and chosen its folder.
        QMetaObject::invokeMethod(this, &TPagesDlg::ShellTreeView1DblClick, Qt::QueuedConnection);
    }
    // The event is only watched and still goes on to the tree, which needs it to choose and expand
    // the folder.
    return QDialog::eventFilter(watched, event);
}

void TPagesDlg::FormActivate()
{
    const QString base = QStringLiteral("Сейчас: ") + describeBase(app::baseLocation(m_context));
    BaseLabel->setText(base);
    BaseLabel->setToolTip(base);
    // Starts from what the widgets show, so that fields loadEditState does not reach before a
    // failure keep their present values instead of turning empty.
    SettingsEditState state = editState();
    try {
        // Fills state in place and may throw part-way; the handler below then finds in it what was
        // read so far.
        loadEditState(*m_context.store, state);
        setEditState(state);
    } catch (const SettingsError &e) {
        // The fields read before the failure are shown; the box comes up over
        // the dialog once it is on screen.
        setEditState(state);
        // The text is copied, as the exception is gone by the time the timer fires. With the
        // dialog as the timer's context, the call is dropped if the dialog is destroyed first.
        const QString message = e.message();
        QTimer::singleShot(0, this, [this, message] { showErrorBox(this, message); });
    }
}

// The tree opens at the stored log folder, chosen; without one, at the
// first place (the home folder).
void TPagesDlg::showLogFolderInTree()
{
    // Edit1 holds the path with the platform's separators, while the model's paths use slashes.
    // The search reads the folders on the way, so the rows of the ancestors exist when they are
    // expanded below.
    const QModelIndex folder = m_folderModel->indexForPath(QDir::fromNativeSeparators(Edit1->text()));
    if (!folder.isValid()) {
        ShellTreeView1->expand(m_folderModel->index(0, 0));
        return;
    }
    // Goes from the folder's parent up to its place and opens each of them; the folder itself
    // stays closed. For logs/2020 under the home folder that opens logs, then the home folder.
    for (QModelIndex up = folder.parent(); up.isValid(); up = up.parent())
        ShellTreeView1->expand(up);
    // Chooses the folder only in the tree. Edit1 keeps its text, as only a double click writes the
    // choice there.
    ShellTreeView1->setCurrentIndex(folder);
    ShellTreeView1->scrollTo(folder, QAbstractItemView::PositionAtCenter);
}

void TPagesDlg::ComboBox1CloseUp()
{
    // The preset is laid over the present state, so the values it does not set, such as those the
    // user typed, go back to the widgets unchanged.
    SettingsEditState state = editState();
    applyPreset(state.operGSM, state);
    setEditState(state);
}

void TPagesDlg::SpeedButton4Click()
{
    Edit2->setText(kKyivstarMask);
}

void TPagesDlg::SpeedButton5Click()
{
    Edit2->setText(kUmcMask);
}

void TPagesDlg::ShellTreeView1DblClick()
{
    // With single selection and one column there is at most one index. When none is selected, the
    // path is cleared.
    const QModelIndexList selected = ShellTreeView1->selectionModel()->selectedIndexes();
    // The tree's path has slashes and is turned into the platform's form for display;
    // showLogFolderInTree turns it back.
    Edit1->setText(selected.isEmpty() ? QString() : QDir::toNativeSeparators(m_folderModel->filePath(selected.first())));
}

void TPagesDlg::SpeedButton3Click()
{
    // The pair goes in as it stands, also with no type chosen or with an empty text.
    appendTypeRow({ComboBox2->currentIndex() >= 0 ? ComboBox2->currentText() : QString(), Edit12->text()});
    // Only the text is cleared. The type stays chosen, so several log texts for the same type can
    // be added one after another.
    Edit12->clear();
}

void TPagesDlg::N1Click()
{
    // The table allows a single selected row, so the first is the only one. The menu can also be
    // opened with no row selected, and then nothing is removed.
    const QModelIndexList rows = TypeStr->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // Only the row in the table goes; the store keeps the pair until the settings are saved.
    TypeStr->removeRow(rows.first().row());
}

void TPagesDlg::TestDBConnClick()
{
    const QString connInfo = EditDBConn->text().trimmed();
    if (connInfo.isEmpty()) {
        // Goes through showProbe like a real answer, so that the text and its tool tip are set in
        // one place. No thread is started for an empty string.
        showProbe({false, QStringLiteral("Строка пуста: программа работает с файлами таблиц.")});
        return;
    }
    // A server may take long to answer: the dialog stays live meanwhile.
    TestDBConn->setEnabled(false);
    TestResult->setText(QStringLiteral("Соединение…"));
    TestResult->setToolTip({});
    // The user may close the dialog before the server answers. The pointer turns null when the
    // dialog is destroyed, which a plain this would not.
    const QPointer<TPagesDlg> self(this);
    // The thread works on copies and touches no widget, since widgets belong to the main thread.
    // It is detached, so closing the dialog does not wait for it. An exception that left this
    // function would end the program, so a failure has to come back inside the BaseProbe.
    std::thread([self, connInfo] {
        const BaseProbe probe = probeServerBase(connInfo);
        // Posted to the application object, which outlives the dialog, so the inner function runs
        // in the main thread. The dialog is destroyed in that thread too, so it cannot vanish
        // between the test of self and the call.
        QMetaObject::invokeMethod(qApp, [self, probe] {
            if (self)
                self->showProbe(probe);
        });
    }).detach();
}

void TPagesDlg::showProbe(const BaseProbe &probe)
{
    // Both ways through TestDBConnClick end here. The button was switched off while the server was
    // asked, so only one test runs at a time and its answer cannot be overtaken by an older one.
    TestDBConn->setEnabled(true);
    TestResult->setText(probe.text);
    TestResult->setToolTip(probe.text);
}

void TPagesDlg::SpeedButton1Click()
{
    // Holds the first failure of the two steps below. Both steps run in any case, and only then is
    // it decided whether the dialog closes.
    std::optional<QString> error;
    try {
        // Takes the state straight from the widgets, so the store gets what is on the screen now,
        // on both pages.
        saveEditState(*m_context.store, editState(), m_context.current);
    } catch (const SettingsError &e) {
        error = e.message();
    }
    // The base follows what the store now holds, also after a save that
    // stopped part-way.
    try {
        m_context.databaseConnInfo = readDatabaseConnInfo(*m_context.store);
    } catch (const SettingsError &e) {
        // A failed save is the cause worth showing; the message of a failed read after it is
        // dropped. If only the read fails, its own message is shown.
        if (!error)
            error = e.message();
    }
    // On failure the dialog stays open with the user's entries, so they can be corrected and saved
    // again.
    if (error) {
        showErrorBox(this, *error);
        return;
    }
    accept();
}

void TPagesDlg::SpeedButton2Click()
{
    // Leaves the store and the context as they are, since only SpeedButton1Click writes to them.
    reject();
}

} // namespace telvoro::settings
