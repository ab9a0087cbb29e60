#pragma once

#include "base/error.h"

namespace telvoro::reports {

// A report run that cannot go on; the message is for the user.
class ReportError : public Error
{
public:
    using Error::Error;
};

} // namespace telvoro::reports
