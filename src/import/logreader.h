#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringView>

#include <optional>

namespace telvoro::import {

// Reads a log file line by line without holding it whole. The text is
// Windows-1251, or UTF-8 when the file starts with the UTF-8 byte-order mark
// (invalid sequences become U+FFFD). A line ends at CR LF, at a lone LF or at
// a lone CR; the last line needs no line end. NUL bytes are ordinary
// characters.
class LogReader
{
public:
    // Lines longer than this are not handed out whole (see Overlong).
    static constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

    explicit LogReader(const QString &path);

    // Opens the file; false with errorString() when it cannot be read.
    bool open();

    enum class Next { Line, Overlong, End, Failed };
    // The next line's raw bytes, valid until the next call. Overlong: a line
    // of more than kMaxLineBytes was passed over. Failed: a read error, see
    // errorString().
    Next next(QByteArrayView &raw);

    // The text of a raw line in the file's encoding.
    void decode(QByteArrayView raw, QString &out) const;
    bool isUtf8() const { return m_utf8; }
    // The bytes of text as this file writes them; none when it cannot.
    std::optional<QByteArray> encode(QStringView text) const;

    qint64 size() const { return m_size; }
    qint64 bytesConsumed() const { return m_consumed; }
    QString errorString() const { return m_error; }

private:
    bool fill();

    QFile m_file;
    QByteArray m_buffer;
    qsizetype m_begin = 0; // start of the unread bytes in m_buffer
    qsizetype m_end = 0;   // end of the valid bytes in m_buffer
    bool m_eof = false;
    bool m_utf8 = false;
    qint64 m_size = 0;
    qint64 m_consumed = 0;
    QString m_error;
};

} // namespace telvoro::import
