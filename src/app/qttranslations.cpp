#include "app/qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace telvoro::app {

namespace {

// The file dialog's type column ("Folder", "File", "%1 File") asks for its
// texts under the icon provider's name, which Qt's Russian file lacks; the
// same texts stand translated under the file dialog's, and are taken from
// there.
class FileTypeTexts final : public QTranslator
{
public:
    FileTypeTexts(const QTranslator &qtTexts, QObject *parent)
        : QTranslator(parent)
        , m_qtTexts(qtTexts)
    {
    }
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        return m_qtTexts.translate("QFileDialog", sourceText, disambiguation, n);
    }

private:
    const QTranslator &m_qtTexts;
};

} // namespace

bool installQtTranslations(QCoreApplication &app)
{
    // qtbase holds the texts of the standard buttons and dialogs; the print
    // dialog's and the others' are in it too since Qt 6.
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator) &&
           QCoreApplication::installTranslator(new FileTypeTexts(*translator, translator));
}

} // namespace telvoro::app
