#pragma once

#include "base/filestamp.h"
#include "base/settingsstore.h"

#include <QHash>
#include <QString>

namespace telvoro {

// The settings store kept in a text file of the Windows .reg format, which a
// person can read and edit. Every change, or every group of changes
// (beginWrites/endWrites), replaces the file atomically: the new text goes to
// a temporary file beside it, which is synced and then renamed over the old
// one, so that a failure or a kill at any point leaves the old file or the new
// one, never a mix. A change that cannot be stored throws a SettingsError
// naming the file and the reason, and the old file stays as it was. The file
// is read again whenever it has changed on disk. A file that does not parse is
// never overwritten: every operation then fails with a SettingsError naming
// the file and the line.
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
    void beginWrites() override;
    void endWrites() override;
    void beginReads() override;
    void endReads() override;
    QString location() const override { return m_path; }

    // Parses .reg text into keys; throws SettingsError("line N: …").
    struct Key
    {
        QString path; // full path, e.g. HKEY_CURRENT_USER\Software\Qorvent
        QList<std::pair<QString, RegValue>> values;

        // Case-folded name -> index in values, kept by set().
        QHash<QString, qsizetype> places;

        // The place of a value in values, by name without regard to case; -1
        // when the key does not hold it.
        qsizetype indexOf(const QString &name) const;
        // Sets a value, appending it when the key does not hold it yet.
        void set(const QString &name, const RegValue &value);
    };
    static QList<Key> parse(const QByteArray &bytes);
    static QByteArray serialize(const QList<Key> &keys);

private:
    void refresh();
    // Stores the keys now, or at the end of the group; throws SettingsError.
    void save();
    void writeFile();
    Key *find(const QString &key);
    void rebuildKeyIndex();

    QString m_path;
    QList<Key> m_keys;
    QHash<QString, qsizetype> m_keyPlaces; // case-folded path -> index in m_keys
    int m_groupDepth = 0;
    bool m_groupChanged = false; // a change of the open group waits to be stored
    // What the file was when it was last read or written: a change of any of
    // these means it is to be read again.
    FileStamp m_loadedStamp;
    bool m_loaded = false;
    int m_readDepth = 0;
    bool m_readGroupLoaded = false; // the open read group has its state of the file
};

} // namespace telvoro
