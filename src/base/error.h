#pragma once

#include <QString>

#include <stdexcept>

namespace telvoro {

// A failure the user is told about. Every error type of the program derives
// from it, so the program's error box and the command line's error line can
// show any of them the same way: the message as it stands.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString &message);
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

} // namespace telvoro
