/*
 * Builds a window filled by a single text browser and loads a local HTML file into it on request,
 * leaving it to the caller to show the window.
 */
#include "about/widgets/helpwindow.h"

#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace telvoro::about {

HelpWindow::HelpWindow(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Справка"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    setModal(false);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("HelpBrowser"));
    m_browser->setOpenExternalLinks(true);
    m_browser->document()->setDocumentMargin(16);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_browser);
    resize(820, 640);
}

void HelpWindow::showPage(const QString &htmlFile)
{
    // The type is given outright, so the file is read as HTML whatever its extension.
    m_browser->setSource(QUrl::fromLocalFile(htmlFile), QTextDocument::HtmlResource);
    // Must follow setSource: it drops the pages visited earlier, so going back cannot leave the
    // page just loaded.
    m_browser->clearHistory();
}

} // namespace telvoro::about
