#pragma once

#include <QObject>
#include <QString>

#include <memory>

class KestrovaDB;

// The worker of the post-update steps: made without a parent, moved to the application's second thread and
// reached only through its queued complete(). It runs the numbered steps a library still lacks on that
// thread's own connection and records the last one in the library's settings.
class UpdateCompleterImpl : public QObject
{
    Q_OBJECT

public:
    // The number of the newest step; a library holding it needs nothing.
    static constexpr unsigned int lastStep = 1;

    UpdateCompleterImpl() = default;
    ~UpdateCompleterImpl() override;

    // Whether the library still lacks steps. An empty library has nothing to repair: it is marked as holding
    // every step at once. A failure to read or write counts as no need.
    static bool isNeed(const std::shared_ptr<KestrovaDB> &db);
    // The number of the last step applied, 0 when none is recorded; throws Exception when the stored value is
    // not such a number.
    static unsigned int version(const std::shared_ptr<KestrovaDB> &db);
    static void setVersion(const std::shared_ptr<KestrovaDB> &db, unsigned int version);

signals:
    void finished();
    void failed(QString error);

public slots:
    void complete();

private:
    void runStep(unsigned int step);

    std::shared_ptr<KestrovaDB> m_db;
};
