#pragma once

#include <memory>

class QPrinter;
class QWidget;

namespace telvoro {

// The "Печать" dialog over the window's printer, made at the first print
// and kept, so that the next print starts from the user's last choices.
// True when the user chose to print.
bool choosePrinter(QWidget *parent, std::unique_ptr<QPrinter> &printer);

} // namespace telvoro
