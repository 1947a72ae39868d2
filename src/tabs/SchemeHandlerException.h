#pragma once

#include "core/Exception.h"

#include <QString>

// A request of the content scheme that cannot be served, with the ContentRequest::Error it is failed with.
// The text goes to the log only.
class SchemeHandlerException : public Exception
{
public:
    SchemeHandlerException(int error, const char *text);
    SchemeHandlerException(int error, const QString &message);

    int error() const { return m_error; }

    void raise() const override;
    SchemeHandlerException *clone() const override;

private:
    int m_error;
};
