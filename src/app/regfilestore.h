#pragma once

#include "app/settingsstore.h"

#include <QDateTime>
#include <QString>

namespace telvoro {

// The settings store kept in a text file of the Windows .reg format, which a
// person can read and edit. Every change rewrites the file atomically; the
// file is read again whenever it has changed on disk. A file that does not
// parse is never overwritten: every operation then fails with a SettingsError
// naming the file and the line.
class RegFileStore final : public SettingsStore
{
public:
    explicit RegFileStore(const QString &path);

    // $XDG_CONFIG_HOME/Qorvent/Telvoro.reg (~/.config when unset).
    static QString defaultPath();
    const QString &path() const { return m_path; }

    bool keyExists(const QString &key) override;
    bool createKey(const QString &key) override;
    std::optional<RegValue> value(const QString &key, const QString &name) override;
    QList<QString> valueNames(const QString &key) override;
    bool setValue(const QString &key, const QString &name, const RegValue &value) override;
    bool deleteKey(const QString &key) override;

    // Parses .reg text into keys; throws SettingsError("line N: …").
    struct Key
    {
        QString path; // full path, e.g. HKEY_CURRENT_USER\Software\Qorvent
        QList<std::pair<QString, RegValue>> values;
    };
    static QList<Key> parse(const QByteArray &bytes);
    static QByteArray serialize(const QList<Key> &keys);

private:
    void refresh();
    bool save();
    Key *find(const QString &key);

    QString m_path;
    QList<Key> m_keys;
    QDateTime m_loadedModified;
    qint64 m_loadedSize = -1;
    bool m_loaded = false;
};

} // namespace telvoro
