/*
 * Reads and writes typed settings under one open key of a SettingsStore, converting strings,
 * integers, booleans and date-times to registry values and back. RegistryKey keeps just the key's
 * name and asks the store anew at each access, so openKey has to succeed first; an empty name
 * means closed. A value of the wrong type raises SettingsError, and so does a missing one, except
 * that a missing string reads as empty. SettingsWriteGroup brackets a run of writes so that the
 * store can keep them together.
 */
#include "base/settingsstore.h"

#include <QtEndian>

#include <cmath>
#include <cstring>

namespace telvoro {

namespace {

// 1 January of the year 1 and the day after 31 December 9999, counted from
// 30 December 1899.
constexpr double kFirstDay = -693593.0;
// An exclusive bound: 31 December 9999 is day 2958465, so a time on that day, such as 2958465.75,
// still passes.
constexpr double kDayAfterLast = 2958466.0;

} // namespace

RegValue RegValue::string(const QString &text)
{
    RegValue v;
    v.type = quint32(RegType::String);
    v.text = text;
    return v;
}

RegValue RegValue::fromDWord(quint32 value)
{
    RegValue v;
    v.type = quint32(RegType::DWord);
    v.dword = value;
    return v;
}

RegValue RegValue::binary(const QByteArray &bytes)
{
    RegValue v;
    v.type = quint32(RegType::Binary);
    v.data = bytes;
    return v;
}

RegistryKey::RegistryKey(SettingsStore &store)
    : m_store(store)
{
}

bool RegistryKey::openKey(const QString &key, bool create)
{
    // Closing first means that a failed open leaves no key open, so later writes fail instead of
    // landing in the former key.
    closeKey();
    const bool ok = create ? m_store.createKey(key) : m_store.keyExists(key);
    if (ok)
        m_key = key;
    return ok;
}

void RegistryKey::closeKey()
{
    m_key.clear();
}

bool RegistryKey::valueExists(const QString &name)
{
    return m_store.value(m_key, name).has_value();
}

QString RegistryKey::inStore(const QString &message) const
{
    const QString where = m_store.location();
    return where.isEmpty() ? message : QStringLiteral("%1: %2").arg(where, message);
}

RegValue RegistryKey::require(const QString &name, RegType type)
{
    const std::optional<RegValue> v = m_store.value(m_key, name);
    if (!v)
        throw SettingsError(QStringLiteral("Failed to get data for '%1'").arg(name));
    if (v->type != quint32(type))
        throw SettingsError(inStore(QStringLiteral("Invalid data type for '%1'").arg(name)));
    return *v;
}

QString RegistryKey::readString(const QString &name)
{
    const std::optional<RegValue> v = m_store.value(m_key, name);
    if (!v)
        return {};
    if (v->type != quint32(RegType::String) && v->type != quint32(RegType::ExpandString))
        throw SettingsError(inStore(QStringLiteral("Invalid data type for '%1'").arg(name)));
    return v->text;
}

qint32 RegistryKey::readInteger(const QString &name)
{
    // The 32 bits are taken as signed, undoing the cast in writeInteger: 0xFFFFFFFF reads as -1.
    return qint32(require(name, RegType::DWord).dword);
}

bool RegistryKey::readBool(const QString &name)
{
    return readInteger(name) != 0;
}

double RegistryKey::readDateTime(const QString &name)
{
    const RegValue v = require(name, RegType::Binary);
    if (v.data.size() != 8)
        throw SettingsError(inStore(QStringLiteral("Invalid data type for '%1'").arg(name)));
    // The eight bytes are a double stored low byte first. Going through an integer gives the same
    // result on machines of either byte order, and memcpy moves the bits without a pointer cast.
    const quint64 bits = qFromLittleEndian<quint64>(v.data.constData());
    double days;
    std::memcpy(&days, &bits, sizeof days);
    // Day 0 is 30 December 1899; the dates the program shows run from the
    // year 1 to 9999.
    if (!std::isfinite(days) || days < kFirstDay || days >= kDayAfterLast)
        throw SettingsError(inStore(
            QStringLiteral("Invalid data type for '%1': %2 — не дата").arg(name, QString::number(days, 'g', 17))));
    return days;
}

SettingsWriteGroup::SettingsWriteGroup(SettingsStore &store)
    : m_store(store)
{
    m_store.beginWrites();
}

SettingsWriteGroup::~SettingsWriteGroup()
{
    if (!m_open)
        return;
    // A destructor is noexcept by default, so a SettingsError let out of it would terminate the
    // program.
    try {
        m_store.endWrites();
    } catch (const SettingsError &) {
        // Another failure is on its way out; it is the one to report.
    }
}

void SettingsWriteGroup::store()
{
    // Cleared before the call: if endWrites throws, the destructor must not end the same group a
    // second time, which would upset the count of nested groups.
    m_open = false;
    m_store.endWrites();
}

void RegistryKey::write(const QString &name, const RegValue &value)
{
    const QString failed = QStringLiteral("Failed to set data for '%1'").arg(name);
    try {
        // A closed key and a store that answers false both fall through to the plain message at
        // the end.
        if (isOpen() && m_store.setValue(m_key, name, value))
            return;
    } catch (const SettingsError &e) {
        // The store says which file and why.
        throw SettingsError(failed + QStringLiteral(": ") + e.message());
    }
    throw SettingsError(failed);
}

void RegistryKey::writeString(const QString &name, const QString &text)
{
    write(name, RegValue::string(text));
}

void RegistryKey::writeInteger(const QString &name, qint32 value)
{
    write(name, RegValue::fromDWord(quint32(value)));
}

void RegistryKey::writeBool(const QString &name, bool value)
{
    writeInteger(name, value ? 1 : 0);
}

void RegistryKey::writeDateTime(const QString &name, double days)
{
    quint64 bits;
    std::memcpy(&bits, &days, sizeof bits);
    QByteArray bytes(8, '\0');
    qToLittleEndian(bits, bytes.data());
    write(name, RegValue::binary(bytes));
}

} // namespace telvoro
