/*
 * Keeps an error text in the form it was thrown with and converts a QString to UTF-8 when what()
 * first needs it.
 */
#include "core/Exception.h"

Exception::Exception(const char *text)
    : m_text(text ? text : "")
{
}

Exception::Exception(const QString &message)
    : m_message(message)
{
}

Exception::~Exception() = default;

const char *Exception::what() const noexcept
{
    if (m_text.empty() && !m_message.isEmpty())
        m_text = m_message.toStdString();
    return m_text.c_str();
}

void Exception::raise() const
{
    throw *this;
}

Exception *Exception::clone() const
{
    // Tested first, because what() may already have filled m_text from the message.
    if (!m_message.isEmpty())
        return new Exception(m_message);
    return new Exception(m_text.c_str());
}
