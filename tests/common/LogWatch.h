#pragma once

#include "common/CurrentHandler.h"

#include <QCoreApplication>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QtGlobal>

#include <algorithm>

namespace kestrova::test {

// Keeps every message of the process while it lives. It can also hold the next worker thread that logs a
// given text right there, until the test lets it go: the one way to act at a known point of work on another
// thread without waiting for time to pass.
class LogWatch
{
public:
    // Which messages go on to the handler that was there before: the info lines of a hundred searches would
    // bury the test log.
    enum class PassOn { Warnings, Everything };

    explicit LogWatch(PassOn passOn = PassOn::Warnings)
        : m_passOn(passOn)
    {
        m_previous = qInstallMessageHandler(&LogWatch::handle);
        CurrentHandler<LogWatch>::publish(this);
    }
    ~LogWatch()
    {
        reset();
        qInstallMessageHandler(m_previous);
        CurrentHandler<LogWatch>::withdraw();
    }
    LogWatch(const LogWatch &) = delete;
    LogWatch &operator=(const LogWatch &) = delete;

    // A place in the log, for the counts and warnings since then.
    qsizetype mark() const
    {
        QMutexLocker locker(&m_mutex);
        return m_messages.size();
    }

    // The messages since the mark holding the text.
    int count(const QString &text, qsizetype from = 0) const
    {
        QMutexLocker locker(&m_mutex);
        int n = 0;
        for (qsizetype i = from; i < m_messages.size(); ++i)
            n += m_messages.at(i).text.contains(text) ? 1 : 0;
        return n;
    }

    int count(QtMsgType type, const QString &text) const
    {
        QMutexLocker locker(&m_mutex);
        int n = 0;
        for (const Message &message : m_messages)
            n += message.type == type && message.text.contains(text) ? 1 : 0;
        return n;
    }

    // Warnings of the QML engine and of the scripts it runs.
    QStringList qmlWarningsSince(qsizetype from) const
    {
        QMutexLocker locker(&m_mutex);
        QStringList warnings;
        for (qsizetype i = from; i < m_messages.size(); ++i) {
            const Message &message = m_messages.at(i);
            if (message.type == QtDebugMsg || message.type == QtInfoMsg)
                continue;
            if (message.category == QLatin1String("qml") || message.category == QLatin1String("js")
                || message.text.contains(QLatin1String(".qml:")))
                warnings << message.text;
        }
        return warnings;
    }

    // The next thread other than the GUI thread that logs `text` waits there until open(), or until any
    // thread logs a message holding `openOn`.
    void holdAt(const QString &text, const QString &openOn = {})
    {
        QMutexLocker locker(&m_mutex);
        m_holdTexts = QStringList{text};
        m_openOn = openOn;
    }
    // One more hold beside those not reached yet, and beside a thread held now: open() lets every held
    // thread go.
    void alsoHoldAt(const QString &text)
    {
        QMutexLocker locker(&m_mutex);
        m_holdTexts.append(text);
    }
    // Blocks the calling thread, without handling its events, until a thread is held; the bound only keeps a
    // broken run from hanging.
    bool waitHeld() { return m_held.tryAcquire(1, 60000); }
    // Lets the held threads go; a hold not reached yet stays.
    void open()
    {
        QMutexLocker locker(&m_mutex);
        letGo();
    }
    // Lets the held threads go and drops the holds not reached yet.
    void reset()
    {
        QMutexLocker locker(&m_mutex);
        m_holdTexts.clear();
        m_openOn.clear();
        letGo();
    }

private:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        CurrentHandler<LogWatch>::with([&](LogWatch &watch) {
            const bool passOn = watch.m_passOn == PassOn::Everything || (type != QtDebugMsg && type != QtInfoMsg);
            if (passOn && watch.m_previous)
                watch.m_previous(type, context, message);
            watch.take(type, QString::fromLatin1(context.category), message);
        });
    }

    void take(QtMsgType type, const QString &category, const QString &message)
    {
        {
            QMutexLocker locker(&m_mutex);
            m_messages.append({type, category, message});
            if (!m_openOn.isEmpty() && message.contains(m_openOn)) {
                m_openOn.clear();
                letGo();
            }
            const QCoreApplication *app = QCoreApplication::instance();
            const auto hold = std::find_if(m_holdTexts.cbegin(), m_holdTexts.cend(),
                                           [&message](const QString &text) { return message.contains(text); });
            if (hold == m_holdTexts.cend() || !app || QThread::currentThread() == app->thread())
                return;
            m_holdTexts.erase(hold);
            ++m_holding;
        }
        m_held.release();
        // A test that fails before it lets the thread go must not hang the run.
        const bool passed = m_pass.tryAcquire(1, 60000);
        QMutexLocker locker(&m_mutex);
        --m_holding;
        if (passed)
            --m_passesGiven;
    }

    void letGo()
    {
        if (m_holding > m_passesGiven) {
            m_pass.release(m_holding - m_passesGiven);
            m_passesGiven = m_holding;
        }
    }

    const PassOn m_passOn;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<Message> m_messages;
    QStringList m_holdTexts;
    QString m_openOn;
    // Threads held now, and passes given to them not taken yet.
    int m_holding = 0;
    int m_passesGiven = 0;
    QSemaphore m_held;
    QSemaphore m_pass;
};

} // namespace kestrova::test
