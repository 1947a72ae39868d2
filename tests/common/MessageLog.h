/*
 * Stores the messages that Qt's logging hands over, from whichever thread, so that a test can
 * count them or look for QML warnings after a mark. The static handler reaches the living object
 * through CurrentHandler, and one mutex guards the list between logging threads and the reading
 * test. CurrentHandler holds a single pointer for this type, so only one log may live at a time.
 */
#pragma once

#include "common/CurrentHandler.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace kestrova::test {

// Collects the messages of the process while it lives, and passes them on.
class MessageLog
{
public:
    MessageLog()
    {
        m_previous = qInstallMessageHandler(&MessageLog::handle);
        // Comes last, so that a thread that finds the log also finds m_previous set.
        CurrentHandler<MessageLog>::publish(this);
    }
    ~MessageLog()
    {
        // New messages go to the previous handler from here on; withdraw() then waits for those
        // still inside this log, before its members are destroyed.
        qInstallMessageHandler(m_previous);
        CurrentHandler<MessageLog>::withdraw();
    }
    MessageLog(const MessageLog &) = delete;
    MessageLog &operator=(const MessageLog &) = delete;

    int count(QtMsgType type, const QString &text) const
    {
        QMutexLocker locker(&m_mutex);
        int n = 0;
        for (const Message &message : m_messages)
            n += message.type == type && message.text.contains(text) ? 1 : 0;
        return n;
    }

    // A place in the log, for qmlWarningsSince.
    qsizetype mark() const
    {
        QMutexLocker locker(&m_mutex);
        // The index the next message will get: with 3 messages stored the mark is 3, and a search
        // from there skips entries 0 to 2.
        return m_messages.size();
    }

    // Warnings of the QML engine and of the scripts it runs since the mark, less those starting with an
    // expected beginning and less the web engine's known noise at start.
    QStringList qmlWarningsSince(qsizetype mark, const QStringList &expectedPrefixes = {}) const
    {
        QMutexLocker locker(&m_mutex);
        QStringList warnings;
        for (qsizetype i = mark; i < m_messages.size(); ++i) {
            const Message &message = m_messages.at(i);
            // QtInfoMsg has the highest number in the enum, above the warnings, so the comparison
            // alone would let it through.
            if (message.type < QtWarningMsg || message.type == QtInfoMsg)
                continue;
            const bool fromQml = message.category == QLatin1String("qml") || message.category == QLatin1String("js")
                                 || message.text.contains(QLatin1String(".qml:"));
            if (!fromQml || message.text.contains(QLatin1String("QWebEngineCertificateError is neither a QObject")))
                continue;
            bool expected = false;
            for (const QString &prefix : expectedPrefixes)
                expected = expected || message.text.startsWith(prefix);
            if (!expected)
                warnings.append(message.text);
        }
        return warnings;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        CurrentHandler<MessageLog>::with([&](MessageLog &log) {
            {
                // The lock covers only the append, so a slow previous handler does not keep other
                // threads from logging or a test from reading.
                QMutexLocker locker(&log.m_mutex);
                log.m_messages.append({type, QString::fromLatin1(context.category), message});
            }
            if (log.m_previous)
                log.m_previous(type, context, message);
        });
    }

    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    QList<Message> m_messages;
};

} // namespace kestrova::test
