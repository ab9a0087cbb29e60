/*
 * Runs the print dialog on a QPrinter the caller owns; the dialog writes the user's choices into
 * that same object.
 */
#include "base/widgets/printchoice.h"

#include <QPrintDialog>
#include <QPrinter>

namespace telvoro {

bool choosePrinter(QWidget *parent, std::unique_ptr<QPrinter> &printer)
{
    if (!printer)
        printer = std::make_unique<QPrinter>();
    QPrintDialog dialog(printer.get(), parent);
    dialog.setWindowTitle(QStringLiteral("Печать"));
    return dialog.exec() == QDialog::Accepted;
}

} // namespace telvoro
