#pragma once

#include "base/error.h"

#include <QByteArrayView>
#include <QString>

#include <memory>

class QIODevice;

namespace telvoro {

// The system's reason for errno `error`, in Russian for the reasons a save
// meets ("нет места на устройстве"), else the system's own words.
QString systemErrorText(int error);

// A file the program writes whole or not at all: the bytes go to a part
// file beside the target, every write is checked, and only commit() puts
// the part file in the target's place (flushed, synced, renamed over the
// target, the folder synced). On any failure, and when the SaveFile goes
// without commit(), the part file is removed and the target stays as it
// was. Failures throw Error "Не удалось записать файл <target>: <reason>".
//
// Part files are hidden, named ".<target's name>.telvoro-<host>-<pid>-<n>.part";
// a new SaveFile first removes those in its folder that earlier saves left:
// of a process of this host that is gone, or older than a day.
//
// A link at the target is followed: the file it names is replaced and the
// link stays. An existing target keeps its permissions.
class SaveFile
{
public:
    // Creates the part file; throws Error when it cannot be made.
    explicit SaveFile(const QString &target);
    ~SaveFile();
    SaveFile(const SaveFile &) = delete;
    SaveFile &operator=(const SaveFile &) = delete;

    const QString &target() const { return m_target; }
    const QString &partPath() const { return m_partPath; }

    // Appends bytes; throws at the first that do not go.
    void write(QByteArrayView bytes);
    // A device for writers that take one (images, PDF, SVG): writes go
    // straight to the part file, and a write that fails is kept for
    // commit() to report even when the writer does not look.
    QIODevice &device();
    // For a writer that opens the part file by its name (the workbook): the
    // SaveFile lets go of it, and commit() takes what the writer left there.
    void releaseToWriter();
    // Throws the failure a write through device() met, if one did.
    void checkWrites();

    // Puts the part file in the target's place; throws Error.
    void commit();

private:
    [[noreturn]] void fail(const QString &reason);

    QString m_target; // what is replaced (a link followed)
    QString m_shown;  // the name the user gave, for the messages
    QString m_partPath;
    int m_fd = -1;
    int m_writeError = 0; // the first failed write through device()
    bool m_committed = false;
    class Device;
    std::unique_ptr<Device> m_device;
};

// Writes bytes as the whole new content of target, by a SaveFile.
void saveFile(const QString &target, QByteArrayView bytes);

// Removes from folder the part files of earlier saves: those of a process
// of this host that is gone, and any older than a day (so also the
// workbooks' ".telvoro-<random>.xlsx.part" of earlier versions).
void removeLeftPartFiles(const QString &folder);

} // namespace telvoro
