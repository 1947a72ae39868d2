#pragma once

#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/FavoriteItemSync.h"
#include "core/KestrovaConstants.h"
#include "database/DBTransaction.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"

#include "BenchCommon.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <vector>

// What the favourites benchmarks share: their report (the warnings gathered, times in milliseconds, medians over
// runs) and the library work they both time, done the same way in both.
namespace kestrova::bench {

// Before the application is made: a home of this process's own, and the offscreen platform unless another is
// chosen. The favourites code runs in a GUI application.
inline void prepareGuiProcess()
{
    usePrivateHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// Warnings, counted and the first few of each kind kept for the report, not written out one by one. What makes
// two messages of one kind depends on what a bench expects to see many of.
class WarningLog
{
public:
    using KindOf = QString (*)(const QString &message);

    // From now on every warning of the process is gathered here, its kind told apart by `kindOf`.
    static void install(KindOf kindOf)
    {
        s_kindOf = kindOf;
        qInstallMessageHandler(&onMessage);
    }

    // The warnings gathered since the last report, said as seen `when`, and forgotten; nothing without any.
    static void report(const QString &when)
    {
        if (s_count == 0)
            return;
        say(QStringLiteral("  %1 warnings %2; the first of each kind:").arg(s_count).arg(when));
        for (const QString &warning : std::as_const(s_first))
            say(QStringLiteral("    %1").arg(warning));
        s_count = 0;
        s_first.clear();
    }

private:
    static void onMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        if (type == QtDebugMsg || type == QtInfoMsg)
            return;
        ++s_count;
        const QString kind = s_kindOf(message);
        for (const QString &kept : std::as_const(s_first)) {
            if (s_kindOf(kept) == kind)
                return;
        }
        if (s_first.size() < 8)
            s_first << message.left(300);
    }

    static inline KindOf s_kindOf = nullptr;
    static inline int s_count = 0;
    static inline QStringList s_first;
};

// A time in milliseconds, with `smallDecimals` decimals below 10 ms and one from there on.
inline QString ms(double value, int smallDecimals)
{
    return QString::number(value, 'f', value < 10 ? smallDecimals : 1) + QStringLiteral(" ms");
}

// The median of one field over the runs, -1 for no runs.
template<typename Run, typename Field>
double medianOf(const std::vector<Run> &runs, Field field)
{
    std::vector<double> values;
    for (const Run &run : runs)
        values.push_back(field(run));
    return median(values);
}

// -1 for a table the library cannot count.
inline int rowCount(const std::shared_ptr<KestrovaDB> &db, const QString &table)
{
    QSqlQuery query = db->exec(QStringLiteral("SELECT count(*) FROM %1").arg(table), true);
    return query.next() ? query.value(0).toInt() : -1;
}

// The folders and favourites inserted and journalled for the sync in one transaction, as the favourites service
// and the import leave them; `needSync` also flags the library as needing a sync. The const arrays hold the same
// records: the caller makes them, so that a timed caller can keep their making off its clock.
inline void storeJournalled(const std::shared_ptr<KestrovaDB> &db,
                            const std::vector<std::shared_ptr<FavoriteFolder>> &folders,
                            const std::vector<std::shared_ptr<Favorite>> &favorites,
                            const FavoriteFolderConstArray &constFolders, const FavoriteConstArray &constFavorites,
                            bool needSync = false)
{
    DBTransaction transaction(db);
    db->insertFavoriteFolders(folders);
    db->insertFavorites(favorites);
    db->upsertFavoriteFoldersToSync(constFolders, FavoriteSyncAction::Upsert);
    db->upsertFavoritesToSync(constFavorites, FavoriteSyncAction::Upsert);
    if (needSync)
        db->setNeedFavoritesSync(true);
    transaction.commit();
}

// The section lookup of FavoritesValidator::restoreFavoriteSection (getUniqueSectionCodeAndIndex) taken apart,
// query by query, in the order of the favourites.
struct SectionLookups
{
    double codesBySlug = 0;   // getSectionCodesBySlug
    double sectionRecord = 0; // selectBookSection by code
    double orderList = 0;     // selectBookSectionCodesAndSlugs, for a section stored without its place
    int orderLists = 0;
    int found = 0; // favourites whose slug names one section
};

inline SectionLookups timeSectionLookups(const std::shared_ptr<KestrovaDB> &db,
                                         const std::vector<std::shared_ptr<Favorite>> &favorites)
{
    SectionLookups lookups;
    QElapsedTimer clock;
    for (const std::shared_ptr<Favorite> &favorite : favorites) {
        const QString slug = favorite->startSelectedPosition().sectionSlug().value_or(QString());
        clock.start();
        const std::vector<QString> codes = db->getSectionCodesBySlug(favorite->language(), favorite->bookId(), slug);
        lookups.codesBySlug += elapsedMs(clock);
        if (codes.size() != 1)
            continue;
        ++lookups.found;
        clock.start();
        const std::shared_ptr<BookSection> section = db->selectBookSection(codes.front(), favorite->language()).first;
        lookups.sectionRecord += elapsedMs(clock);
        if (section->index > 0)
            continue;
        clock.start();
        db->selectBookSectionCodesAndSlugs(favorite->bookId(), favorite->language());
        lookups.orderList += elapsedMs(clock);
        ++lookups.orderLists;
    }
    return lookups;
}

// Only for comparison: the library's schema indexes the section tables by book and by slug apart, not by both.
inline void addBookSlugIndexes(KestrovaDB &db)
{
    for (const KestrovaConstants::Language language : KestrovaConstants::getAllLanguages()) {
        db.exec(QStringLiteral("CREATE INDEX ComparisonBookSlug%1 ON BookSections%1(bookId, slug)").arg(int(language)));
    }
}

// The slug query alone (getSectionCodesBySlug) for each favourite, in all.
inline double timeCodesBySlug(const std::shared_ptr<KestrovaDB> &db,
                              const std::vector<std::shared_ptr<Favorite>> &favorites)
{
    double total = 0;
    QElapsedTimer clock;
    for (const std::shared_ptr<Favorite> &favorite : favorites) {
        clock.start();
        db->getSectionCodesBySlug(favorite->language(), favorite->bookId(),
                                  favorite->startSelectedPosition().sectionSlug().value_or(QString()));
        total += elapsedMs(clock);
    }
    return total;
}

// How the library answers the slug query for the favourite's section: the steps of its plan.
inline QString slugQueryPlan(const std::shared_ptr<KestrovaDB> &db, const Favorite &favorite)
{
    QSqlQuery plan = db->exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT code FROM BookSections%1 WHERE bookId=%2 AND "
                                             "slug='%3'")
                                  .arg(int(favorite.language()))
                                  .arg(favorite.bookId())
                                  .arg(favorite.startSelectedPosition().sectionSlug().value_or(QString())),
                              true);
    QStringList steps;
    while (plan.next())
        steps << plan.value(3).toString();
    return steps.join(QStringLiteral("; "));
}

} // namespace kestrova::bench
