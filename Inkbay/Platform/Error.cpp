/*
 * Builds an Error, keeping a UTF-8 copy of its description for what().
 */
#include "Inkbay/Platform/Error.h"

namespace Inkbay {

Error::Error(QString domain, int code, QString description)
    : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)),
      m_what(m_description.toStdString())
{
}

}  // namespace Inkbay
