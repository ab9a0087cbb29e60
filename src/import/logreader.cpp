#include "import/logreader.h"

#include <QHash>

#include <cstring>

namespace telvoro::import {

namespace {

// The characters of the bytes 0x80 to 0xFF.
constexpr char16_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

const QHash<char16_t, char> &highHalfBytes()
{
    static const QHash<char16_t, char> bytes = [] {
        QHash<char16_t, char> h;
        for (int i = 0; i < 128; ++i) {
            if (kHighHalf[i] != 0xFFFD)
                h.insert(kHighHalf[i], char(0x80 + i));
        }
        return h;
    }();
    return bytes;
}

constexpr qsizetype kChunkBytes = 1024 * 1024;
constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

} // namespace

void decodeWindows1251(QByteArrayView bytes, QString &out)
{
    out.resize(bytes.size());
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    const auto *from = reinterpret_cast<const unsigned char *>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const unsigned char b = from[i];
        to[i] = b < 0x80 ? char16_t(b) : kHighHalf[b - 0x80];
    }
}

QString decodeWindows1251(QByteArrayView bytes)
{
    QString out;
    decodeWindows1251(bytes, out);
    return out;
}

std::optional<QByteArray> encodeWindows1251(QStringView text)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    const QHash<char16_t, char> &high = highHalfBytes();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            out[i] = char(c);
            continue;
        }
        const auto it = high.constFind(c);
        if (it == high.constEnd())
            return std::nullopt;
        out[i] = *it;
    }
    return out;
}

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
