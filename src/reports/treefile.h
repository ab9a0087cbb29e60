#pragma once

#include <QString>

class QIODevice;

namespace telvoro {

class ReportTreeModel;

// The report tree as "Сохранить в файл..." writes it: every node in display
// order, expanded or not, one line each: a TAB per level of depth, the
// node's text, CR LF; in the Windows-1251 code page (a character it cannot
// write becomes "?"). An empty tree writes nothing. Throws Error with the
// system's message when the device refuses the bytes.
void writeTreeText(const ReportTreeModel &tree, QIODevice &out);

// The same into the file at path, created anew (an existing file of that
// name is replaced); throws Error naming the file when it cannot be
// created or written.
void saveTreeFile(const ReportTreeModel &tree, const QString &path);

// The file dialog's one filter.
inline QString treeFileFilter() { return QStringLiteral("Текстовый файл (*.txt)"); }

} // namespace telvoro
