#pragma once

#include <QString>

#include <cstddef>
#include <functional>

class QIODevice;

namespace telvoro::reports {

class ReportTreeModel;

// The code page of the tree's text: Windows-1251 as the saved file has it,
// or UTF-8 for a terminal and the programs of today.
enum class TreeEncoding { Windows1251, Utf8 };

// The report tree as "Сохранить в файл..." writes it: every node in display
// order, expanded or not, one line each: a TAB per level of depth, the
// node's text, CR LF; in the Windows-1251 code page (a character it cannot
// write becomes "?") unless UTF-8 is asked for. An empty tree writes
// nothing. Throws Error with the system's message when the device refuses
// the bytes.
void writeTreeText(const ReportTreeModel &tree, QIODevice &out, TreeEncoding encoding = TreeEncoding::Windows1251);

// The same into the file at path, by a SaveFile: the file is replaced only
// by the whole text; when it cannot be written, an existing file stays as
// it was and Error names the file and the reason.
void saveTreeFile(const ReportTreeModel &tree, const QString &path);

// Runs job(0) … job(count - 1) on a pool of count threads, and waits for
// them all. What a job throws is thrown here once every job has ended (the
// lowest job's, when several throw). The tree's text is made so.
void runOnThreads(std::size_t count, const std::function<void(std::size_t)> &job);

// The file dialog's one filter.
inline QString treeFileFilter()
{
    return QStringLiteral("Текстовый файл (*.txt)");
}

} // namespace telvoro::reports
