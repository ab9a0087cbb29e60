#pragma once

#include "base/error.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace telvoro {

// A failure of the settings store, with the message the user is shown.
class SettingsError : public Error
{
public:
    using Error::Error;
};

// Registry value types, by their registry numbers.
enum class RegType : quint32 {
    None = 0,
    String = 1,       // REG_SZ
    ExpandString = 2, // REG_EXPAND_SZ
    Binary = 3,       // REG_BINARY
    DWord = 4,        // REG_DWORD
    MultiString = 7,
    QWord = 11,
};

struct RegValue
{
    quint32 type = quint32(RegType::None);
    QString text;      // String and ExpandString
    quint32 dword = 0; // DWord
    QByteArray data;   // every other type, as raw bytes

    static RegValue string(const QString &text);
    static RegValue fromDWord(quint32 value);
    static RegValue binary(const QByteArray &bytes);
    bool operator==(const RegValue &) const = default;
};

// The registry operations the program uses, on keys below HKEY_CURRENT_USER
// named like "Software\Qorvent". Key and value names compare without regard to case.
// A change that cannot be stored (a disk that is full, a folder that cannot be
// written) throws SettingsError saying where and why.
class SettingsStore
{
public:
    virtual ~SettingsStore() = default;

    virtual bool keyExists(const QString &key) = 0;
    // Makes the key (and its parents); false when it cannot be made.
    virtual bool createKey(const QString &key) = 0;
    virtual std::optional<RegValue> value(const QString &key, const QString &name) = 0;
    // The names of a key's values in stored order.
    virtual QList<QString> valueNames(const QString &key) = 0;
    // False when the value could not be stored.
    virtual bool setValue(const QString &key, const QString &name, const RegValue &value) = 0;
    // Removes the key with its values and subkeys; false when it could not.
    virtual bool deleteKey(const QString &key) = 0;

    // Groups the changes made until the matching endWrites() so that they are
    // stored together, at its end, or not at all. Calls nest; the outermost
    // end stores. A store that writes each change at once ignores them.
    virtual void beginWrites() { }
    // Stores the grouped changes; throws SettingsError when they cannot be
    // stored, the store then keeping what it held before the group.
    virtual void endWrites() { }
    // Reads until the matching endReads() come from one state of the store:
    // a store that another program may change meanwhile reads it once, at the
    // group's first read, so that values saved together are read together.
    // Calls nest. A store read in place ignores them.
    virtual void beginReads() { }
    virtual void endReads() { }

    // Where the store keeps its values (a settings file's path), for the
    // messages about a value found there; empty when it has no such place.
    virtual QString location() const { return {}; }
};

// Holds a store's reads to one state for as long as it lives
// (SettingsStore::beginReads).
class SettingsReadGroup
{
public:
    explicit SettingsReadGroup(SettingsStore &store)
        : m_store(store)
    {
        m_store.beginReads();
    }
    ~SettingsReadGroup() { m_store.endReads(); }
    SettingsReadGroup(const SettingsReadGroup &) = delete;
    SettingsReadGroup &operator=(const SettingsReadGroup &) = delete;

private:
    SettingsStore &m_store;
};

// Groups a store's changes for as long as it lives (SettingsStore::beginWrites):
// store() ends the group and stores them. Left without store() (a failure is
// on its way) the group is stored as well, so that what was written before the
// failure is kept, unless that store fails too; that second failure is dropped
// so the first one reaches the user.
class SettingsWriteGroup
{
public:
    explicit SettingsWriteGroup(SettingsStore &store);
    ~SettingsWriteGroup();
    SettingsWriteGroup(const SettingsWriteGroup &) = delete;
    SettingsWriteGroup &operator=(const SettingsWriteGroup &) = delete;

    void store();

private:
    SettingsStore &m_store;
    bool m_open = true;
};

// One open key, read and written as the program's registry layer does: typed
// reads that fail with "Invalid data type for '%s'" or "Failed to get data for
// '%s'", writes that fail with "Failed to set data for '%s'". A value that is
// there and not of its type is named with the store's location ("<file>:
// Invalid data type for 'zData'"); a date-time that holds no day (not a
// number, or beyond the years 1 to 9999) is refused so, with its value.
class RegistryKey
{
public:
    explicit RegistryKey(SettingsStore &store);

    // Opens the key, making it when create is true; false when it is not there
    // (or cannot be made).
    bool openKey(const QString &key, bool create);
    void closeKey();
    bool isOpen() const { return !m_key.isEmpty(); }

    bool valueExists(const QString &name);
    // A missing value reads as the empty text.
    QString readString(const QString &name);
    qint32 readInteger(const QString &name);
    bool readBool(const QString &name);
    double readDateTime(const QString &name);

    void writeString(const QString &name, const QString &text);
    void writeInteger(const QString &name, qint32 value);
    void writeBool(const QString &name, bool value);
    void writeDateTime(const QString &name, double days);

private:
    RegValue require(const QString &name, RegType type);
    // The message with the store's location before it.
    QString inStore(const QString &message) const;
    void write(const QString &name, const RegValue &value);

    SettingsStore &m_store;
    QString m_key;
};

} // namespace telvoro
