#pragma once

#include <QString>

// Texts in the plain formats other programs read the program's rows in.
namespace telvoro {

// A CSV field as RFC 4180 writes it: as it is, or in quotes (a quote
// doubled) when it holds a comma, a quote or a line end.
QString csvField(const QString &text);
// A JSON string literal of text, quotes included; control characters and
// the two line separators JavaScript does not take in a string are escaped.
QString jsonString(const QString &text);

} // namespace telvoro
