#include "import/logreader.h"

#include "app/textcodec.h"

#include <cstring>

namespace telvoro::import {

namespace {

constexpr qsizetype kChunkBytes = 1024 * 1024;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

} // namespace

LogReader::LogReader(const QString &path)
    : m_file(path)
{
}

bool LogReader::open()
{
    if (!m_file.open(QIODevice::ReadOnly)) {
        m_error = m_file.errorString();
        return false;
    }
    m_size = m_file.size();
    if (!fill())
        return false;
    if (m_end >= 3 && std::memcmp(m_buffer.constData(), kUtf8Bom, 3) == 0) {
        m_utf8 = true;
        m_begin = 3;
        m_consumed = 3;
    }
    return true;
}

// Moves the unread bytes to the front and reads the next chunk behind them.
bool LogReader::fill()
{
    if (m_begin > 0) {
        std::memmove(m_buffer.data(), m_buffer.constData() + m_begin, size_t(m_end - m_begin));
        m_end -= m_begin;
        m_begin = 0;
    }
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

LogReader::Next LogReader::next(QByteArrayView &raw)
{
    qsizetype scanned = 0; // bytes after m_begin known to hold no line end
    bool discarding = false;
    for (;;) {
        const char *data = m_buffer.constData();
        qsizetype i = m_begin + scanned;
        while (i < m_end && data[i] != '\n' && data[i] != '\r')
            ++i;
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
            return discarding || raw.size() > kMaxLineBytes ? Next::Overlong : Next::Line;
        }
        if (m_eof) {
            if (m_begin == m_end)
                return discarding ? Next::Overlong : Next::End;
            raw = QByteArrayView(data + m_begin, m_end - m_begin);
            m_consumed += m_end - m_begin;
            m_begin = m_end;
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
