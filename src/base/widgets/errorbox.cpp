#include "base/widgets/errorbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QVariant>

namespace telvoro {

namespace {
const char *const kOwnWindow = "telvoroOwnWindow";
}

void showErrorBox(QWidget *parent, const QString &message)
{
    QString text = message;
    // A message that ends a sentence its own way (a server's question, say)
    // keeps its ending.
    if (!text.endsWith(u'.') && !text.endsWith(u'?') && !text.endsWith(u'!') && !text.endsWith(u'…'))
        text += u'.';
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.exec();
}

void markOwnWindow(QWidget *window)
{
    window->setProperty(kOwnWindow, true);
}

bool isOwnWindow(const QWidget *window)
{
    return window && window->property(kOwnWindow).toBool();
}

} // namespace telvoro
