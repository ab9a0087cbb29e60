#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

// The Windows-1251 (Cyrillic) code page the operators' logs and the saved
// report texts are written in.
namespace telvoro {

// Windows-1251 text, byte by byte. The one byte the code page leaves
// undefined (0x98) becomes U+FFFD.
void decodeWindows1251(QByteArrayView bytes, QString &out);
QString decodeWindows1251(QByteArrayView bytes);
// None when text holds a character the code page cannot write.
std::optional<QByteArray> encodeWindows1251(QStringView text);

} // namespace telvoro
