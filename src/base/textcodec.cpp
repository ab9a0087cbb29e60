/*
 * Converts between single-byte Windows-1251 text and UTF-16, one byte to one code unit, so lengths
 * match in both directions. Both directions rest on kHighHalf: decoding reads it through a
 * 256-entry table built at compile time, encoding through a hash that inverts it. Decoding accepts
 * any byte, while encoding gives up at the first character without a byte.
 */
#include "base/textcodec.h"

#include <QHash>

#include <array>
#include <cstring>

namespace telvoro {

namespace {

// The characters of the bytes 0x80 to 0xFF.
constexpr char16_t kHighHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, 0x0410,
    0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D,
    0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A,
    0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444,
    0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The character of each byte.
constexpr std::array<char16_t, 256> kCharacters = [] {
    std::array<char16_t, 256> all{};
    for (int b = 0; b < 0x80; ++b)
        all[size_t(b)] = char16_t(b);
    // Byte 0xC0 takes entry 0x40 of the high half, U+0410.
    for (int b = 0x80; b < 0x100; ++b)
        all[size_t(b)] = kHighHalf[b - 0x80];
    return all;
}();

// Built on the first call and shared from then on; C++ makes that initialisation thread-safe.
const QHash<char16_t, char> &highHalfBytes()
{
    static const QHash<char16_t, char> bytes = [] {
        QHash<char16_t, char> h;
        for (int i = 0; i < 128; ++i) {
            // U+FFFD gets no byte, so text decoded from 0x98 does not encode back.
            if (kHighHalf[i] != 0xFFFD)
                h.insert(kHighHalf[i], char(0x80 + i));
        }
        return h;
    }();
    return bytes;
}

} // namespace

void decodeWindows1251(QByteArrayView bytes, QString &out)
{
    if (out.size() != bytes.size())
        out.resize(bytes.size());
    // Taken after the resize, which may move the buffer; data() also detaches, so other copies of
    // the string keep their text.
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    const auto *from = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // Eight bytes at a time: a block of ASCII (digits, dates, prices) is
    // widened as it is, any other block byte by byte through the table.
    for (; i + 8 <= n; i += 8) {
        // Copied with memcpy because from + i need not be aligned for a quint64.
        quint64 word;
        std::memcpy(&word, from + i, sizeof word);
        // The mask picks the top bit of each byte, so the test holds in either byte order.
        if ((word & 0x8080808080808080ULL) == 0) {
            for (int k = 0; k < 8; ++k)
                to[i + k] = char16_t(from[i + k]);
        } else {
            for (int k = 0; k < 8; ++k)
                to[i + k] = kCharacters[from[i + k]];
        }
    }
    // The last n % 8 bytes: of 19, two blocks take 16 and this loop 3.
    for (; i < n; ++i)
        to[i] = kCharacters[from[i]];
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
        // Surrogates end here too, as the table has none.
        if (it == high.constEnd())
            return std::nullopt;
        out[i] = *it;
    }
    return out;
}

} // namespace telvoro
