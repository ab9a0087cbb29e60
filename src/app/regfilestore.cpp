#include "app/regfilestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtEndian>

namespace telvoro {

namespace {

const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");
const QByteArray kHeader = "Windows Registry Editor Version 5.00";

QString fullPath(const QString &key)
{
    return key.isEmpty() ? kRoot : kRoot + u'\\' + key;
}

bool isSameOrBelow(const QString &path, const QString &key)
{
    return path.compare(key, Qt::CaseInsensitive) == 0
        || path.startsWith(key + u'\\', Qt::CaseInsensitive);
}

QString decodeFile(const QByteArray &bytes)
{
    if (bytes.startsWith("\xff\xfe")) {
        QStringDecoder utf16(QStringDecoder::Utf16LE);
        return utf16(bytes.mid(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes.startsWith("\xef\xbb\xbf") ? bytes.mid(3) : bytes);
    if (utf8.hasError())
        throw SettingsError(QStringLiteral("the file is not valid UTF-8 text"));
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
        if (c == u'\\') {
            if (pos >= text.size())
                break;
            out += text.at(pos++);
        } else {
            out += c;
        }
    }
    throw SettingsError(QStringLiteral("line %1: a quoted text has no closing quote").arg(lineNo));
}

QByteArray readHexList(const QString &list, int lineNo)
{
    QByteArray bytes;
    const QString compact = QString(list).remove(u' ').remove(u'\t');
    if (compact.isEmpty())
        return bytes;
    for (const QString &part : compact.split(u',')) {
        bool ok = false;
        const uint b = part.toUInt(&ok, 16);
        if (!ok || part.size() > 2 || b > 0xff)
            throw SettingsError(QStringLiteral("line %1: '%2' is not a hexadecimal byte").arg(lineNo).arg(part));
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
            throw SettingsError(QStringLiteral("line %1: unexpected text after a string").arg(lineNo));
        return v;
    }
    if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
        bool ok = false;
        const QString digits = data.mid(6).trimmed();
        const uint n = digits.toUInt(&ok, 16);
        if (!ok || digits.size() > 8)
            throw SettingsError(QStringLiteral("line %1: '%2' is not a DWORD").arg(lineNo).arg(digits));
        return RegValue::fromDWord(n);
    }
    if (data.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive))
        return RegValue::binary(readHexList(data.mid(4), lineNo));
    if (data.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
        const qsizetype close = data.indexOf(QLatin1String("):"));
        bool ok = false;
        const uint type = close > 4 ? data.mid(4, close - 4).toUInt(&ok, 16) : 0;
        if (!ok)
            throw SettingsError(QStringLiteral("line %1: unknown value type").arg(lineNo));
        const QByteArray bytes = readHexList(data.mid(close + 2), lineNo);
        RegValue v;
        v.type = type;
        if (type == quint32(RegType::String) || type == quint32(RegType::ExpandString)) {
            QStringDecoder utf16(QStringDecoder::Utf16LE);
            QString text = utf16(bytes);
            const qsizetype nul = text.indexOf(QChar(0));
            v.text = nul >= 0 ? text.left(nul) : text;
        } else if (type == quint32(RegType::DWord) && bytes.size() == 4) {
            v.dword = qFromLittleEndian<quint32>(bytes.constData());
        } else {
            v.data = bytes;
        }
        return v;
    }
    throw SettingsError(QStringLiteral("line %1: unknown value form").arg(lineNo));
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
    const bool plainString = v.type == quint32(RegType::String)
        && !v.text.contains(u'\n') && !v.text.contains(u'\r') && !v.text.contains(QChar(0));
    if (plainString)
        return quoted(v.text);
    if (v.type == quint32(RegType::DWord))
        return QStringLiteral("dword:%1").arg(v.dword, 8, 16, QLatin1Char('0'));
    if (v.type == quint32(RegType::Binary))
        return QStringLiteral("hex:") + hexList(v.data);
    QByteArray bytes = v.data;
    if (v.type == quint32(RegType::String) || v.type == quint32(RegType::ExpandString)) {
        bytes.clear();
        for (QChar c : v.text + QChar(0)) {
            bytes.append(char(c.unicode() & 0xff));
            bytes.append(char(c.unicode() >> 8));
        }
    }
    return QStringLiteral("hex(%1):").arg(v.type, 0, 16) + hexList(bytes);
}

} // namespace

RegFileStore::RegFileStore(const QString &path)
    : m_path(path)
{
}

QString RegFileStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Qorvent/Telvoro.reg");
}

QList<RegFileStore::Key> RegFileStore::parse(const QByteArray &bytes)
{
    const QString text = decodeFile(bytes);
    QList<Key> keys;
    Key *current = nullptr;
    const QStringList lines = text.split(u'\n');
    bool headerSeen = false;
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNo = i + 1;
        QString line = lines.at(i);
        if (line.endsWith(u'\r'))
            line.chop(1);
        // Hex lists may go on over several lines, each ending in a backslash.
        while (line.endsWith(u'\\')) {
            if (i + 1 >= lines.size())
                break;
            line.chop(1);
            QString next = lines.at(++i);
            if (next.endsWith(u'\r'))
                next.chop(1);
            line += next.trimmed();
        }
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u';'))
            continue;
        if (!headerSeen) {
            if (trimmed != QLatin1String(kHeader) && trimmed != QLatin1String("REGEDIT4"))
                throw SettingsError(QStringLiteral("line %1: not a registry file (expected \"%2\")")
                                        .arg(lineNo).arg(QLatin1String(kHeader)));
            headerSeen = true;
            continue;
        }
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']'))
                throw SettingsError(QStringLiteral("line %1: a key name has no closing bracket").arg(lineNo));
            const QString path = trimmed.mid(1, trimmed.size() - 2);
            if (path.startsWith(u'-')) {
                current = nullptr; // a deletion entry: nothing to keep
                continue;
            }
            keys.append({path, {}});
            current = &keys.last();
            continue;
        }
        if (!current)
            throw SettingsError(QStringLiteral("line %1: a value outside any key").arg(lineNo));
        QString name;
        qsizetype pos = 0;
        if (trimmed.startsWith(u'@')) {
            pos = 1;
        } else if (trimmed.startsWith(u'"')) {
            name = readQuoted(trimmed, pos, lineNo);
        } else {
            throw SettingsError(QStringLiteral("line %1: expected a quoted value name").arg(lineNo));
        }
        if (pos >= trimmed.size() || trimmed.at(pos) != u'=')
            throw SettingsError(QStringLiteral("line %1: expected '=' after the value name").arg(lineNo));
        const QString data = trimmed.mid(pos + 1).trimmed();
        if (data == QLatin1String("-"))
            continue;
        const RegValue value = parseData(data, lineNo);
        auto &values = current->values;
        auto it = std::find_if(values.begin(), values.end(), [&](const auto &p) {
            return p.first.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (it != values.end())
            it->second = value;
        else
            values.append({name, value});
    }
    if (!headerSeen && !text.trimmed().isEmpty())
        throw SettingsError(QStringLiteral("line 1: not a registry file"));
    return keys;
}

QByteArray RegFileStore::serialize(const QList<Key> &keys)
{
    QString out = QLatin1String(kHeader) + QStringLiteral("\r\n");
    for (const Key &key : keys) {
        out += QStringLiteral("\r\n[") + key.path + QStringLiteral("]\r\n");
        for (const auto &[name, value] : key.values)
            out += (name.isEmpty() ? QStringLiteral("@") : quoted(name)) + u'=' + dataText(value) + QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

void RegFileStore::refresh()
{
    const QFileInfo info(m_path);
    if (!info.exists()) {
        m_keys.clear();
        m_loaded = true;
        m_loadedSize = -1;
        m_loadedModified = {};
        return;
    }
    if (m_loaded && info.size() == m_loadedSize && info.lastModified() == m_loadedModified)
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsError(QStringLiteral("%1: cannot read the settings file: %2").arg(m_path, file.errorString()));
    const QByteArray bytes = file.readAll();
    try {
        m_keys = parse(bytes);
    } catch (const SettingsError &e) {
        m_loaded = false;
        throw SettingsError(QStringLiteral("%1: %2").arg(m_path, e.message()));
    }
    m_loaded = true;
    m_loadedSize = info.size();
    m_loadedModified = info.lastModified();
}

bool RegFileStore::save()
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(serialize(m_keys));
    if (!file.commit())
        return false;
    const QFileInfo saved(m_path);
    m_loadedSize = saved.size();
    m_loadedModified = saved.lastModified();
    return true;
}

RegFileStore::Key *RegFileStore::find(const QString &key)
{
    const QString path = fullPath(key);
    for (Key &k : m_keys) {
        if (k.path.compare(path, Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

bool RegFileStore::keyExists(const QString &key)
{
    refresh();
    if (find(key))
        return true;
    // A key named only as the parent of another exists too.
    const QString path = fullPath(key);
    return std::any_of(m_keys.cbegin(), m_keys.cend(),
                       [&](const Key &k) { return isSameOrBelow(k.path, path); });
}

bool RegFileStore::createKey(const QString &key)
{
    refresh();
    if (find(key))
        return true;
    m_keys.append({fullPath(key), {}});
    if (!save()) {
        m_keys.removeLast();
        return false;
    }
    return true;
}

std::optional<RegValue> RegFileStore::value(const QString &key, const QString &name)
{
    refresh();
    if (const Key *k = find(key)) {
        for (const auto &[n, v] : k->values) {
            if (n.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        }
    }
    return std::nullopt;
}

QList<QString> RegFileStore::valueNames(const QString &key)
{
    refresh();
    QList<QString> names;
    if (const Key *k = find(key)) {
        for (const auto &p : k->values)
            names << p.first;
    }
    return names;
}

bool RegFileStore::setValue(const QString &key, const QString &name, const RegValue &value)
{
    refresh();
    Key *k = find(key);
    if (!k)
        return false;
    const QList<Key> before = m_keys;
    auto &values = k->values;
    auto it = std::find_if(values.begin(), values.end(),
                           [&](const auto &p) { return p.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (it != values.end())
        it->second = value;
    else
        values.append({name, value});
    if (!save()) {
        m_keys = before;
        return false;
    }
    return true;
}

bool RegFileStore::deleteKey(const QString &key)
{
    refresh();
    const QString path = fullPath(key);
    const QList<Key> before = m_keys;
    m_keys.removeIf([&](const Key &k) { return isSameOrBelow(k.path, path); });
    if (m_keys.size() == before.size())
        return false;
    if (!save()) {
        m_keys = before;
        return false;
    }
    return true;
}

} // namespace telvoro
