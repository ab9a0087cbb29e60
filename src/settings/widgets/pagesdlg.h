#pragma once

#include "app/appcontext.h"
#include "settings/basechoice.h"
#include "settings/settingsedit.h"

#include <QDialog>

#include <array>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QTreeView;

namespace telvoro {
class ElidedLabel;
}

namespace telvoro::settings {

class CloseUpComboBox;
class FolderTreeModel;

// The settings dialog "Настройки": the log folder, the file mask and the log
// layout. Created afresh for each opening and shown modally; it loads the
// store when first shown and, on "Сохранить", writes the store and the
// application's current settings. Its controls hold every value as text; the
// loading, the presets and the saving are the core's (settings/settingsedit.h,
// settings/presets.h).
class TPagesDlg : public QDialog
{
    Q_OBJECT

public:
    explicit TPagesDlg(app::AppContext &context, QWidget *parent = nullptr);
    ~TPagesDlg() override;

    // The controls' texts, and back.
    SettingsEditState editState() const;
    void setEditState(const SettingsEditState &state);

    // Event handlers.
    void FormActivate();          // load
    void ComboBox1CloseUp();      // apply the chosen operator's preset
    void SpeedButton4Click();     // "KS"
    void SpeedButton5Click();     // "UMC"
    void ShellTreeView1DblClick();
    void SpeedButton3Click();     // "+"
    void N1Click();               // "Удалить"
    void TestDBConnClick();       // "Проверить": the connection string's server
    void SpeedButton1Click();     // "Сохранить"
    void SpeedButton2Click();     // "Отменить"

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr; // "Оператор"
    QWidget *TabSheet2 = nullptr; // "Пути/Формат"

    // Page "Оператор", top band
    CloseUpComboBox *ComboBox1 = nullptr;
    QGroupBox *TypeRep = nullptr;
    QRadioButton *TypeRepDelimited = nullptr;
    QRadioButton *TypeRepFixed = nullptr;
    QLineEdit *Edit13 = nullptr; // TelStr
    QLineEdit *Edit26 = nullptr; // PozTel
    QLineEdit *Edit27 = nullptr; // LTel
    QLineEdit *Edit11 = nullptr; // Razdelit
    QLineEdit *Edit22 = nullptr; // fDate
    QLineEdit *Edit23 = nullptr; // fTime
    QLineEdit *Edit24 = nullptr; // fCall
    QLineEdit *Edit25 = nullptr; // fPrice

    // Page "Оператор", group " Поля файла логов "
    QGroupBox *GroupBox1 = nullptr;
    QLabel *FieldHeading = nullptr;    // "Поле"
    QLabel *PositionHeading = nullptr; // "Поз."
    QLabel *LengthHeading = nullptr;   // "Длинна"
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr;
    QCheckBox *CheckBox5 = nullptr, *CheckBox6 = nullptr, *CheckBox7 = nullptr, *CheckBox8 = nullptr;
    QLineEdit *Edit3 = nullptr, *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr; // zData … zDir
    QLineEdit *Edit7 = nullptr, *Edit8 = nullptr, *Edit9 = nullptr, *Edit10 = nullptr; // zNum … zPriceS
    QLineEdit *Edit14 = nullptr, *Edit15 = nullptr, *Edit16 = nullptr, *Edit17 = nullptr; // lData … lDir
    QLineEdit *Edit18 = nullptr, *Edit19 = nullptr, *Edit20 = nullptr, *Edit21 = nullptr; // lNum … lPriceS
    QTableWidget *TypeStr = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *N1 = nullptr; // "Удалить"
    QComboBox *ComboBox2 = nullptr;
    QLineEdit *Edit12 = nullptr;
    QToolButton *SpeedButton3 = nullptr; // "+"

    // Page "Пути/Формат"
    QLineEdit *Edit1 = nullptr; // DP
    QTreeView *ShellTreeView1 = nullptr;
    QLineEdit *Edit2 = nullptr; // FF
    QToolButton *SpeedButton4 = nullptr; // "KS"
    QToolButton *SpeedButton5 = nullptr; // "UMC"
    QGroupBox *GroupBox4 = nullptr;      // " База звонков "
    ElidedLabel *BaseLabel = nullptr;    // the base in use now
    QLineEdit *EditDBConn = nullptr;     // DBConn
    QToolButton *TestDBConn = nullptr;   // "Проверить"
    QLabel *TestResult = nullptr;        // what the test found

    // Bottom strip
    QToolButton *SpeedButton1 = nullptr; // "Сохранить"
    QToolButton *SpeedButton2 = nullptr; // "Отменить"

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildOperatorPage();
    QWidget *buildPathsPage();
    QWidget *buildBottomStrip();
    void applyLook();
    void appendTypeRow(const CallTypePair &pair);
    int fieldTypeIndex() const;
    void setFieldTypeIndex(int index);
    void showLogFolderInTree();
    void showProbe(const BaseProbe &probe);

    app::AppContext &m_context;
    QButtonGroup *m_typeRepButtons = nullptr;
    FolderTreeModel *m_folderModel = nullptr;
    std::array<QCheckBox *, kLogFieldCount> m_fieldChecks{};
    std::array<QLineEdit *, kLogFieldCount> m_positionEdits{};
    std::array<QLineEdit *, kLogFieldCount> m_lengthEdits{};
    bool m_loaded = false;
};

} // namespace telvoro::settings
