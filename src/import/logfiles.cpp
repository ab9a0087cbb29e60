#include "import/logfiles.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace telvoro::import {

namespace {

// The pieces of a mask, after the translation a Windows file listing makes:
// a "?" becomes AnyOrNone, a "*" before a "." becomes UpToLastDot, a "." that
// is followed by a wildcard or ends the mask becomes DotOrEnd.
enum class Piece : char { Literal, Any, AnyOrNone, UpToLastDot, DotOrEnd };

struct Token
{
    Piece piece;
    char16_t ch; // the folded character of a Literal
};

char16_t fold(QChar c)
{
    return c.toCaseFolded().unicode();
}

std::vector<Token> translate(QStringView mask)
{
    std::vector<Token> tokens;
    if (mask == u"*.*") {
        tokens.push_back({Piece::Any, 0});
        return tokens;
    }
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        const QChar next = i + 1 < mask.size() ? mask.at(i + 1) : QChar();
        if (c == u'?')
            tokens.push_back({Piece::AnyOrNone, 0});
        else if (c == u'*')
            tokens.push_back({next == u'.' ? Piece::UpToLastDot : Piece::Any, 0});
        else if (c == u'.' && (next.isNull() || next == u'?' || next == u'*'))
            tokens.push_back({Piece::DotOrEnd, 0});
        else
            tokens.push_back({Piece::Literal, fold(c)});
    }
    return tokens;
}

} // namespace

bool matchesMask(QStringView mask, QStringView name)
{
    const std::vector<Token> tokens = translate(mask);
    std::vector<char16_t> folded(name.size());
    for (qsizetype i = 0; i < name.size(); ++i)
        folded[i] = fold(name.at(i));
    const qsizetype lastDot = name.lastIndexOf(u'.');

    // reachable[n]: the tokens so far can match the first n characters.
    const size_t n = folded.size();
    std::vector<char> reachable(n + 1, 0), next(n + 1, 0);
    reachable[0] = 1;
    for (const Token &t : tokens) {
        std::fill(next.begin(), next.end(), 0);
        for (size_t i = 0; i <= n; ++i) {
            if (!reachable[i])
                continue;
            switch (t.piece) {
            case Piece::Literal:
                if (i < n && folded[i] == t.ch)
                    next[i + 1] = 1;
                break;
            case Piece::Any:
                for (size_t j = i; j <= n; ++j)
                    next[j] = 1;
                break;
            case Piece::AnyOrNone:
                // One character, but it never eats a "." and matches nothing
                // there or at the end.
                if (i < n && folded[i] != u'.')
                    next[i + 1] = 1;
                else
                    next[i] = 1;
                break;
            case Piece::UpToLastDot:
                // Any run that does not take in the name's last ".".
                for (size_t j = i; j <= n; ++j) {
                    next[j] = 1;
                    if (j < n && qsizetype(j) == lastDot)
                        break;
                }
                break;
            case Piece::DotOrEnd:
                if (i < n && folded[i] == u'.')
                    next[i + 1] = 1;
                else if (i == n)
                    next[i] = 1;
                break;
            }
        }
        reachable.swap(next);
    }
    return reachable[n];
}

bool nameLess(const QString &a, const QString &b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.at(i).toUpper().unicode();
        const char16_t y = b.at(i).toUpper().unicode();
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

namespace {

QString reasonFor(const QFileInfo &folder)
{
    if (!folder.exists())
        return QStringLiteral("the folder does not exist");
    if (!folder.isDir())
        return QStringLiteral("not a folder");
    return QStringLiteral("the folder cannot be read");
}

// The names of the entries of a folder that pass the filter; problems when
// the folder cannot be listed.
bool entryNames(const QString &folder, QDir::Filters filters, QStringList &names, QList<ListingProblem> &problems)
{
    const QFileInfo info(folder);
    QDir dir(folder);
    if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
        problems.append({folder, reasonFor(info)});
        return false;
    }
    names = dir.entryList(filters | QDir::Hidden | QDir::NoDotAndDotDot, QDir::NoSort);
    std::sort(names.begin(), names.end(), nameLess);
    return true;
}

} // namespace

LogFileList listLogFiles(const QString &logFolder, const QString &mask)
{
    LogFileList result;
    QStringList subfolders;
    if (!entryNames(logFolder, QDir::Dirs, subfolders, result.problems))
        return result;

    const QDir root(logFolder);
    QStringList folders{root.path()};
    for (const QString &name : subfolders)
        folders << root.filePath(name);

    for (const QString &folder : folders) {
        QStringList names;
        // Without QDir::System no FIFO, socket or device file is listed.
        if (!entryNames(folder, QDir::Files, names, result.problems))
            continue;
        const QDir dir(folder);
        for (const QString &name : names) {
            if (!matchesMask(mask, name))
                continue;
            const QString path = dir.filePath(name);
            if (QFileInfo(path).isFile())
                result.files << path;
        }
    }
    return result;
}

} // namespace telvoro::import
