#pragma once

#include "app/appcontext.h"
#include "settings/basechoice.h"
#include "settings/layoutdetect.h"
#include "settings/settingsedit.h"

#include <QDialog>
#include <QPointer>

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
class QTimer;
class QTreeView;

namespace telvoro {
class ElidedLabel;
}

namespace telvoro::settings {

class CloseUpComboBox;
class FolderTreeModel;
class LayoutDetectionDialog;
class LayoutPreviewModel;
class LayoutPreviewWindow;

// The settings dialog "Настройки": the log folder, the file mask and the log
// layout. Created afresh for each opening and shown modally; it loads the
// store when first shown and, on "Сохранить", writes the store and the
// application's current settings. Its controls hold every value as text; the
// loading, the presets and the saving are the core's (settings/settingsedit.h,
// settings/presets.h), as are the log read under the fields' layout and the
// search for the layout that reads it (settings/layoutpreview.h,
// settings/layoutdetect.h).
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    explicit SettingsDialog(app::AppContext &context, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // The controls' texts, and back.
    SettingsEditState editState() const;
    void setEditState(const SettingsEditState &state);

    // What the controls do.
    void loadFromStore();       // at the first showing
    void applyOperatorPreset(); // the operator list closed: its preset
    void useKyivstarMask();     // "KS"
    void useUmcMask();          // "UMC"
    void takeChosenFolder();    // a double click in the folder tree
    void addCallType();         // "+"
    void removeCallType();      // "Удалить"
    void testConnection();      // "Проверить": the connection string's server
    void showPreview();         // "Пример": the log file under the fields' layout
    void chooseSampleFile();    // the preview's "Файл…"
    void detectLayout();        // "Определить"

    // The log file the preview shows and the detection reads; by default the
    // first log file of the folder that the mask names.
    void setSampleFile(const QString &path);
    const QString &sampleFile() const { return m_sampleFile; }
    // Reads the file under every built-in layout and the fields' own and
    // offers the best; nothing changes before the offer's "Применить".
    void detectLayoutOf(const QString &path);

    void save();   // "Сохранить"
    void cancel(); // "Отменить"

    // One log field's controls: its box, its position and its length.
    QCheckBox *fieldCheck(LogField field) const { return m_fieldChecks[field]; }
    QLineEdit *positionEdit(LogField field) const { return m_positionEdits[field]; }
    QLineEdit *lengthEdit(LogField field) const { return m_lengthEdits[field]; }

    QTabWidget *m_pages = nullptr;
    QWidget *m_operatorPage = nullptr; // "Оператор"
    QWidget *m_pathsPage = nullptr;    // "Пути/Формат"

    // Page "Оператор", top band
    CloseUpComboBox *m_operatorChoice = nullptr;
    QGroupBox *m_fieldTypeGroup = nullptr;
    QRadioButton *m_delimitedFields = nullptr;
    QRadioButton *m_fixedWidthFields = nullptr;
    QLineEdit *m_phoneLineMarker = nullptr; // TelStr
    QLineEdit *m_phonePosition = nullptr;   // PozTel
    QLineEdit *m_phoneLength = nullptr;     // LTel
    QLineEdit *m_fieldDelimiter = nullptr;  // Razdelit
    QLineEdit *m_dateFormat = nullptr;      // fDate
    QLineEdit *m_timeFormat = nullptr;      // fTime
    QLineEdit *m_durationFormat = nullptr;  // fCall
    QLineEdit *m_priceFormat = nullptr;     // fPrice

    // Page "Оператор", group " Поля файла логов "; the fields' own
    // controls are fieldCheck, positionEdit and lengthEdit.
    QGroupBox *m_logFieldsGroup = nullptr;
    QLabel *m_fieldHeading = nullptr;       // "Поле"
    QLabel *m_positionHeading = nullptr;    // "Поз."
    QLabel *m_lengthHeading = nullptr;      // "Длинна"
    QTableWidget *m_callTypes = nullptr;    // TypeStr
    QToolButton *m_previewButton = nullptr; // "Пример"
    QToolButton *m_detectButton = nullptr;  // "Определить"
    LayoutPreviewModel *m_previewModel = nullptr;
    LayoutPreviewWindow *m_preview = nullptr;    // once "Пример" was clicked
    QPointer<LayoutDetectionDialog> m_detection; // while a detection's offer is up
    QMenu *m_callTypeMenu = nullptr;
    QAction *m_removeCallTypeAction = nullptr; // "Удалить"
    QComboBox *m_newCallType = nullptr;
    QLineEdit *m_newCallTypeText = nullptr;
    QToolButton *m_addCallTypeButton = nullptr; // "+"

    // Page "Пути/Формат"
    QLineEdit *m_logFolder = nullptr; // DP
    QTreeView *m_folderTree = nullptr;
    QLineEdit *m_fileMask = nullptr;               // FF
    QToolButton *m_kyivstarMaskButton = nullptr;   // "KS"
    QToolButton *m_umcMaskButton = nullptr;        // "UMC"
    QGroupBox *m_baseGroup = nullptr;              // " База звонков "
    ElidedLabel *m_baseInUse = nullptr;            // the base in use now
    QLineEdit *m_connInfo = nullptr;               // DBConn
    QToolButton *m_testConnectionButton = nullptr; // "Проверить"
    QLabel *m_testResult = nullptr;                // what the test found

    // Bottom strip
    QToolButton *m_saveButton = nullptr;   // "Сохранить"
    QToolButton *m_cancelButton = nullptr; // "Отменить"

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
    void watchLayoutFields();
    void refreshPreview();
    void loadSample();
    void offerDetected(const LayoutDetection &detection, const QString &path);

    app::AppContext &m_context;
    QButtonGroup *m_fieldTypeButtons = nullptr;
    FolderTreeModel *m_folderModel = nullptr;
    PerLogField<QCheckBox *> m_fieldChecks{};
    PerLogField<QLineEdit *> m_positionEdits{};
    PerLogField<QLineEdit *> m_lengthEdits{};
    bool m_loaded = false;
    QString m_sampleFile;
    QTimer *m_previewTimer = nullptr; // the preview follows the fields once they rest
};

} // namespace telvoro::settings
