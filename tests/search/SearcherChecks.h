#pragma once

#include "common/MessageLog.h"

#include "core/Exception.h"
#include "core/KestrovaConstants.h"
#include "search/SearchResults2.h"
#include "search/SearchSettings.h"
#include "search/SearchStatus.h"
#include "search/Searcher.h"

#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QString>
#include <QStringList>
#include <QTest>

#include <memory>
#include <thread>

// What every searcher owes its page whatever it searches: a search run whole on the calling thread under the
// busy cursor, a failure that leaves nothing behind, and a second caller turned away while a search runs.
namespace kestrova::test {

inline QList<KestrovaConstants::SearchStatus> statusesOf(const QSignalSpy &spy)
{
    QList<KestrovaConstants::SearchStatus> statuses;
    for (const QList<QVariant> &arguments : spy)
        statuses << arguments.at(0).value<KestrovaConstants::SearchStatus>();
    return statuses;
}

// The results the searcher holds, as its own class makes them.
template<typename Results>
std::shared_ptr<const Results> resultsOf(const Searcher &searcher)
{
    return std::dynamic_pointer_cast<const Results>(searcher.results());
}

// Runs a search that must end well and checks that it did: searching, then finished, no error, the request
// kept, and results made for it under a new search id. Its results; none where a check failed.
template<typename Results>
std::shared_ptr<const Results> finishedSearch(Searcher &searcher, const std::shared_ptr<const SearchSettings> &settings)
{
    using KC = KestrovaConstants;
    QSignalSpy statuses(&searcher, &Searcher::statusChanged);
    QSignalSpy errors(&searcher, &Searcher::error);
    searcher.search(settings);
    const auto results = resultsOf<Results>(searcher);
    [&] {
        QCOMPARE(errors.count(), 0);
        QCOMPARE(statusesOf(statuses), (QList<KC::SearchStatus>{KC::Searching, KC::SearchFinished}));
        QCOMPARE(searcher.status(), KC::SearchFinished);
        QVERIFY(results);
        QCOMPARE(searcher.settings(), settings);
        QCOMPARE(results->status->settings, settings);
        QCOMPARE(results->status->searchId, results->searchId);
        QVERIFY(results->searchId > 0);
    }();
    return QTest::currentTestFailed() ? nullptr : results;
}

// The columns of a failure row that verifyFailingSearch() is given: what the user is told, and whether the
// index is asked to close, as failures of the index library and standard ones ask it.
inline void addFailureColumns()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("indexCloseAsked");
}

// Runs a search that must fail and checks what the failure leaves: the search dropped first and then told, with
// one status change back only, the error logged under the searcher's tag, and neither request nor results kept.
inline void verifyFailingSearch(Searcher &searcher, const std::shared_ptr<const SearchSettings> &settings,
                                const QString &tag, const QString &message, bool indexCloseAsked)
{
    QStringList events;
    QObject context;
    QObject::connect(&searcher, &Searcher::statusChanged, &context, [&](KestrovaConstants::SearchStatus status) {
        events << QStringLiteral("status %1").arg(int(status));
    });
    QObject::connect(&searcher, &Searcher::error, &context, [&](const QString &text) { events << text; });
    MessageLog log;
    searcher.search(settings);

    QCOMPARE(events, (QStringList{"status 1", "status 0", message}));
    QCOMPARE(searcher.status(), KestrovaConstants::InvalidSearchStatus);
    QCOMPARE(log.count(QtWarningMsg, tag + QStringLiteral(" error: ")), 1);
    QCOMPARE(log.count(QtDebugMsg, QStringLiteral("SearchIndex::closeIfNotUsed")), indexCloseAsked ? 1 : 0);
    QVERIFY(!searcher.settings());
    QVERIFY(!searcher.results());
}

// What a second caller met that called the searcher from another thread right when its first search had
// started, as another page job would: whether it was back at once, which one that waited for the running search
// would not be before that search ends, and what it was thrown.
struct SecondCall
{
    bool answeredAtOnce = false;
    QString thrown;
};

inline SecondCall searchWithASecondCall(Searcher &searcher, const std::shared_ptr<const SearchSettings> &first,
                                        const std::shared_ptr<const SearchSettings> &second)
{
    SecondCall call;
    std::thread other;
    QObject context;
    QObject::connect(
        &searcher, &Searcher::statusChanged, &context,
        [&](KestrovaConstants::SearchStatus status) {
            if (status != KestrovaConstants::Searching || other.joinable())
                return;
            QSemaphore returned;
            other = std::thread([&] {
                try {
                    searcher.search(second);
                } catch (const Exception &e) {
                    call.thrown = QString::fromUtf8(e.what());
                }
                returned.release();
            });
            call.answeredAtOnce = returned.tryAcquire(1, 30000);
        },
        Qt::DirectConnection);
    searcher.search(first);
    if (other.joinable())
        other.join();
    return call;
}

// The shape of the override cursor at each status change of a search, -1 for none.
inline QList<int> cursorShapesOf(Searcher &searcher, const std::shared_ptr<const SearchSettings> &settings)
{
    QList<int> shapes;
    QObject context;
    QObject::connect(&searcher, &Searcher::statusChanged, &context, [&](KestrovaConstants::SearchStatus) {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        shapes << (cursor ? int(cursor->shape()) : -1);
    });
    searcher.search(settings);
    return shapes;
}

} // namespace kestrova::test
