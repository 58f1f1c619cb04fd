#pragma once

#include "Inkbay/Platform/Error.h"

#include <QString>
#include <exception>

namespace Inkbay {

// The readable text of any failure: an Error's description, otherwise what() of the exception.
inline QString errorDescription(const std::exception &error)
{
    if (const auto *e = dynamic_cast<const Error *>(&error))
        return e->description();
    return QString::fromUtf8(error.what());
}

}  // namespace Inkbay
