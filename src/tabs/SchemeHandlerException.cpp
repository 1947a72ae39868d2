/*
 * Carries a numeric error code beside the exception text.
 */
#include "tabs/SchemeHandlerException.h"

SchemeHandlerException::SchemeHandlerException(int error, const char *text)
    : Exception(text)
    , m_error(error)
{
}

SchemeHandlerException::SchemeHandlerException(int error, const QString &message)
    : Exception(message)
    , m_error(error)
{
}

void SchemeHandlerException::raise() const
{
    // Throws with this class as the type, so a handler can still read the code.
    throw *this;
}

SchemeHandlerException *SchemeHandlerException::clone() const
{
    return new SchemeHandlerException(*this);
}
