#pragma once

#include <QObject>
#include <QString>

#include <memory>

class KestrovaDB;
class OverrideCursor;
class UpdateCompleterImpl;

// Runs, once after a program update, the steps the library database still lacks, on the application's second
// thread, and never while a library update is active. Lives and is called on the GUI thread; the busy cursor
// of the run is set and restored here, so the worker never touches the GUI.
class UpdateCompleter : public QObject
{
    Q_OBJECT

public:
    explicit UpdateCompleter(QObject *parent = nullptr);
    ~UpdateCompleter() override;

    // False for a prepared library, which is never written; otherwise whether the library lacks steps.
    static bool isNeed(const std::shared_ptr<KestrovaDB> &db);

    // Asks for the run, at once or as soon as no library update is active. Call once.
    void start();
    // Lets a worker that still exists go; it is deleted on its own thread.
    void release();

    bool isStartRequested() const { return m_startRequested; }
    bool isRunning() const { return m_impl != nullptr; }

signals:
    // Once, when the run ended, whether or not it succeeded.
    void finished();

private slots:
    void tryStart();
    void implFinished();
    void implFailed(QString error);

private:
    void showError(const QString &message);

    bool m_startRequested = false;
    UpdateCompleterImpl *m_impl = nullptr;
    std::unique_ptr<OverrideCursor> m_cursor;
};
