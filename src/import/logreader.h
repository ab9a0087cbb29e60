#pragma once

#include "base/filestamp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringView>

#include <optional>

namespace telvoro::import {

// Reads a log file line by line without holding it whole. A line ends at
// CR LF, at a lone LF or at a lone CR; the last line needs no line end. NUL
// bytes are ordinary characters.
//
// The text is Windows-1251, unless the file plainly is something else, as
// its first megabyte shows: a UTF-8 byte-order mark, or valid UTF-8 holding
// Cyrillic letters (Windows-1251 letters are never valid UTF-8), makes it
// UTF-8; a UTF-16 byte-order mark, or a NUL in every other byte, makes it
// UTF-16, which is read through UTF-8. Invalid sequences become U+FFFD.
class LogReader
{
public:
    enum class Encoding { Windows1251, Utf8, Utf16LE, Utf16BE };

    // Lines longer than this are not handed out whole (see Overlong).
    static constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

    // The path as the log listing gives it (see fileNameFromBytes).
    explicit LogReader(const QString &path);

    // Opens the file; false with errorString() when it cannot be read.
    bool open();

    enum class Next { Line, Overlong, End, Failed };
    // The next line's raw bytes, valid until the next call. Overlong: a line
    // of more than kMaxLineBytes was passed over. Failed: a read error, see
    // errorString().
    Next next(QByteArrayView &raw);

    // The text of a raw line in the file's encoding. Safe to call from
    // several threads at once while one thread reads lines: it depends only
    // on what open() found (the import parses lines on worker threads).
    void decode(QByteArrayView raw, QString &out) const;
    Encoding encoding() const { return m_encoding; }
    // Whether the raw lines are UTF-8 (UTF-16 files included), not Windows-1251.
    bool isUtf8() const { return m_utf8; }
    // The bytes of text as this file writes them; none when it cannot.
    std::optional<QByteArray> encode(QStringView text) const;

    qint64 size() const { return m_size; }
    // Lines handed out so far (overlong ones included): the 1-based number
    // of the line next() handed out last.
    qint64 linesRead() const { return m_lines; }
    // Whether the last line handed out ended with a line end; true before
    // the first line. Once next() gave End, it tells whether the file ends
    // with a whole line.
    bool lastLineEnded() const { return m_lastLineEnded; }
    // When the file was last written, as open() found it.
    QDateTime modifiedAtOpen() const { return m_modifiedAtOpen; }
    // The file as its path names it now against the one open() found: the
    // reason when it was written, cut or replaced since; none when its size,
    // modification time and identity are the same.
    std::optional<QString> changeSinceOpen() const;
    // How far into the file the lines handed out reach, in the file's bytes.
    qint64 bytesConsumed() const;
    QString errorString() const { return m_error; }

private:
    bool fill();
    bool fillTranscoded();
    void detectEncoding();
    void appendTranscoded(QByteArrayView raw);

    QFile m_file;
    QByteArray m_pathBytes; // the name as the system takes it
    QByteArray m_buffer;
    qsizetype m_begin = 0; // start of the unread bytes in m_buffer
    qsizetype m_end = 0;   // end of the valid bytes in m_buffer
    bool m_eof = false;
    bool m_utf8 = false;
    Encoding m_encoding = Encoding::Windows1251;
    std::optional<QStringDecoder> m_utf16; // set for UTF-16 files
    qint64 m_utf16Bytes = 0;               // handed to it
    QString m_heldSurrogate;               // the first half of a pair the last read cut
    qint64 m_size = 0;
    qint64 m_consumed = 0;      // bytes of m_buffer's text handed out
    qint64 m_fileBytesRead = 0; // of a UTF-16 file, and the UTF-8 bytes made of them:
    qint64 m_textBytesMade = 0; // the two give bytesConsumed() in the file's bytes
    QString m_error;
    qint64 m_lines = 0;
    bool m_lastLineEnded = true;
    QDateTime m_modifiedAtOpen;
    FileStamp m_atOpen;
};

} // namespace telvoro::import
