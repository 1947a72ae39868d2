#pragma once

#include <QException>
#include <QString>

#include <string>

// The one exception type for the program's own failures. Deriving from QException lets an Exception
// thrown inside a Qt Concurrent task reach the thread that waits for the task's future unchanged.
class Exception : public QException
{
public:
    explicit Exception(const char *text);
    explicit Exception(const QString &message);
    Exception(const Exception &other) = default;
    ~Exception() override;

    // UTF-8; stays valid while the exception lives.
    const char *what() const noexcept override;
    void raise() const override;
    Exception *clone() const override;

private:
    QString m_message;
    mutable std::string m_text;
};
