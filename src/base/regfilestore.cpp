/*
 * Keeps settings as registry keys and values in one text file and works on a parsed copy in
 * memory. The methods that look up or change something first call refresh(), which parses the file
 * again when its stamp has changed. Changes are made to the copy and then go through save(), which
 * rewrites the whole file, or waits for the end of the outermost write group. Key and value names
 * are found through hashes of their case-folded form, which hold places in lists, so the file's
 * order is kept.
 */
#include "base/regfilestore.h"

#include "base/savefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvoro {

namespace {

const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");
const QByteArray kHeader = "Windows Registry Editor Version 5.00";

QString fullPath(const QString &key)
{
    return key.isEmpty() ? kRoot : kRoot + u'\\' + key;
}

// The added backslash keeps siblings apart: for key "X\Foo", "X\Foo\Bar" is below it and
// "X\Foobar" is not. Both deleteKey() and keyExists() rely on this.
bool isSameOrBelow(const QString &path, const QString &key)
{
    return path.compare(key, Qt::CaseInsensitive) == 0 || path.startsWith(key + u'\\', Qt::CaseInsensitive);
}

QString decodeFile(const QByteArray &bytes)
{
    if (bytes.startsWith("\xff\xfe")) {
        // Read as it stands or not at all: a character that would come
        // back as U+FFFD is refused, so the file is never saved changed.
        if (bytes.size() % 2 != 0)
            throw SettingsError(QStringLiteral("файл не является текстом UTF-16: он кончается половиной знака"));
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        const QString text = utf16(bytes.mid(2));
        if (utf16.hasError() || !text.isValidUtf16())
            throw SettingsError(QStringLiteral("файл не является текстом UTF-16: в нем половина суррогатной пары"));
        return text;
    }
    // Without the UTF-16 mark the bytes have to be UTF-8. That is also what serialize() produces,
    // so a file read as UTF-16 becomes UTF-8 at the next save.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes);
    if (utf8.hasError())
        throw SettingsError(QStringLiteral("файл не является текстом UTF-8"));
    return text;
}

// Reads a quoted name or string starting at text[pos] == '"'; moves pos past
// the closing quote.
QString readQuoted(const QString &text, qsizetype &pos, int lineNo)
{
    QString out;
    ++pos;
    while (pos < text.size()) {
        const QChar c = text.at(pos++);
        if (c == u'"')
            return out;
        // A backslash makes the next character count as it stands, so an escaped quote does not
        // end the text. This undoes what quoted() does.
        if (c == u'\\') {
            if (pos >= text.size())
                break;
            out += text.at(pos++);
        } else {
            out += c;
        }
    }
    throw SettingsError(QStringLiteral("строка %1: у текста в кавычках нет закрывающей кавычки").arg(lineNo));
}

QByteArray readHexList(const QString &list, int lineNo)
{
    QByteArray bytes;
    const QString compact = QString(list).remove(u' ').remove(u'\t');
    // An empty list is a valid empty value. Without this return, split() would give one empty
    // part, which the loop refuses as no byte.
    if (compact.isEmpty())
        return bytes;
    for (const QString &part : compact.split(u',')) {
        bool ok = false;
        const uint b = part.toUInt(&ok, 16);
        if (!ok || part.size() > 2 || b > 0xff)
            throw SettingsError(QStringLiteral("строка %1: '%2' — не шестнадцатеричный байт").arg(lineNo).arg(part));
        bytes.append(char(b));
    }
    return bytes;
}

RegValue parseData(const QString &data, int lineNo)
{
    if (data.startsWith(u'"')) {
        qsizetype pos = 0;
        RegValue v = RegValue::string(readQuoted(data, pos, lineNo));
        if (!data.mid(pos).trimmed().isEmpty())
            throw SettingsError(QStringLiteral("строка %1: лишний текст после строки").arg(lineNo));
        return v;
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        bool ok = false;
        const QString digits = data.mid(6).trimmed();
        const uint n = digits.toUInt(&ok, 16);
        if (!ok || digits.size() > 8)
            throw SettingsError(QStringLiteral("строка %1: '%2' — не число DWORD").arg(lineNo).arg(digits));
        return RegValue::fromDWord(n);
    }
    if (data.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive))
        return RegValue::binary(readHexList(data.mid(4), lineNo));
    if (data.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
        const qsizetype close = data.indexOf(QLatin1String("):"));
        bool ok = false;
        // In "hex(2):41,00" the "):" is found at 5, so the type is the one digit from place 4.
        // With no "):" or nothing between the brackets, ok stays false and the line is refused.
        const uint type = close > 4 ? data.mid(4, close - 4).toUInt(&ok, 16) : 0;
        if (!ok)
            throw SettingsError(QStringLiteral("строка %1: неизвестный тип значения").arg(lineNo));
        const QByteArray bytes = readHexList(data.mid(close + 2), lineNo);
        RegValue v;
        v.type = type;
        if (type == quint32(RegType::String) || type == quint32(RegType::ExpandString)) {
            QStringDecoder utf16(QStringDecoder::Utf16LE);
            QString text = utf16(bytes);
            // The text ends at its first null character, which drops the terminator that
            // dataText() writes.
            const qsizetype nul = text.indexOf(QChar(0));
            v.text = nul >= 0 ? text.left(nul) : text;
        } else if (type == quint32(RegType::DWord) && bytes.size() == 4) {
            v.dword = qFromLittleEndian<quint32>(bytes.constData());
        } else {
            v.data = bytes;
        }
        return v;
    }
    throw SettingsError(QStringLiteral("строка %1: неизвестная запись значения").arg(lineNo));
}

QString hexList(const QByteArray &bytes)
{
    QStringList parts;
    for (char b : bytes)
        parts << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0'));
    return parts.join(u',');
}

QString quoted(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'\\' || c == u'"')
            out += u'\\';
        out += c;
    }
    return out + u'"';
}

QString dataText(const RegValue &v)
{
    // parse() works line by line, so a line break inside quotes would cut the entry in two. A text
    // with one is written as a hex list instead.
    const bool plainString = v.type == quint32(RegType::String) && !v.text.contains(u'\n') && !v.text.contains(u'\r') &&
                             !v.text.contains(QChar(0));
    if (plainString)
        return quoted(v.text);
    if (v.type == quint32(RegType::DWord))
        return QStringLiteral("dword:%1").arg(v.dword, 8, 16, QLatin1Char('0'));
    if (v.type == quint32(RegType::Binary))
        return QStringLiteral("hex:") + hexList(v.data);
    QByteArray bytes = v.data;
    if (v.type == quint32(RegType::String) || v.type == quint32(RegType::ExpandString)) {
        bytes.clear();
        // Each UTF-16 unit goes out low byte first, the terminating null included: "A" becomes
        // 41,00,00,00.
        for (QChar c : v.text + QChar(0)) {
            bytes.append(char(c.unicode() & 0xff));
            bytes.append(char(c.unicode() >> 8));
        }
    }
    return QStringLiteral("hex(%1):").arg(v.type, 0, 16) + hexList(bytes);
}


// The places in both hashes are stored and looked up under this form. A lookup that skips it would
// miss names written in another case.
QString folded(const QString &name)
{
    return name.toCaseFolded();
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Makes a folder and its parents; the reason when one cannot be made.
std::optional<QString> makeFolders(const QString &folder)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
    struct stat st;
    if (::stat(path.constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? std::nullopt : std::optional<QString>(systemReason(ENOTDIR));
    // Only a missing folder is made. Any other failure of stat, such as a parent that may not be
    // entered, is returned as the reason.
    if (errno != ENOENT)
        return systemReason(errno);
    // The parents are made first, since mkdir makes one level only. The recursion ends at a folder
    // that exists, or at a slash in place 0, which is the root.
    const qsizetype slash = folder.lastIndexOf(u'/');
    if (slash > 0) {
        if (std::optional<QString> reason = makeFolders(folder.left(slash)))
            return reason;
    }
    // Another process may make the folder between the stat above and this call, so EEXIST counts
    // as success.
    if (::mkdir(path.constData(), 0777) != 0 && errno != EEXIST)
        return systemReason(errno);
    return std::nullopt;
}

// Removes the temporary files that saves killed before their rename left
// beside the file: those of processes that are gone.
void removeLeftTemporaries(const QString &folder, const QString &fileName)
{
    const QByteArray prefix = QFile::encodeName(u'.' + fileName + u'.');
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (!name.startsWith(prefix) || !name.endsWith(".tmp"))
            continue;
        const QByteArrayView middle = name.sliced(prefix.size(), name.size() - prefix.size() - 4);
        const qsizetype dash = middle.indexOf('-');
        bool ok = false;
        // For ".a.reg.4711-2.tmp" the middle is "4711-2" and the process number 4711. Without a
        // dash an empty text is converted, ok is false and the file stays.
        const qint64 pid = middle.first(dash < 0 ? 0 : dash).toLongLong(&ok);
        // Signal 0 sends nothing and only tests whether the process exists. Just ESRCH proves it
        // gone; EPERM means it runs under another user, and its file may still be in use.
        if (ok && pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

// Replaces the file at path by one holding bytes, by a SaveFile, making its
// folder first; throws SettingsError naming the file and the reason.
void replaceFile(const QString &path, const QByteArray &bytes)
{
    // A link is followed, so the file it names is replaced and the link stays.
    const QFileInfo info(path);
    // canonicalFilePath() is empty for a link whose file does not exist, so such a link keeps its
    // own path here.
    const QString target = info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    const QString folder = QFileInfo(target).absolutePath();
    if (std::optional<QString> reason = makeFolders(folder))
        throw SettingsError(QStringLiteral("%1: не удалось записать файл настроек: не удалось создать папку %2: %3")
                                .arg(path, folder, *reason));
    // Those of versions that named them ".<name>.<pid>-<n>.tmp".
    removeLeftTemporaries(folder, QFileInfo(target).fileName());
    try {
        saveFile(path, bytes);
    } catch (const Error &e) {
        // writeFile() catches only SettingsError, so the error is changed to that type; otherwise
        // the copy in memory would still count as loaded after a failed save.
        throw SettingsError(e.message());
    }
}

} // namespace

qsizetype RegFileStore::Key::indexOf(const QString &name) const
{
    return places.value(folded(name), -1);
}

// Names differ without regard to case. Setting "WIDTH" after "Width" replaces the value, but the
// entry keeps its place and the spelling "Width".
void RegFileStore::Key::set(const QString &name, const RegValue &value)
{
    const QString key = folded(name);
    const auto it = places.constFind(key);
    if (it != places.constEnd()) {
        values[*it].second = value;
        return;
    }
    // The place is taken before the append, while size() is still the index the new entry will
    // get.
    places.insert(key, values.size());
    values.append({name, value});
}

RegFileStore::RegFileStore(const QString &path)
    : m_path(path)
{
}

QString RegFileStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Qorvent/Telvoro.reg");
}

QList<RegFileStore::Key> RegFileStore::parse(const QByteArray &bytes)
{
    const QString text = decodeFile(bytes);
    QList<Key> keys;
    QHash<QString, qsizetype> keyPlaces;
    // The index of the key that value lines go to. It is -1 before the first section and after a
    // deletion entry, and a value line met then is refused.
    qsizetype current = -1;
    bool headerSeen = false;
    // One pass over the lines, without a list of them.
    qsizetype at = 0;
    int lineNo = 0;
    const auto nextLine = [&](QString &line) {
        // After a last line without a line feed, at is size() + 1 and the reading ends. After a
        // final line feed it equals size(), which gives one more, empty line.
        if (at > text.size())
            return false;
        qsizetype end = text.indexOf(u'\n', at);
        if (end < 0)
            end = text.size();
        line = text.mid(at, end - at);
        if (line.endsWith(u'\r'))
            line.chop(1);
        at = end + 1;
        ++lineNo;
        return true;
    };
    QString line, next;
    while (nextLine(line)) {
        // Joined lines raise lineNo, so the number of the first one is kept for the error
        // messages.
        const int firstLineNo = lineNo;
        // Hex lists may go on over several lines, each ending in a backslash.
        while (line.endsWith(u'\\')) {
            if (!nextLine(next))
                break;
            line.chop(1);
            // The indent of the next line is dropped: "hex:01,\" followed by "  02" becomes
            // "hex:01,02".
            line += QStringView(next).trimmed();
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (!headerSeen) {
            if (trimmed != QLatin1String(kHeader) && trimmed != QLatin1String("REGEDIT4"))
                throw SettingsError(QStringLiteral("строка %1: это не файл реестра (ожидалось \"%2\")")
                                        .arg(firstLineNo)
                                        .arg(QLatin1String(kHeader)));
            headerSeen = true;
            continue;
        }
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']'))
                throw SettingsError(
                    QStringLiteral("строка %1: у имени раздела нет закрывающей скобки").arg(firstLineNo));
            const QString path = trimmed.mid(1, trimmed.size() - 2);
            if (path.startsWith(u'-')) {
                current = -1; // a deletion entry: nothing to keep
                continue;
            }
            // A key named a second time takes the values given there too.
            const auto it = keyPlaces.constFind(folded(path));
            if (it != keyPlaces.constEnd()) {
                current = *it;
            } else {
                current = keys.size();
                keyPlaces.insert(folded(path), current);
                keys.append({path, {}, {}});
            }
            continue;
        }
        if (current < 0)
            throw SettingsError(QStringLiteral("строка %1: значение вне раздела").arg(firstLineNo));
        QString name;
        qsizetype pos = 0;
        // The sign @ stands for the key's default value. It is kept under the empty name, which
        // serialize() turns back into @.
        if (trimmed.startsWith(u'@')) {
            pos = 1;
        } else if (trimmed.startsWith(u'"')) {
            name = readQuoted(trimmed, pos, firstLineNo);
        } else {
            throw SettingsError(QStringLiteral("строка %1: ожидалось имя значения в кавычках").arg(firstLineNo));
        }
        if (pos >= trimmed.size() || trimmed.at(pos) != u'=')
            throw SettingsError(QStringLiteral("строка %1: после имени значения ожидался знак '='").arg(firstLineNo));
        const QString data = trimmed.mid(pos + 1).trimmed();
        if (data == QLatin1String("-"))
            continue;
        keys[current].set(name, parseData(data, firstLineNo));
    }
    // A file of comments alone comes here and is refused. An empty or blank one passes and gives
    // no keys.
    if (!headerSeen && !text.trimmed().isEmpty())
        throw SettingsError(QStringLiteral("строка 1: это не файл реестра"));
    return keys;
}

// Writes only what the keys hold, so comments and deletion entries of the file that was read are
// gone after a save.
QByteArray RegFileStore::serialize(const QList<Key> &keys)
{
    QString out = QLatin1String(kHeader) + QStringLiteral("\r\n");
    for (const Key &key : keys) {
        out += QStringLiteral("\r\n[") + key.path + QStringLiteral("]\r\n");
        for (const auto &[name, value] : key.values)
            out +=
                (name.isEmpty() ? QStringLiteral("@") : quoted(name)) + u'=' + dataText(value) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

// Brings the copy in memory up to date with the file. It has to come before find(), since it may
// replace m_keys and so make earlier Key pointers invalid. The order of the checks matters:
// unsaved changes of a write group come first, because reading the file again would lose them.
void RegFileStore::refresh()
{
    // Changes of an unfinished group are held here, not in the file.
    if (m_groupChanged)
        return;
    // A read group keeps the state of the file its first read found.
    if (m_readDepth > 0 && m_readGroupLoaded && m_loaded)
        return;
    m_readGroupLoaded = m_readDepth > 0;
    const FileStamp stamp = fileStampOf(m_path);
    // A file missing both times also has equal stamps, so an absent file is not handled anew at
    // each call.
    if (m_loaded && stamp == m_loadedStamp)
        return;
    // A missing file is no error: the store is empty, and the first save makes the file.
    if (!stamp.exists) {
        m_keys.clear();
        m_keyPlaces.clear();
        m_loaded = true;
        m_loadedStamp = stamp;
        return;
    }
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsError(
            QStringLiteral("%1: не удалось прочитать файл настроек: %2").arg(m_path, file.errorString()));
    // The state read is the open file's: a save that renames another file
    // in meanwhile is seen at the next refresh.
    const FileStamp readStamp = fileStampOfOpen(file.handle());
    const QByteArray bytes = file.readAll();
    try {
        m_keys = parse(bytes);
    } catch (const SettingsError &e) {
        // With m_loaded false, the next use parses again, even inside a read group. The methods
        // that change something call refresh() before save(), so this exception also keeps them
        // from overwriting a file that could not be parsed.
        m_loaded = false;
        m_keys.clear();
        m_keyPlaces.clear();
        throw SettingsError(QStringLiteral("%1: %2").arg(m_path, e.message()));
    }
    rebuildKeyIndex();
    m_loaded = true;
    m_loadedStamp = readStamp;
}

void RegFileStore::rebuildKeyIndex()
{
    m_keyPlaces.clear();
    for (qsizetype i = 0; i < m_keys.size(); ++i)
        m_keyPlaces.insert(folded(m_keys.at(i).path), i);
}

void RegFileStore::save()
{
    // Inside a group the change stays in memory. The flag set here stops refresh() from reading
    // over it and tells endWrites() that there is something to write.
    if (m_groupDepth > 0) {
        m_groupChanged = true;
        return;
    }
    writeFile();
}

// The caller has already changed m_keys, so a failed write leaves memory ahead of the file.
// Clearing m_loaded makes the next refresh() discard those changes, for a group all of them.
void RegFileStore::writeFile()
{
    try {
        replaceFile(m_path, serialize(m_keys));
    } catch (const SettingsError &) {
        // What the file holds is read again at the next use.
        m_loaded = false;
        throw;
    }
    // The stamp is taken after the write, so that the store's own save does not look like a change
    // from outside and cause another parse.
    m_loadedStamp = fileStampOf(m_path);
    m_loaded = true;
}

// Groups may nest; only the outermost begin clears the flag, so the first refresh() in it looks at
// the file and later ones keep that state.
void RegFileStore::beginReads()
{
    if (m_readDepth++ == 0)
        m_readGroupLoaded = false;
}

void RegFileStore::endReads()
{
    if (m_readDepth > 0)
        --m_readDepth;
}

void RegFileStore::beginWrites()
{
    if (m_groupDepth++ == 0)
        m_groupChanged = false;
}

void RegFileStore::endWrites()
{
    // An end without a begin does nothing, and the end of an inner group only lowers the depth.
    if (m_groupDepth == 0 || --m_groupDepth > 0)
        return;
    if (!m_groupChanged)
        return;
    // Cleared before the write, which may throw. Were it still set then, refresh() would go on
    // returning early and hold changes that never reached the file.
    m_groupChanged = false;
    writeFile();
}

// The pointer leads into m_keys and holds only until that list changes. It is null for a key that
// has no section of its own, even when keys below it have one.
RegFileStore::Key *RegFileStore::find(const QString &key)
{
    const auto it = m_keyPlaces.constFind(folded(fullPath(key)));
    return it == m_keyPlaces.constEnd() ? nullptr : &m_keys[*it];
}

bool RegFileStore::keyExists(const QString &key)
{
    refresh();
    if (find(key))
        return true;
    // A key named only as the parent of another exists too.
    const QString path = fullPath(key);
    // With only "A\B" in the file, "A" exists by this test although find() gives null for it. This
    // scans the whole list, so it runs only after the quick lookup failed.
    return std::any_of(m_keys.cbegin(), m_keys.cend(), [&](const Key &k) { return isSameOrBelow(k.path, path); });
}

bool RegFileStore::createKey(const QString &key)
{
    refresh();
    if (find(key))
        return true;
    // size() is the place the key gets from the append that follows, so the two steps must stay in
    // this order.
    m_keyPlaces.insert(folded(fullPath(key)), m_keys.size());
    m_keys.append({fullPath(key), {}, {}});
    save();
    return true;
}

std::optional<RegValue> RegFileStore::value(const QString &key, const QString &name)
{
    refresh();
    if (const Key *k = find(key)) {
        const qsizetype i = k->indexOf(name);
        if (i >= 0)
            return k->values.at(i).second;
    }
    return std::nullopt;
}

// Names come in the order and spelling in which they were first given. A missing key gives an
// empty list, just like a key without values.
QList<QString> RegFileStore::valueNames(const QString &key)
{
    refresh();
    QList<QString> names;
    if (const Key *k = find(key)) {
        names.reserve(k->values.size());
        for (const auto &p : k->values)
            names << p.first;
    }
    return names;
}

bool RegFileStore::setValue(const QString &key, const QString &name, const RegValue &value)
{
    refresh();
    Key *k = find(key);
    // No key is made here: the caller needs createKey() first, also for a key that exists only as
    // the parent of another.
    if (!k)
        return false;
    k->set(name, value);
    save();
    return true;
}

bool RegFileStore::deleteKey(const QString &key)
{
    refresh();
    const QString path = fullPath(key);
    const qsizetype before = m_keys.size();
    // The keys below go too. An empty key means the root, so everything under it is removed.
    m_keys.removeIf([&](const Key &k) { return isSameOrBelow(k.path, path); });
    if (m_keys.size() == before)
        return false;
    // The removal shifts the places of the keys behind it, so the old index would lead find() to
    // wrong keys or past the end of the list.
    rebuildKeyIndex();
    save();
    return true;
}

} // namespace telvoro
