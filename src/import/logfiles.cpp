/*
 * Lists the log files of a folder and its direct subfolders that match a wildcard mask.
 * listLogFiles asks entries for the subfolders first, then for the regular files of each folder in
 * turn, and filters these through matchesMask. A name travels in two forms: one keeps undecodable
 * bytes as escapes and goes into paths and system calls, the other is readable text used for
 * matching and sorting. The mask is first translated into tokens, which are then run over the name
 * while tracking the positions reached. The functions share no state between calls.
 */
#include "import/logfiles.h"

#include "base/textcodec.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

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
    // The general translation of this mask would accept every name too; a single Any gets there
    // directly.
    if (mask == u"*.*") {
        tokens.push_back({Piece::Any, 0});
        return tokens;
    }
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        // A null next means the mask ends here. The "." of "log." therefore becomes DotOrEnd,
        // while that of "*.txt" is followed by "t" and stays a Literal.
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

// Follows all possible matches at once instead of backtracking. With "*.log" and "a.b.log" the
// star reaches positions 0 to 3 (the last "." is at 3), the literal "." moves 1 to 2 and 3 to 4,
// and "l" survives only from 4; "o" and "g" then reach 7, the end, so the name matches.
bool matchesMask(QStringView mask, QStringView name)
{
    const std::vector<Token> tokens = translate(mask);
    std::vector<char16_t> folded;
    folded.reserve(std::size_t(name.size()));
    for (const QChar c : name)
        folded.push_back(fold(c));
    // Folding goes one UTF-16 unit at a time, so an index found in name is valid in folded as
    // well.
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
                    // Marked before the test, so that the position of the last "." itself is
                    // reachable and the next token can consume that dot. A run that starts past
                    // the last dot, or a name without one, goes on to the end.
                    next[j] = 1;
                    if (j < n && qsizetype(j) == lastDot)
                        break;
                }
                break;
            case Piece::DotOrEnd:
                // Neither a dot nor the end: this path dies, as no position is marked for it.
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
        // Upper case decides where characters between the two letter ranges go: "ab" comes before
        // "a_", since "B" is 0x42 and "_" is 0x5F.
        const char16_t x = a.at(i).toUpper().unicode();
        const char16_t y = b.at(i).toUpper().unicode();
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    // Reached only by names equal apart from case; without it they would count as equivalent and
    // their order would be left to the sort.
    return a < b;
}

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscapedByte(QChar c)
{
    // A byte below 0x80 is a valid sequence by itself, so escapes are needed only for 0x80 to
    // 0xFF.
    return c.unicode() >= kEscapeBase + 0x80 && c.unicode() <= kEscapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence at bytes[i], 0 when there is none.
qsizetype utf8SequenceAt(QByteArrayView bytes, qsizetype i)
{
    const auto byte = [&](qsizetype k) { return uchar(bytes.at(k)); };
    const uchar b = byte(i);
    if (b < 0x80)
        return 1;
    qsizetype length = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and lead bytes above 0xF4 would pass
    // U+10FFFF.
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > bytes.size())
        return 0;
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four.
    char32_t cp = b & (0x7F >> length);
    for (qsizetype k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below the minimum 0x800) and encoded surrogates,
    // which would collide with the escapes.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

QString fileNameFromBytes(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const qsizetype length = utf8SequenceAt(bytes, i);
        if (length == 0) {
            // Only this one byte is escaped and decoding resumes at the next: byte 0xCF becomes
            // U+DCCF.
            name += QChar(char16_t(kEscapeBase + uchar(bytes.at(i))));
            ++i;
        } else {
            name += QString::fromUtf8(bytes.sliced(i, length));
            i += length;
        }
    }
    return name;
}

QByteArray fileNameBytes(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype runStart = 0;
    // Runs one step past the end, so that the text after the last escape is written too.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isEscapedByte(name.at(i)))
            continue;
        bytes += name.sliced(runStart, i - runStart).toUtf8();
        if (i < name.size())
            bytes += char(name.at(i).unicode() - kEscapeBase);
        runStart = i + 1;
    }
    return bytes;
}

QString fileNameText(QStringView name)
{
    // A single escaped byte is enough to have the whole name reread, including parts that decoded
    // as UTF-8.
    if (std::none_of(name.begin(), name.end(), isEscapedByte))
        return name.toString();
    return decodeWindows1251(fileNameBytes(name));
}

QString displayFileName(QStringView name)
{
    QString out;
    out.reserve(name.size());
    for (QChar c : name) {
        if (isEscapedByte(c))
            out += QStringLiteral("\\x%1").arg(c.unicode() - kEscapeBase, 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

namespace {

QString reasonFor(int error)
{
    switch (error) {
    case ENOENT:
        return QStringLiteral("папки нет");
    case ENOTDIR:
        return QStringLiteral("это не папка");
    default:
        return QStringLiteral("папку не удалось прочитать: %1").arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

struct Entry
{
    QString name; // as fileNameFromBytes gives it
    QString text; // as fileNameText gives it, for the order and the mask
};

enum class Kind { Folders, Files };

// The entries of a folder that are folders, or regular files (links followed
// in both cases: no FIFO, socket or device file), in name order; false with
// a problem when the folder cannot be listed.
bool entries(const QString &folder, Kind kind, QList<Entry> &out, QList<ListingProblem> &problems)
{
    const QByteArray folderBytes = fileNameBytes(folder);
    // Converted by fileNameBytes, as a plain UTF-8 conversion would not turn escapes back into the
    // bytes on disk.
    DIR *dir = ::opendir(folderBytes.constData());
    if (!dir) {
        problems.append({displayFileName(folder), reasonFor(errno)});
        return false;
    }
    const int dirFd = ::dirfd(dir);
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat st;
        // Resolved against the open folder, so no full path is built; flags of 0 make it follow
        // links.
        if (::fstatat(dirFd, entry->d_name, &st, 0) != 0)
            continue; // gone meanwhile, or a broken link
        if (kind == Kind::Folders ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
            continue;
        const QString decoded = fileNameFromBytes(name);
        out.append({decoded, fileNameText(decoded)});
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) {
        if (a.text != b.text)
            return nameLess(a.text, b.text);
        // Different byte names can read as the same text, one in UTF-8 and one in Windows-1251;
        // the raw form keeps their order fixed.
        return a.name < b.name;
    });
    return true;
}

QString joined(const QString &folder, const QString &name)
{
    // The root folder "/" already ends with the separator.
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

LogFileList listLogFiles(const QString &logFolder, const QString &mask)
{
    LogFileList result;
    QList<Entry> subfolders;
    // When the log folder itself cannot be listed, the result holds no files, just the problem.
    if (!entries(logFolder, Kind::Folders, subfolders, result.problems))
        return result;

    const QString root = QDir::cleanPath(logFolder);
    QStringList folders{root};
    for (const Entry &entry : subfolders)
        folders << joined(root, entry.name);

    for (const QString &folder : folders) {
        QList<Entry> files;
        // An unreadable subfolder is noted in problems and the remaining folders are still listed.
        if (!entries(folder, Kind::Files, files, result.problems))
            continue;
        for (const Entry &entry : files) {
            // The mask is tried on the readable text, but the path is built from the escaped name,
            // which fileNameBytes can turn back into bytes for opening.
            if (matchesMask(mask, entry.text))
                result.files << joined(folder, entry.name);
        }
    }
    return result;
}

} // namespace telvoro::import
