#include "import/logreader.h"

#include "base/textcodec.h"
#include "import/logfiles.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace telvoro::import {

namespace {

constexpr qsizetype kChunkBytes = 1024 * 1024;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
// Bytes looked at for NULs in every other byte.
constexpr qsizetype kNulSampleBytes = 4096;

// Valid UTF-8 with at least one letter of the Cyrillic block; a sequence cut
// off by the end of the bytes does not count against it.
bool isUtf8WithCyrillic(QByteArrayView bytes)
{
    bool cyrillic = false;
    const auto *b = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        if (b[i] < 0x80) {
            ++i;
            continue;
        }
        qsizetype length = 0;
        if (b[i] >= 0xC2 && b[i] <= 0xDF)
            length = 2;
        else if (b[i] >= 0xE0 && b[i] <= 0xEF)
            length = 3;
        else if (b[i] >= 0xF0 && b[i] <= 0xF4)
            length = 4;
        else
            return false;
        for (qsizetype k = 1; k < length; ++k) {
            if (i + k == n)
                return cyrillic; // cut off by the end of what was read
            if ((b[i + k] & 0xC0) != 0x80)
                return false;
        }
        if (length == 3) {
            // No over-long forms and no surrogates.
            if ((b[i] == 0xE0 && b[i + 1] < 0xA0) || (b[i] == 0xED && b[i + 1] >= 0xA0))
                return false;
        } else if (length == 4) {
            if ((b[i] == 0xF0 && b[i + 1] < 0x90) || (b[i] == 0xF4 && b[i + 1] >= 0x90))
                return false;
        } else if (b[i] == 0xD0 || b[i] == 0xD1 || b[i] == 0xD2 || b[i] == 0xD3) {
            cyrillic = true; // U+0400 to U+04FF
        }
        i += length;
    }
    return cyrillic;
}

// Text with a NUL in every other byte and almost none in the others: the
// high bytes of UTF-16 text that is mostly Latin letters, digits and blanks.
std::optional<LogReader::Encoding> utf16ByNuls(QByteArrayView bytes)
{
    // A few NULs in a short file say nothing.
    const qsizetype pairs = std::min(bytes.size(), kNulSampleBytes) / 2;
    if (pairs < 16)
        return std::nullopt;
    qsizetype evenNuls = 0, oddNuls = 0;
    for (qsizetype i = 0; i < pairs; ++i) {
        evenNuls += bytes.at(2 * i) == '\0';
        oddNuls += bytes.at(2 * i + 1) == '\0';
    }
    if (oddNuls * 4 >= pairs && evenNuls * 50 <= pairs)
        return LogReader::Encoding::Utf16LE;
    if (evenNuls * 4 >= pairs && oddNuls * 50 <= pairs)
        return LogReader::Encoding::Utf16BE;
    return std::nullopt;
}

// The first line end (LF or CR) in data from … to - 1, or to. Eight bytes
// at a time: a byte equal to one of the two makes its lane of x ^ pattern
// zero, which the subtraction then marks.
qsizetype lineEndFrom(const char *data, qsizetype from, qsizetype to)
{
    constexpr quint64 kOnes = 0x0101010101010101ULL;
    constexpr quint64 kHighs = 0x8080808080808080ULL;
    const auto hasZeroByte = [](quint64 x) { return ((x - kOnes) & ~x & kHighs) != 0; };
    qsizetype i = from;
    for (; i + 8 <= to; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        if (hasZeroByte(word ^ (kOnes * '\n')) || hasZeroByte(word ^ (kOnes * '\r')))
            break;
    }
    while (i < to && data[i] != '\n' && data[i] != '\r')
        ++i;
    return i;
}

} // namespace

LogReader::LogReader(const QString &path)
    : m_file(path)
{
}

bool LogReader::open()
{
    // By the bytes of the name, which need not be UTF-8.
    m_pathBytes = fileNameBytes(m_file.fileName());
    const int fd = ::open(m_pathBytes.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        m_error = m_file.errorString();
        ::close(fd);
        return false;
    }
    m_atOpen = fileStampOfOpen(fd);
    if (!m_atOpen.exists) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        m_file.close();
        return false;
    }
    m_modifiedAtOpen = QDateTime::fromMSecsSinceEpoch(m_atOpen.modifiedNs / 1000000, Qt::UTC);
    m_size = m_file.size();
    if (!fill())
        return false;
    detectEncoding();
    return true;
}

void LogReader::detectEncoding()
{
    const QByteArrayView head(m_buffer.constData(), m_end);
    qsizetype bom = 0;
    if (head.startsWith(QByteArrayView(kUtf8Bom, 3))) {
        m_encoding = Encoding::Utf8;
        bom = 3;
    } else if (head.startsWith("\xFF\xFE")) {
        m_encoding = Encoding::Utf16LE;
        bom = 2;
    } else if (head.startsWith("\xFE\xFF")) {
        m_encoding = Encoding::Utf16BE;
        bom = 2;
    } else if (const std::optional<Encoding> utf16 = utf16ByNuls(head)) {
        m_encoding = *utf16;
    } else if (isUtf8WithCyrillic(head)) {
        m_encoding = Encoding::Utf8;
    }
    m_utf8 = m_encoding != Encoding::Windows1251;
    if (m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE) {
        // What was read so far is made UTF-8 like every later chunk.
        m_utf16.emplace(m_encoding == Encoding::Utf16LE ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        const QByteArray raw = head.sliced(bom).toByteArray();
        m_fileBytesRead = m_end;
        m_textBytesMade = 0;
        m_begin = m_end = 0;
        appendTranscoded(raw);
        if (m_eof)
            appendTranscoded({});
        return;
    }
    m_begin = bom;
    m_consumed = bom;
}

std::optional<QString> LogReader::changeSinceOpen() const
{
    const FileStamp now = fileStampOf(m_pathBytes);
    if (!now.exists)
        return QStringLiteral("файл удален или недоступен во время чтения: ") +
               QString::fromLocal8Bit(std::strerror(errno));
    if (now == m_atOpen)
        return std::nullopt;
    if (now.device != m_atOpen.device || now.inode != m_atOpen.inode)
        return QStringLiteral("файл заменен другим во время чтения");
    if (now.size != m_atOpen.size)
        return QStringLiteral("размер файла изменился во время чтения (был %1 байт, стал %2)")
            .arg(m_atOpen.size)
            .arg(now.size);
    return QStringLiteral("файл изменен во время чтения");
}

qint64 LogReader::bytesConsumed() const
{
    if (!m_utf16 || m_textBytesMade == 0)
        return m_consumed;
    return qint64(double(m_consumed) * double(m_fileBytesRead) / double(m_textBytesMade));
}

// Moves the unread bytes to the front and reads the next chunk behind them.
bool LogReader::fill()
{
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_begin, size_t(m_end - m_begin));
        m_end -= m_begin;
        m_begin = 0;
    }
    if (m_utf16)
        return fillTranscoded();
    if (m_buffer.size() - m_end < kChunkBytes)
        m_buffer.resize(m_end + kChunkBytes);
    const qint64 got = m_file.read(m_buffer.data() + m_end, kChunkBytes);
    if (got < 0) {
        m_error = m_file.errorString();
        return false;
    }
    if (got == 0)
        m_eof = true;
    m_end += got;
    return true;
}

bool LogReader::fillTranscoded()
{
    QByteArray raw(kChunkBytes, Qt::Uninitialized);
    const qint64 got = m_file.read(raw.data(), kChunkBytes);
    if (got < 0) {
        m_error = m_file.errorString();
        return false;
    }
    m_fileBytesRead += got;
    if (got == 0)
        m_eof = true;
    appendTranscoded(QByteArrayView(raw.constData(), got));
    return true;
}

// The UTF-16 bytes as UTF-8 behind the unread text; at the end of the file
// (an empty raw), what the decoder holds of a cut-off character.
void LogReader::appendTranscoded(QByteArrayView raw)
{
    QString text = m_heldSurrogate + m_utf16->decode(raw);
    m_heldSurrogate.clear();
    m_utf16Bytes += raw.size();
    if (m_eof && raw.isEmpty() && m_utf16Bytes % 2 != 0)
        text += QChar::ReplacementCharacter; // half a character at the end
    // A pair cut by the end of the read waits for its second half.
    if (!m_eof && !text.isEmpty() && text.back().isHighSurrogate()) {
        m_heldSurrogate = text.back();
        text.chop(1);
    }
    const QByteArray utf8 = text.toUtf8();
    if (m_buffer.size() - m_end < utf8.size())
        m_buffer.resize(m_end + utf8.size());
    std::memcpy(m_buffer.data() + m_end, utf8.constData(), size_t(utf8.size()));
    m_end += utf8.size();
    m_textBytesMade += utf8.size();
}

LogReader::Next LogReader::next(QByteArrayView &raw)
{
    qsizetype scanned = 0; // bytes after m_begin known to hold no line end
    bool discarding = false;
    for (;;) {
        const char *data = m_buffer.constData();
        const qsizetype i = lineEndFrom(data, m_begin + scanned, m_end);
        if (i < m_end) {
            // A CR at the end of the bytes read may be the first half of CR LF.
            if (data[i] == '\r' && i + 1 == m_end && !m_eof) {
                scanned = i - m_begin;
                if (!fill())
                    return Next::Failed;
                continue;
            }
            qsizetype after = i + 1;
            if (data[i] == '\r' && after < m_end && data[after] == '\n')
                ++after;
            raw = QByteArrayView(data + m_begin, i - m_begin);
            m_consumed += after - m_begin;
            m_begin = after;
            ++m_lines;
            m_lastLineEnded = true;
            return discarding || raw.size() > kMaxLineBytes ? Next::Overlong : Next::Line;
        }
        if (m_eof) {
            if (m_begin == m_end) {
                if (!discarding)
                    return Next::End;
                ++m_lines;
                m_lastLineEnded = false;
                return Next::Overlong;
            }
            raw = QByteArrayView(data + m_begin, m_end - m_begin);
            m_consumed += m_end - m_begin;
            m_begin = m_end;
            ++m_lines;
            m_lastLineEnded = false;
            return discarding || raw.size() > kMaxLineBytes ? Next::Overlong : Next::Line;
        }
        if (m_end - m_begin > kMaxLineBytes) {
            // Drop what is held of the overlong line and go on to its end.
            discarding = true;
            m_consumed += m_end - m_begin;
            m_begin = m_end;
            scanned = 0;
        } else {
            scanned = m_end - m_begin;
        }
        if (!fill())
            return Next::Failed;
    }
}

void LogReader::decode(QByteArrayView raw, QString &out) const
{
    if (m_utf8)
        out = QString::fromUtf8(raw);
    else
        decodeWindows1251(raw, out);
}

std::optional<QByteArray> LogReader::encode(QStringView text) const
{
    if (m_utf8)
        return text.toUtf8();
    return encodeWindows1251(text);
}

} // namespace telvoro::import
