/*
 * Holds the message twice: UTF-8 for what(), the QString for display.
 */
#include "base/error.h"

namespace telvoro {

Error::Error(const QString &message)
    : std::runtime_error(message.toStdString())
    , m_message(message)
{
}

} // namespace telvoro
