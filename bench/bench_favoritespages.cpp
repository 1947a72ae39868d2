// The favourites pages on the sample library with 10,000 favourites: the searcher behind the pages, the cards a
// page hands out, a real page on the web engine with the patches that follow a change, and the favourites trees
// of the catalogue panel and the folder picker, each beside the bare SQL reads the same operation makes.
//
//   bench_favoritespages [tiny|demo|large] [seed] [runs]      (default large, seed 1, 5 runs)
//
// Preparation, not timed: the library of the size and seed is generated and written as an update leaves it,
// then a deterministic generator adds 400 folders three levels deep (16 at the top, four under each, five under
// each of those) and 10,000 favourites in Russian and English on 200 editions, stored as the favourites service
// stores them (inserted and journalled in one transaction). The edition with the most sections holds 1,000 of
// them on up to 500 of its sections, two on each (the report says how many it has whose slug names them alone
// and which have text: the large library's fullest has fewer than 500); one third-level folder holds 1,000, a
// tenth are in no folder and the rest are spread over the other folders. Each favourite lies on a real section
// (its code, slug and place in the book) between two offsets inside that section's text, which is its quoted
// text; every note carries the tag "#study", one in a hundred also "#azure". The library file is kept beside this
// program in favoritespages-<size>-<seed>/ and used again by later runs (delete the folder to make it anew); each
// run works on a copy of it, opened by the application object as the program opens an account's library after a
// sign-in (the runtime's services, the favourites service, the second worker thread), left signed out so that no
// writer indexes meanwhile.
//
// Timed, each the median of `runs` runs after one unmeasured run, on the GUI thread unless said:
//   - FavoritesSearcher::search to its results: the all-favourites top level (goal 30 ms), the folder of 1,000
//     (10 ms), the by-books top level per language (20 ms), the texts "azure" (1 %) and "study" (all; 100 ms),
//     the text search's steps also made again apart;
//   - cards: FavoritesPageStatus::getNextFavoriteItem 20 times on fresh results, for the top level and for the
//     folder of 1,000 (40 ms), and the 100th batch of the top level against its second, the first of favourites
//     only (within 10 %);
//   - a real page: the program's content view (qrc:/TabItem/ContentView.qml with its page logic) bound to a tab
//     in an off-screen window, the tab's page served by the program's scheme; from the tab opening the
//     all-favourites address to 20 cards in the page's DOM (300 ms), each run coming from the new-tab page, split
//     by the page's own navigation timing, beside the new-tab page and the page's job made again on the pool;
//   - on that page, grown to 2,000 cards by the page logic's own append: a favourite deleted, a favourite's
//     title edited and a top folder renamed through the favourites service, from the call until the page answers
//     that it shows the change (16 ms each), split at the service call's return, at the start and end of the
//     page logic's patch function and at the cards' first mutation;
//   - trees through the tree view proxy as the panel shows them: FavoritesByBooksModel's top level, the category
//     holding the fullest book and that book expanded (30 ms each), a favourite of that book deleted with the
//     category, the book and a section open (20 ms); FavoritesCatalogModel's top level, a top folder expanded
//     and a folder renamed (10 ms each); FavoritesDlgCatalogModel::init and getPathToFolder (10 ms each); the
//     folder filter search of FilterSearchThread in favourites mode, from search() until searchFinished arrives
//     here (50 ms).
// Bare SQL: during the unmeasured run every statement the program's connections run is taken from SQLite's
// trace with its bound values and replayed on a connection of this process's own to a scratch copy of the
// library: the reads (each row stepped, each column read as text) the median of `runs` replays, the writes
// once in their order with their transaction statements. For a missed goal (for every goal with
// BENCH_FAVORITESPAGES_EXPLAIN set) the report lists where the time goes: the statements by kind with their
// replayed time and the plans of the costliest, and the rest of the operation apart.

#include "app/ApplicationServices.h"
#include "app/Kestrova.h"
#include "app/LocationInfo.h"
#include "app/ProgramEntry.h"
#include "app/SecondThread.h"
#include "app/Settings.h"
#include "core/BookEntity.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "core/ParentHierarchyItem.h"
#include "database/DBNormalizedText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "models/FavoritesByBooksModel.h"
#include "models/FavoritesCatalogModel.h"
#include "models/FavoritesDlgCatalogModel.h"
#include "models/FilterSearchThread.h"
#include "models/TreeViewProxyModel.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "search/FavoritesSearchResults.h"
#include "search/FavoritesSearchSettings.h"
#include "search/FavoritesSearcher.h"
#include "tabs/FavoritesPageStatus.h"
#include "tabs/PageStatus.h"
#include "tabs/TabStatus.h"

#include "BenchCommon.h"
#include "BenchFavorites.h"
#include "BenchSample.h"
#include "BenchTree.h"
#include "SampleLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

using KC = KestrovaConstants;
using namespace kestrova::bench;

// Raised whenever what the generator makes changes: a kept library of another version is made anew.
constexpr int g_generatorVersion = 2;
constexpr int g_favoriteCount = 10000;
constexpr int g_editionCount = 200;
constexpr int g_fullestFavorites = 1000;
constexpr int g_fullestSections = 500;
constexpr int g_topFolders = 16;
constexpr int g_childrenEach = 4;
constexpr int g_grandchildrenEach = 5;
constexpr int g_bigFolderFavorites = 1000;
constexpr int g_batch = 20;
constexpr int g_pageCards = 2000;
constexpr int g_waitLimitMs = 60000;
const QString g_email = QStringLiteral("reader@example.org");
const QString g_rareText = QStringLiteral("azure");
const QString g_everyText = QStringLiteral("study");

QString ms(double value)
{
    return value < 0 ? QStringLiteral("-") : kestrova::bench::ms(value, 2);
}

QString code(KC::Language language)
{
    return KC::languageToShortString(language);
}

// Runs the event loop until `done`, or the limit; whether it came.
bool waitUntil(const std::function<bool()> &done, int limitMs = g_waitLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// ---- the statements behind an operation -----------------------------------------------------------------

sqlite3 *handleOf(const std::shared_ptr<KestrovaDB> &db)
{
    if (!db)
        return nullptr;
    const QVariant value = db->sqlDatabase().driver()->handle();
    if (!value.isValid() || qstrcmp(value.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(value.constData());
}

struct Statement
{
    QByteArray sql;
    double sqliteMs = 0; // as SQLite timed it on the program's connection
    bool read = false;
};

// The statements the program's connections run while it is on, with their bound values, from SQLite's trace.
class StatementCapture
{
public:
    explicit StatementCapture(std::vector<sqlite3 *> handles)
        : m_handles(std::move(handles))
    {
        for (sqlite3 *handle : m_handles) {
            if (handle)
                sqlite3_trace_v2(handle, SQLITE_TRACE_PROFILE, &StatementCapture::onTrace, this);
        }
    }
    ~StatementCapture() { stop(); }

    std::vector<Statement> stop()
    {
        for (sqlite3 *handle : m_handles) {
            if (handle)
                sqlite3_trace_v2(handle, 0, nullptr, nullptr);
        }
        m_handles.clear();
        const std::lock_guard lock(m_mutex);
        return m_statements;
    }

private:
    static int onTrace(unsigned type, void *context, void *statement, void *nanoseconds)
    {
        if (type != SQLITE_TRACE_PROFILE)
            return 0;
        auto *self = static_cast<StatementCapture *>(context);
        auto *stmt = static_cast<sqlite3_stmt *>(statement);
        char *expanded = sqlite3_expanded_sql(stmt);
        Statement taken;
        taken.sql = expanded ? QByteArray(expanded) : QByteArray(sqlite3_sql(stmt));
        sqlite3_free(expanded);
        taken.sqliteMs = double(*static_cast<sqlite3_int64 *>(nanoseconds)) / 1e6;
        const QByteArray head = taken.sql.trimmed().left(6).toUpper();
        taken.read = sqlite3_stmt_readonly(stmt) && (head.startsWith("SELECT") || head.startsWith("WITH"));
        const std::lock_guard lock(self->m_mutex);
        self->m_statements.push_back(std::move(taken));
        return 0;
    }

    std::vector<sqlite3 *> m_handles;
    std::mutex m_mutex;
    std::vector<Statement> m_statements;
};

// A connection of this process's own to the library file, for replaying reads.
class BareConnection
{
public:
    explicit BareConnection(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~BareConnection() { sqlite3_close(m_db); }

    // The statement prepared, every row stepped and every column read as text; its ms, -1 when it failed.
    double replay(const QByteArray &sql) const
    {
        QElapsedTimer clock;
        clock.start();
        sqlite3_stmt *stmt = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &stmt, nullptr) != SQLITE_OK)
            return -1;
        const int columns = sqlite3_column_count(stmt);
        std::size_t bytes = 0;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                sqlite3_column_text(stmt, c);
                bytes += std::size_t(sqlite3_column_bytes(stmt, c));
            }
        }
        sqlite3_finalize(stmt);
        m_sink += bytes;
        return step == SQLITE_DONE ? elapsedMs(clock) : -1;
    }

    // How SQLite answers the statement: the steps of its plan.
    QString plan(const QByteArray &sql) const
    {
        sqlite3_stmt *stmt = nullptr;
        const QByteArray explained = "EXPLAIN QUERY PLAN " + sql;
        if (!m_db || sqlite3_prepare_v2(m_db, explained.constData(), int(explained.size()), &stmt, nullptr) != SQLITE_OK)
            return QString();
        QStringList steps;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            steps << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 3)));
        sqlite3_finalize(stmt);
        return steps.join(QStringLiteral("; "));
    }

    // Leaves no transaction of a replayed sequence open.
    void endTransaction() const
    {
        if (m_db && !sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

private:
    sqlite3 *m_db = nullptr;
    mutable std::size_t m_sink = 0;
};

// A statement's kind: its text with the literals taken out.
QString kindOf(const QByteArray &sql)
{
    static const QRegularExpression strings(QStringLiteral("'(?:[^']|'')*'"));
    static const QRegularExpression numbers(QStringLiteral("\\b\\d+\\b"));
    static const QRegularExpression lists(QStringLiteral("\\((?:\\s*\\?\\s*,)+\\s*\\?\\s*\\)"));
    QString text = QString::fromUtf8(sql).simplified();
    text.replace(strings, QStringLiteral("?"));
    text.replace(numbers, QStringLiteral("?"));
    text.replace(lists, QStringLiteral("(?,...)"));
    return text;
}

// What an operation's statements cost alone.
struct Bare
{
    int statements = 0;
    int reads = 0;
    double ms = -1;     // reads replayed (median) plus the writes replayed once
    double writes = 0;  // of that, the writes
    double sqlite = 0;  // every statement as SQLite's clock (whole milliseconds) timed it on the program's connection
    struct Kind
    {
        int count = 0;
        double ms = 0;
        QByteArray example;
        bool read = false;
    };
    std::map<QString, Kind> kinds;
    bool failed = false;
};

Bare bareOf(const std::vector<Statement> &statements, const BareConnection &bare, int runs)
{
    Bare out;
    out.statements = int(statements.size());
    for (const Statement &statement : statements)
        out.sqlite += statement.sqliteMs;
    // The writes once, in their order with their transaction statements: they change the scratch copy, so that
    // a second replay would find nothing left to delete.
    for (const Statement &statement : statements) {
        if (statement.read)
            continue;
        const double replayed = bare.replay(statement.sql);
        if (replayed < 0) {
            out.failed = true;
            continue;
        }
        out.writes += replayed;
        Bare::Kind &kind = out.kinds[kindOf(statement.sql)];
        ++kind.count;
        kind.ms += replayed;
        kind.example = statement.sql;
    }
    bare.endTransaction();
    std::vector<double> totals;
    for (int run = 0; run < std::max(1, runs); ++run) {
        double total = 0;
        for (const Statement &statement : statements) {
            if (!statement.read)
                continue;
            const double replayed = bare.replay(statement.sql);
            if (replayed < 0) {
                out.failed = true;
                continue;
            }
            total += replayed;
            if (run == 0) {
                ++out.reads;
                Bare::Kind &kind = out.kinds[kindOf(statement.sql)];
                ++kind.count;
                kind.ms += replayed;
                kind.example = statement.sql;
                kind.read = true;
            }
        }
        totals.push_back(total);
    }
    out.ms = median(totals) + out.writes;
    return out;
}

// ---- the report ---------------------------------------------------------------------------------------

struct Row
{
    QString name;
    double goal = 0;
    double measured = -1;
    Bare bare;
    QString detail;
    bool failed = false;
};

class Report
{
public:
    void add(const Row &row)
    {
        m_rows.push_back(row);
        const bool met = !row.failed && row.measured >= 0 && row.measured <= row.goal;
        say(QStringLiteral("  %1: %2 (goal %3, %4); bare SQL %5 (%6 statements%7)%8")
                .arg(row.name, ms(row.measured), ms(row.goal), met ? QStringLiteral("met") : QStringLiteral("MISSED"),
                     ms(row.bare.ms))
                .arg(row.bare.statements)
                .arg(row.bare.failed ? QStringLiteral(", some not replayed") : QString())
                .arg(row.detail.isEmpty() ? QString() : QStringLiteral("\n    ") + row.detail));
        if (!met || qEnvironmentVariableIsSet("BENCH_FAVORITESPAGES_EXPLAIN"))
            explain(row);
        m_verdicts.check(met, QStringLiteral("%1: %2 (goal %3; bare SQL %4)")
                                  .arg(row.name, ms(row.measured), ms(row.goal), ms(row.bare.ms)));
    }

    static inline const BareConnection *s_bare = nullptr;

    // Where the time of a missed goal goes: its statements by kind, the most costly first, and the rest.
    static void explain(const Row &row)
    {
        if (row.measured < 0)
            return;
        say(QStringLiteral("    where the time goes: %1 statements, replayed alone %2 (of it writes %3); SQLite's own "
                           "clock on the program's connection, first step to reset with the caller's row work in "
                           "between, whole ms: %4; the rest of the operation (objects, texts, HTML, models, "
                           "signals, the engine) %5")
                .arg(row.bare.statements)
                .arg(ms(row.bare.ms), ms(row.bare.writes), ms(row.bare.sqlite),
                     ms(row.measured - std::max(0.0, row.bare.ms))));
        std::vector<std::pair<QString, Bare::Kind>> kinds(row.bare.kinds.begin(), row.bare.kinds.end());
        std::sort(kinds.begin(), kinds.end(), [](const auto &a, const auto &b) { return a.second.ms > b.second.ms; });
        for (std::size_t i = 0; i < kinds.size() && i < 5; ++i) {
            say(QStringLiteral("      %1 x %2, %3 in all: %4")
                    .arg(kinds[i].second.count)
                    .arg(ms(kinds[i].second.count ? kinds[i].second.ms / kinds[i].second.count : 0),
                         ms(kinds[i].second.ms), kinds[i].first.left(220)));
            if (i < 2 && kinds[i].second.read && s_bare && kinds[i].second.ms >= 1)
                say(QStringLiteral("        its plan: %1").arg(s_bare->plan(kinds[i].second.example)));
        }
    }

    const Verdicts &verdicts() const { return m_verdicts; }

    void table() const
    {
        say(QString());
        say(QStringLiteral("%1 %2 %3 %4 %5").arg(QStringLiteral("figure"), -78).arg(QStringLiteral("goal"), 10)
                .arg(QStringLiteral("measured"), 11).arg(QStringLiteral("bare SQL"), 11).arg(QStringLiteral("verdict")));
        for (const Row &row : m_rows) {
            const bool met = !row.failed && row.measured >= 0 && row.measured <= row.goal;
            say(QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(row.name.left(78), -78)
                    .arg(ms(row.goal), 10)
                    .arg(ms(row.measured), 11)
                    .arg(ms(row.bare.ms), 11)
                    .arg(met ? QStringLiteral("met") : QStringLiteral("missed")));
        }
    }

private:
    std::vector<Row> m_rows;
    Verdicts m_verdicts;
};

// ---- the library and its favourites ---------------------------------------------------------------------

struct Place
{
    std::shared_ptr<BookSection> section;
    QString text;
};

struct Edition
{
    int bookId = 0;
    KC::Language language = KC::English;
    // Sections whose slug names them alone in the edition and which have text, in reading order.
    std::vector<Place> places;
};

QString plainText(const BookPart &stored)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QStringList paragraphs;
    for (const auto &entity : stored.entities) {
        for (const QString &paragraph : entity->paragraphs)
            paragraphs << QString(paragraph).remove(tags);
    }
    return paragraphs.join(QLatin1Char('\n')).trimmed();
}

Edition readEdition(KestrovaDB &db, int bookId, KC::Language language)
{
    Edition edition;
    edition.bookId = bookId;
    edition.language = language;
    const auto sections = db.selectBookSections(bookId, language);
    std::map<QString, int> uses;
    for (const auto &section : sections)
        ++uses[section->slug];
    std::map<QString, QString> texts;
    for (const auto &stored : db.selectBookParts(bookId, language))
        texts[stored->sectionCode] = plainText(*stored);
    for (const auto &section : sections) {
        if (section->slug.isEmpty() || uses[section->slug] != 1)
            continue;
        const auto text = texts.find(section->code);
        if (text == texts.end() || text->second.size() < 20)
            continue;
        edition.places.push_back({section, text->second});
    }
    return edition;
}

QUuid madeUuid(const char *kind, int number, quint32 seed)
{
    static const QUuid space(QStringLiteral("{5b0d7c2e-4a61-4f0e-9d2b-6a8f1e3c7b90}"));
    return QUuid::createUuidV5(space, QStringLiteral("%1-%2-%3").arg(QLatin1String(kind)).arg(seed).arg(number));
}

struct Made
{
    std::vector<std::shared_ptr<FavoriteFolder>> folders;
    std::vector<std::shared_ptr<Favorite>> favorites;
    int editions = 0;
    int fullestPlaces = 0;
    QString failure;
};

// See the head of this file.
Made makeFavourites(KestrovaDB &db, quint32 seed)
{
    Made made;
    std::mt19937 random(seed * 2654435761u + 17u);

    // The editions in both languages with places to hang favourites on, the one with the most first.
    std::vector<std::pair<int, KC::Language>> candidates;
    for (const KC::Language language : {KC::Russian, KC::English}) {
        for (const int id : bookIds(db, language))
            candidates.emplace_back(id, language);
    }
    std::vector<std::pair<int, std::pair<int, KC::Language>>> bySections;
    for (const auto &candidate : candidates) {
        QSqlQuery count = db.exec(QStringLiteral("SELECT count(*) FROM BookSections%1 WHERE bookId=%2")
                                      .arg(int(candidate.second))
                                      .arg(candidate.first),
                                  true);
        const int sections = count.next() ? count.value(0).toInt() : 0;
        bySections.push_back({sections, candidate});
    }
    std::stable_sort(bySections.begin(), bySections.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    if (bySections.empty()) {
        made.failure = QStringLiteral("the library has no Russian or English books");
        return made;
    }
    std::vector<Edition> editions;
    editions.push_back(readEdition(db, bySections.front().second.first, bySections.front().second.second));
    // The others alternate between the languages, in an order of the seed.
    std::vector<std::pair<int, KC::Language>> russian;
    std::vector<std::pair<int, KC::Language>> english;
    for (std::size_t i = 1; i < bySections.size(); ++i)
        (bySections[i].second.second == KC::Russian ? russian : english).push_back(bySections[i].second);
    std::shuffle(russian.begin(), russian.end(), random);
    std::shuffle(english.begin(), english.end(), random);
    for (std::size_t r = 0, e = 0; int(editions.size()) < g_editionCount && (r < russian.size() || e < english.size());) {
        const bool takeRussian = (editions.size() % 2 == 1 && r < russian.size()) || e >= english.size();
        const auto &next = takeRussian ? russian[r++] : english[e++];
        Edition edition = readEdition(db, next.first, next.second);
        if (!edition.places.empty())
            editions.push_back(std::move(edition));
    }
    made.editions = int(editions.size());
    const Edition &fullest = editions.front();
    made.fullestPlaces = int(fullest.places.size());
    if (fullest.places.empty() || editions.size() < 2) {
        made.failure = QStringLiteral("too few sections with text to hang favourites on");
        return made;
    }

    // 16 at the top, four under each, five under each of those; the big folder is the first third-level one.
    const qint64 base = 1735689600000; // 2025-01-01, in ms
    std::vector<std::shared_ptr<FavoriteFolder>> thirdLevel;
    const QStringList topNames = {
        QStringLiteral("Study notes"), QStringLiteral("Quotes"),   QStringLiteral("Verses to learn"),
        QStringLiteral("Prayers"),     QStringLiteral("Лекции"),   QStringLiteral("Цитаты"),
        QStringLiteral("Стихи"),       QStringLiteral("Вопросы"),  QStringLiteral("Seminar"),
        QStringLiteral("Travel reading"), QStringLiteral("Комментарии"), QStringLiteral("Sanskrit words"),
        QStringLiteral("Для беседы"),  QStringLiteral("Morning"),  QStringLiteral("Вечернее чтение"),
        QStringLiteral("Archive")};
    int folderNumber = 0;
    const auto folder = [&](const QUuid &parent, const QString &name) {
        auto record = std::make_shared<FavoriteFolder>();
        record->setUuid(madeUuid("folder", folderNumber, seed));
        record->setParentUuid(parent);
        record->setName(name);
        record->setTimeOfChange(base + folderNumber);
        ++folderNumber;
        made.folders.push_back(record);
        return record;
    };
    for (int top = 0; top < g_topFolders; ++top) {
        const auto topFolder = folder(QUuid(), topNames.value(top));
        for (int child = 0; child < g_childrenEach; ++child) {
            const auto childFolder =
                folder(topFolder->uuid(), QStringLiteral("%1 %2").arg(topNames.value(top)).arg(child + 1));
            for (int grandchild = 0; grandchild < g_grandchildrenEach; ++grandchild) {
                thirdLevel.push_back(folder(childFolder->uuid(),
                                            QStringLiteral("%1.%2").arg(childFolder->name()).arg(grandchild + 1)));
            }
        }
    }
    const QUuid bigFolder = thirdLevel.front()->uuid();

    // The fullest edition's 500 sections, spread over its places, two favourites on each.
    std::vector<const Place *> fullestPlaces;
    const int sections = std::min<int>(g_fullestSections, int(fullest.places.size()));
    for (int i = 0; i < sections; ++i)
        fullestPlaces.push_back(&fullest.places[std::size_t(i) * fullest.places.size() / std::size_t(sections)]);

    std::uniform_int_distribution<int> anyFolder(1, int(made.folders.size()) - 1);
    std::uniform_int_distribution<int> length(60, 420);
    int fullestTaken = 0;
    int bigTaken = 0;
    for (int i = 0; i < g_favoriteCount; ++i) {
        // Every tenth favourite lies in the fullest edition, so its favourites come in among the others.
        const bool inFullest = i % 10 == 3 && fullestTaken < g_fullestFavorites;
        const Edition &edition =
            inFullest ? fullest : editions[1 + std::size_t(i) % (editions.size() - 1)];
        const Place &place = inFullest
                                 ? *fullestPlaces[std::size_t(fullestTaken / 2) % fullestPlaces.size()]
                                 : edition.places[std::uniform_int_distribution<std::size_t>(
                                       0, edition.places.size() - 1)(random)];
        if (inFullest)
            ++fullestTaken;

        QUuid folderUuid;
        if (i % 10 == 7 && bigTaken < g_bigFolderFavorites) {
            folderUuid = bigFolder;
            ++bigTaken;
        } else if (i % 10 != 1) {
            QUuid picked = bigFolder;
            while (picked == bigFolder)
                picked = made.folders[std::size_t(anyFolder(random))]->uuid();
            folderUuid = picked;
        }

        const int textLength = int(place.text.size());
        const int start = std::uniform_int_distribution<int>(0, std::max(0, textLength / 2))(random);
        const int end = std::min(textLength, start + length(random));
        auto favorite = std::make_shared<Favorite>();
        favorite->setUuid(madeUuid("favourite", i, seed));
        favorite->setFolderUuid(folderUuid);
        favorite->setBookId(edition.bookId);
        favorite->setLanguage(edition.language);
        for (SelectedPosition *position : {&favorite->startSelectedPosition(), &favorite->endSelectedPosition()}) {
            position->setSectionCode(place.section->code);
            position->setSectionSlug(place.section->slug);
            position->setSectionIndex(quint64(place.section->index));
        }
        favorite->startSelectedPosition().setOffset(start);
        favorite->endSelectedPosition().setOffset(end);
        const bool russian = edition.language == KC::Russian;
        favorite->setTitle(QStringLiteral("%1 %2").arg(russian ? QStringLiteral("Отрывок") : QStringLiteral("Passage"))
                               .arg(i + 1));
        QString note = i % 3 == 0 ? QString()
                                  : (russian ? QStringLiteral("Перечитать перед занятием. ")
                                             : QStringLiteral("Read again before the class. "));
        note += QStringLiteral("#") + g_everyText;
        if (i % 100 == 42)
            note += QStringLiteral(" #") + g_rareText;
        favorite->setNote(note);
        favorite->setFavoriteText(place.text.mid(start, end - start));
        favorite->setTimeOfChange(base + 100000 + i);
        made.favorites.push_back(std::move(favorite));
    }
    return made;
}

// The library file kept beside this program, made when missing or of another generator; its path, or an empty
// text with the reason in `failure`.
QString keptLibrary(const SampleLibraryOptions &options, QString &failure, QString &howMade)
{
    const QString dir = QCoreApplication::applicationDirPath()
                        + QStringLiteral("/favoritespages-%1-%2")
                              .arg(SampleLibraryOptions::sizeName(options.size))
                              .arg(options.seed);
    const QString path = dir + QStringLiteral("/library.db");
    const QString markPath = dir + QStringLiteral("/made.json");
    {
        QFile mark(markPath);
        if (QFile::exists(path) && mark.open(QIODevice::ReadOnly)) {
            const QJsonObject made = QJsonDocument::fromJson(mark.readAll()).object();
            if (made.value(QStringLiteral("generator")).toInt() == g_generatorVersion) {
                howMade = QStringLiteral("kept from an earlier run (%1)").arg(made.value(QStringLiteral("summary")).toString());
                return path;
            }
        }
    }
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    QElapsedTimer clock;
    clock.start();
    const QString making = dir + QStringLiteral("/making.db");
    Made made;
    {
        auto db = std::make_shared<KestrovaDB>();
        // One file without a journal beside it: it is copied whole for every run.
        db->open(making, 60000, QStringLiteral("DELETE"));
        db->init();
        const SampleLibrary sample = SampleLibrary::generate(options);
        writeUpdatedLibrary(sample, *db);
        const double written = clock.elapsed() / 1000.0;
        made = makeFavourites(*db, options.seed);
        if (!made.failure.isEmpty()) {
            failure = made.failure;
            return QString();
        }
        const FavoriteFolderConstArray folders(made.folders.begin(), made.folders.end());
        const FavoriteConstArray favorites(made.favorites.begin(), made.favorites.end());
        storeJournalled(db, made.folders, made.favorites, folders, favorites);
        howMade = QStringLiteral("made in %1 s, not timed (library generated and written %2 s); %3 books, %4 "
                                 "folders, %5 favourites on %6 editions, the fullest edition has %7 sections to "
                                 "hang favourites on")
                      .arg(clock.elapsed() / 1000.0, 0, 'f', 1)
                      .arg(written, 0, 'f', 1)
                      .arg(sample.stats().books)
                      .arg(rowCount(db, QStringLiteral("FavoritesCatalog")))
                      .arg(rowCount(db, QStringLiteral("Favorites")))
                      .arg(made.editions)
                      .arg(made.fullestPlaces);
    }
    if (!QFile::rename(making, path)) {
        failure = QStringLiteral("the library file could not be kept at %1").arg(path);
        return QString();
    }
    QFile mark(markPath);
    if (!mark.open(QIODevice::WriteOnly)) {
        failure = QStringLiteral("%1 could not be written").arg(markPath);
        return QString();
    }
    mark.write(QJsonDocument(QJsonObject{{QStringLiteral("generator"), g_generatorVersion},
                                         {QStringLiteral("summary"), howMade}})
                   .toJson());
    return path;
}

// ---- what the runs work on ------------------------------------------------------------------------------

struct Facts
{
    QUuid bigFolder;
    int bigFolderFavorites = 0;
    int fullestBook = 0;
    KC::Language fullestLanguage = KC::English;
    int fullestFavorites = 0;
    std::vector<QUuid> topFolders;
    int favorites = 0;
    int folders = 0;
};

Facts readFacts(KestrovaDB &db)
{
    Facts facts;
    QSqlQuery big = db.exec(QStringLiteral("SELECT catalogUuid, count(*) AS n FROM Favorites WHERE catalogUuid IS NOT "
                                           "NULL GROUP BY catalogUuid ORDER BY n DESC LIMIT 1"),
                            true);
    if (big.next()) {
        facts.bigFolder = QUuid::fromString(big.value(0).toString());
        facts.bigFolderFavorites = big.value(1).toInt();
    }
    QSqlQuery fullest = db.exec(QStringLiteral("SELECT bookId, language, count(*) AS n FROM Favorites GROUP BY bookId, "
                                               "language ORDER BY n DESC LIMIT 1"),
                                true);
    if (fullest.next()) {
        facts.fullestBook = fullest.value(0).toInt();
        facts.fullestLanguage = KC::Language(fullest.value(1).toInt());
        facts.fullestFavorites = fullest.value(2).toInt();
    }
    for (const auto &folder : db.selectFavoriteFolders(QUuid()))
        facts.topFolders.push_back(folder->uuid());
    facts.favorites = db.selectFavoritesCount();
    QSqlQuery folders = db.exec(QStringLiteral("SELECT count(*) FROM FavoritesCatalog"), true);
    facts.folders = folders.next() ? folders.value(0).toInt() : 0;
    return facts;
}

// Everything a measurement needs of the running program.
struct Program
{
    Kestrova *app = nullptr;
    std::shared_ptr<KestrovaDB> db;
    FavoriteHelper *helper = nullptr;
    QString libraryPath;
    std::unique_ptr<BareConnection> bare;
    Facts facts;
    int runs = 5;

    std::vector<sqlite3 *> handles() const
    {
        std::vector<sqlite3 *> all{handleOf(db)};
        if (SecondThread *second = ApplicationServices::secondThread())
            all.push_back(handleOf(second->db()));
        return all;
    }
};

// Runs `op` once unmeasured with its statements taken, then `runs` times timed; `prepare` (not timed) before
// each. The median of the timed runs and the bare figure.
Row timed(const Program &program, const QString &name, double goal, const std::function<void()> &prepare,
          const std::function<void()> &op)
{
    Row row;
    row.name = name;
    row.goal = goal;
    std::vector<double> times;
    for (int i = -1; i < program.runs; ++i) {
        if (prepare)
            prepare();
        if (i < 0) {
            StatementCapture capture(program.handles());
            op();
            row.bare = bareOf(capture.stop(), *program.bare, program.runs);
            continue;
        }
        QElapsedTimer clock;
        clock.start();
        op();
        times.push_back(elapsedMs(clock));
    }
    row.measured = median(times);
    return row;
}

// ---- the searcher ---------------------------------------------------------------------------------------

std::shared_ptr<FavoritesSearchResults> search(const std::shared_ptr<const FavoritesSearchSettings> &settings)
{
    FavoritesSearcher searcher;
    searcher.search(settings);
    return searcher.takeResults();
}

std::shared_ptr<const FavoritesSearchSettings> rootSettings()
{
    return std::make_shared<const FavoritesSearchSettings>(
        KC::English, KC::AllFavorites, std::vector<ParentHierarchyItem>{{KC::FavoriteFolder, QString()}});
}

std::shared_ptr<const FavoritesSearchSettings> folderSettings(const Program &program, const QUuid &folder)
{
    UrlCreatorImpl address;
    address.createPath(program.db, KC::English, KC::AllFavorites, folder.toString(QUuid::WithoutBraces),
                       KC::FavoriteFolder);
    return std::make_shared<const FavoritesSearchSettings>(KC::English, KC::AllFavorites,
                                                           address.parentHierarchyItems());
}

std::shared_ptr<const FavoritesSearchSettings> textSettings(const QString &text)
{
    auto settings = std::make_shared<FavoritesSearchSettings>();
    settings->language = KC::English;
    settings->setQuery(text);
    return settings;
}

// The text search's steps made again apart, as KestrovaDB::selectFavorites(language, text) makes them.
struct TextSplit
{
    double rows = 0;       // the select stepped, each row's three texts taken
    double normalised = 0; // the texts normalised and looked through, a row's stopping at its first match
    int texts = 0;
    double matched = 0;    // the matched favourites read by uuid
    int found = 0;
};

TextSplit textSearchSplit(KestrovaDB &db, const QString &text)
{
    TextSplit split;
    const KC::Language language = KestrovaText::getLanguage(text);
    const DBNormalizedText query(text);
    query.normalize(language);
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<QUuid, std::array<QString, 3>>> rows;
    QSqlQuery q = db.exec(QStringLiteral("SELECT uuid, title, note, favoriteText FROM Favorites"), true);
    while (q.next()) {
        rows.push_back({QUuid::fromString(q.value(0).toString()),
                        {q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}});
    }
    split.rows = elapsedMs(clock);
    clock.start();
    std::vector<QUuid> uuids;
    for (const auto &row : rows) {
        for (const QString &value : row.second) {
            ++split.texts;
            if (KestrovaText::normalizeText(language, value).indexOf(query.text, 0, Qt::CaseSensitive) != -1) {
                uuids.push_back(row.first);
                break;
            }
        }
    }
    split.normalised = elapsedMs(clock);
    clock.start();
    split.found = uuids.empty() ? 0 : int(db.selectFavorites(uuids, KestrovaDB::SelectFavorites()).size());
    split.matched = elapsedMs(clock);
    return split;
}

std::size_t foundCount(const FavoritesSearchResults *results)
{
    return results ? results->foundFolders().size() + results->foundbooks().size() + results->foundFavorites().size()
                   : 0;
}

void searcherReport(const Program &program, Report &report)
{
    say(QString());
    say(QStringLiteral("FavoritesSearcher::search on this thread, to its results; load average %1").arg(loadAverage()));
    struct Case
    {
        QString name;
        double goal;
        std::shared_ptr<const FavoritesSearchSettings> settings;
    };
    std::vector<Case> cases{
        {QStringLiteral("search: all favourites, top level"), 30, rootSettings()},
        {QStringLiteral("search: the folder of %1").arg(program.facts.bigFolderFavorites), 10,
         folderSettings(program, program.facts.bigFolder)},
    };
    for (const KC::Language language : {KC::Russian, KC::English}) {
        cases.push_back({QStringLiteral("search: by books, top level, %1").arg(code(language)), 20,
                         std::make_shared<const FavoritesSearchSettings>(language, KC::FavoritesByBooks,
                                                                         std::vector<ParentHierarchyItem>{})});
    }
    cases.push_back({QStringLiteral("search: text \"%1\" (1 %)").arg(g_rareText), 100, textSettings(g_rareText)});
    cases.push_back({QStringLiteral("search: text \"%1\" (all)").arg(g_everyText), 100, textSettings(g_everyText)});
    for (const Case &c : cases) {
        std::size_t found = 0;
        Row row = timed(program, c.name, c.goal, nullptr, [&] { found = foundCount(search(c.settings).get()); });
        row.detail = QStringLiteral("%1 items found").arg(found);
        if (c.settings->searchByText()) {
            std::vector<TextSplit> splits;
            for (int i = 0; i < program.runs; ++i)
                splits.push_back(textSearchSplit(*program.db, *c.settings->searchByText()));
            row.detail += QStringLiteral("; its steps made again apart: the select stepped with the three texts of "
                                         "each row taken %1, %2 texts normalised (KestrovaText::normalizeText) and "
                                         "looked through %3, the %4 matched favourites read by uuid %5")
                              .arg(ms(medianOf(splits, [](const TextSplit &t) { return t.rows; })))
                              .arg(splits.back().texts)
                              .arg(ms(medianOf(splits, [](const TextSplit &t) { return t.normalised; })))
                              .arg(splits.back().found)
                              .arg(ms(medianOf(splits, [](const TextSplit &t) { return t.matched; })));
        }
        row.failed = found == 0;
        report.add(row);
    }
}

// ---- cards ----------------------------------------------------------------------------------------------

// `count` cards handed out; how many were not empty.
int handOut(FavoritesPageStatus &page, int count)
{
    int cards = 0;
    for (int i = 0; i < count; ++i)
        cards += page.getNextFavoriteItem().isEmpty() ? 0 : 1;
    return cards;
}

void cardsReport(const Program &program, Report &report)
{
    say(QString());
    say(QStringLiteral("cards: FavoritesPageStatus::getNextFavoriteItem %1 times on results just found (the search "
                       "not timed); load average %2")
            .arg(g_batch)
            .arg(loadAverage()));
    const auto firstBatch = [&](const QString &name, const std::shared_ptr<const FavoritesSearchSettings> &settings) {
        FavoritesPageStatus page;
        int cards = 0;
        Row row = timed(
            program, name, 40, [&] { page.setSearchResults(search(settings)); },
            [&] { cards = handOut(page, g_batch); });
        row.failed = cards != g_batch;
        row.detail = QStringLiteral("%1 cards").arg(cards);
        report.add(row);
        return row.measured;
    };
    const double first = firstBatch(QStringLiteral("20 cards: all favourites, first batch (16 folders, 4 favourites)"),
                                    rootSettings());
    firstBatch(QStringLiteral("20 cards: the folder of %1, first batch").arg(program.facts.bigFolderFavorites),
               folderSettings(program, program.facts.bigFolder));

    // The 100th batch on the same page state, the 99 before it handed out untimed. The first batch of the top
    // level is mostly folder cards; the second, all favourites, is the one it is held against.
    FavoritesPageStatus page;
    int cards = 0;
    std::vector<double> seconds;
    Row row = timed(
        program, QStringLiteral("20 cards: all favourites, 100th batch (cards 1,981-2,000)"), 0,
        [&] {
            page.setSearchResults(search(rootSettings()));
            handOut(page, g_batch);
            QElapsedTimer clock;
            clock.start();
            handOut(page, g_batch);
            seconds.push_back(elapsedMs(clock));
            handOut(page, 97 * g_batch);
        },
        [&] { cards = handOut(page, g_batch); });
    seconds.erase(seconds.begin());
    const double second = median(seconds);
    row.goal = second * 1.1;
    row.failed = cards != g_batch;
    row.detail = QStringLiteral("%1 cards; goal: within 10 % of the second batch (cards 21-40, the first of "
                                "favourites only) %2; the first batch (16 folders, 4 favourites) %3")
                     .arg(cards)
                     .arg(ms(second), ms(first));
    report.add(row);
}

// ---- a real page ----------------------------------------------------------------------------------------

// The tab item of the program reduced to what its page needs: the content view with its page logic, bound to
// a tab as TabItem.qml binds them; and a watcher that asks the page a question until it says yes.
const QByteArray g_scene = R"QML(
import QtQuick
import Kestrova 1.0
import "qrc:/TabItem"

Item {
    id: tabItem
    width: 1248
    height: 702

    property alias tabStatus: tabStatus
    property alias contentView: contentView
    readonly property Item webView: contentView.webView
    readonly property int activeScriptCount: contentView.activeScriptCount

    function runScript(script, callback) {
        contentView.runScript(script, callback)
    }

    function openUrl(address) {
        contentView.openUrl(address)
    }

    // A script's answer, kept; answerCount counts the answers.
    property var lastAnswer
    property int answerCount: 0

    function evaluate(script) {
        webView.runJavaScript(script, function(result) {
            lastAnswer = result
            ++answerCount
        })
    }

    // The question is asked again as soon as the last answer came; watchHits counts the yeses.
    property string watchScript: ""
    property int watchHits: 0
    property bool asking: false
    property double askedAt: 0

    function watch(script) {
        watchScript = script
        ask()
    }

    function ask() {
        if (!webView || watchScript === "")
            return
        const script = watchScript
        asking = true
        askedAt = Date.now()
        webView.runJavaScript(script, function(result) {
            asking = false
            if (script !== watchScript)
                return
            if (result === true) {
                watchScript = ""
                ++watchHits
            } else {
                ask()
            }
        })
    }

    // An answer lost with the document it was asked in is asked for again.
    Timer {
        interval: 20
        repeat: true
        running: tabItem.watchScript !== ""
        onTriggered: {
            if (!tabItem.asking || Date.now() - tabItem.askedAt > 200)
                tabItem.ask()
        }
    }

    TabStatus {
        id: tabStatus
        tabItem: tabItem
        language: KestrovaConstants.English
        pageLoading: contentView.webView ? contentView.webView.loading : false
        url: contentView.webView ? contentView.webView.url : ""
        pageLogic: contentView.pageLogic
        pageStatus: contentView.pageLogic ? contentView.pageLogic.status : null
    }

    ContentView {
        id: contentView
        tabItem: tabItem
        tabStatus: tabStatus
        anchors.fill: parent
    }
}
)QML";

// Counts the watcher's yeses, each with the clock's time when it came.
class WatchHits : public QObject
{
    Q_OBJECT

public:
    int count = 0;
    double at = -1;
    const QElapsedTimer *clock = nullptr;

public slots:
    void hit()
    {
        at = clock ? elapsedMs(*clock) : -1;
        ++count;
    }
};

class RealPage
{
public:
    bool make(QString &failure)
    {
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(1248, 702);
        m_window->show();
        if (!waitUntil([&] { return m_window->isExposed(); }, 10000)) {
            failure = QStringLiteral("the window was not shown");
            return false;
        }
        QQmlComponent component(&m_engine);
        component.setData(g_scene, QUrl(QStringLiteral("qrc:/favoritespagesbench/Tab.qml")));
        m_root = qobject_cast<QQuickItem *>(component.create());
        if (!m_root) {
            failure = QStringLiteral("the tab did not load: %1").arg(component.errorString());
            return false;
        }
        m_root->setParentItem(m_window->contentItem());
        m_tab = m_root->property("tabStatus").value<TabStatus *>();
        if (!m_tab) {
            failure = QStringLiteral("the tab has no TabStatus");
            return false;
        }
        QObject::connect(m_root, SIGNAL(watchHitsChanged()), &m_hits, SLOT(hit()));
        return true;
    }

    ~RealPage()
    {
        delete m_root.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_window.reset();
    }

    TabStatus *tab() const { return m_tab; }
    QObject *logic() const { return m_tab ? m_tab->pageLogic() : nullptr; }
    FavoritesPageStatus *pageStatus() const
    {
        return m_tab ? qobject_cast<FavoritesPageStatus *>(m_tab->pageStatus()) : nullptr;
    }

    // Asks the page until the script answers true; the clock's time when it did, -1 past the limit.
    double watch(const QString &script, const QElapsedTimer &clock, int limitMs = g_waitLimitMs)
    {
        const int before = m_hits.count;
        m_hits.clock = &clock;
        QMetaObject::invokeMethod(m_root, "watch", Q_ARG(QVariant, script));
        const bool came = waitUntil([&] { return m_hits.count > before; }, limitMs);
        if (!came)
            m_root->setProperty("watchScript", QString());
        return came ? m_hits.at : -1;
    }

    // No script of the tab's queue waits or runs.
    bool idle() const { return activeScripts() == 0; }
    int activeScripts() const { return m_root ? m_root->property("activeScriptCount").toInt() : -1; }

    // The script's answer in the page; invalid when none came.
    QVariant evaluate(const QString &script)
    {
        const int before = m_root->property("answerCount").toInt();
        QMetaObject::invokeMethod(m_root, "evaluate", Q_ARG(QVariant, script));
        if (!waitUntil([&] { return m_root->property("answerCount").toInt() > before; }, 10000))
            return QVariant();
        return m_root->property("lastAnswer");
    }

    // The new-tab page shown, its text in the DOM; how long it took, -1 when it did not come.
    double showNewTab()
    {
        QElapsedTimer clock;
        clock.start();
        m_tab->openBasePage();
        if (!waitUntil([&] { return m_tab->pageType() == UrlCreator::NewTab && !m_tab->pageLoading(); }))
            return -1;
        return watch(QStringLiteral("document.querySelector('div.new-tab') !== null"), clock);
    }

    static QString cardCount()
    {
        return QStringLiteral("document.querySelectorAll('.favorite-content .favorite-item').length");
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    QPointer<QQuickItem> m_root;
    QPointer<TabStatus> m_tab;
    WatchHits m_hits;
};

QString jsString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Milliseconds since the epoch by the system clock, which the engine's page clock is read against.
double epochMs()
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count())
           / 1000.0;
}

// The page's own account of its load, in its clock since the epoch.
const QString g_navigationScript = QStringLiteral(
    "(function() {\n"
    "    var n = performance.getEntriesByType('navigation')[0];\n"
    "    var r = performance.getEntriesByType('resource');\n"
    "    var last = 0;\n"
    "    for (var i = 0; i < r.length; ++i)\n"
    "        last = Math.max(last, r[i].responseEnd);\n"
    "    var o = performance.timeOrigin;\n"
    "    return JSON.stringify({ origin: o, requestStart: o + n.requestStart, responseStart: o + n.responseStart,\n"
    "        responseEnd: o + n.responseEnd, domInteractive: o + n.domInteractive,\n"
    "        domContentLoaded: o + n.domContentLoadedEventEnd, loadEnd: o + n.loadEventEnd,\n"
    "        resources: r.length, resourcesEnd: o + last });\n"
    "})()");

// Notes in the page the moment its cards change (the first mutation after it is armed), and when the page
// logic's patch functions began and ended, all in the page's clock; the functions are wrapped once, unchanged.
const QString g_armScript = QStringLiteral(
    "(function() {\n"
    "    var now = function() { return performance.timeOrigin + performance.now(); };\n"
    "    window.benchMutation = 0;\n"
    "    window.benchPatchStart = 0;\n"
    "    window.benchPatchEnd = 0;\n"
    "    if (!window.benchObserver) {\n"
    "        window.benchObserver = new MutationObserver(function() {\n"
    "            if (!window.benchMutation)\n"
    "                window.benchMutation = now();\n"
    "        });\n"
    "        window.benchObserver.observe(document.querySelector('.favorite-content'),\n"
    "                                     { childList: true, subtree: true, characterData: true });\n"
    "        ['replaceElement', 'removeElements'].forEach(function(name) {\n"
    "            var original = window[name];\n"
    "            window[name] = function() {\n"
    "                if (!window.benchPatchStart)\n"
    "                    window.benchPatchStart = now();\n"
    "                var result = original.apply(this, arguments);\n"
    "                window.benchPatchEnd = now();\n"
    "                return result;\n"
    "            };\n"
    "        });\n"
    "    }\n"
    "    return true;\n"
    "})()");

const QString g_patchTimesScript = QStringLiteral(
    "JSON.stringify({ start: window.benchPatchStart, end: window.benchPatchEnd, mutation: window.benchMutation })");

void realPageReport(Program &program, Report &report)
{
    say(QString());
    say(QStringLiteral("real page: the program's content view and page logic in an off-screen window, its pages from "
                       "the program's scheme; load average %1")
            .arg(loadAverage()));
    RealPage page;
    QString failure;
    if (!page.make(failure)) {
        say(QStringLiteral("  FAILED: %1").arg(failure));
        report.add(Row{QStringLiteral("real page: all favourites to 20 cards in the DOM"), 300, -1, {}, failure, true});
        return;
    }
    // Without the engine, the same work: the search and the first 20 cards.
    Row without = timed(program, QString(), 0, nullptr, [&] {
        FavoritesPageStatus status;
        status.setSearchResults(search(rootSettings()));
        handOut(status, g_batch);
    });

    // The page's job made again on the pool as the scheme runs it: the search, then the frame page.
    std::vector<double> jobs;
    for (int i = -1; i < program.runs; ++i) {
        std::atomic<bool> done = false;
        QElapsedTimer clock;
        clock.start();
        double took = -1;
        QThreadPool::globalInstance()->start([&] {
            const auto settings = rootSettings();
            search(settings);
            PageStatus::htmlCreator()->getFavoritesPage(settings);
            took = elapsedMs(clock);
            done = true;
        });
        waitUntil([&] { return done.load(); });
        if (i >= 0)
            jobs.push_back(took);
    }

    Row row;
    row.name = QStringLiteral("real page: all-favourites address to 20 cards in the DOM");
    row.goal = 300;
    row.bare = without.bare;
    std::vector<double> times;
    std::vector<double> newTab;
    std::map<QString, std::vector<double>> marks;
    int resources = 0;
    const QString twenty = RealPage::cardCount() + QStringLiteral(" >= 20");
    for (int i = -1; i < program.runs; ++i) {
        const double floor = page.showNewTab();
        if (floor < 0) {
            row.failed = true;
            row.detail = QStringLiteral("the new-tab page did not load");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        const double opened = epochMs();
        double loadEnded = -1;
        const QMetaObject::Connection ended =
            QObject::connect(page.tab(), &TabStatus::pageLoadingChanged, [&] {
                if (!page.tab()->pageLoading() && page.tab()->pageType() == UrlCreator::Favorites && loadEnded < 0)
                    loadEnded = elapsedMs(clock);
            });
        page.tab()->openAllFavorites();
        const double shown = page.watch(twenty, clock);
        QObject::disconnect(ended);
        if (shown < 0) {
            row.failed = true;
            row.detail = QStringLiteral("the cards did not come");
            break;
        }
        if (i < 0)
            continue;
        times.push_back(shown);
        newTab.push_back(floor);
        marks[QStringLiteral("the view's load ended (here)")].push_back(loadEnded);
        const QJsonObject timing =
            QJsonDocument::fromJson(page.evaluate(g_navigationScript).toString().toUtf8()).object();
        resources = timing.value(QStringLiteral("resources")).toInt();
        for (const char *key : {"origin", "requestStart", "responseStart", "responseEnd", "domInteractive",
                                "domContentLoaded", "loadEnd", "resourcesEnd"}) {
            const double at = timing.value(QLatin1String(key)).toDouble();
            if (at > 0)
                marks[QLatin1String(key)].push_back(at - opened);
        }
    }
    row.measured = median(times);
    if (row.detail.isEmpty()) {
        QStringList steps;
        for (const char *key : {"origin", "requestStart", "responseStart", "responseEnd", "domInteractive",
                                "domContentLoaded", "resourcesEnd", "loadEnd"}) {
            // The engine keeps no resource timing for the program's scheme.
            if (resources == 0 && qstrcmp(key, "resourcesEnd") == 0)
                continue;
            steps << QStringLiteral("%1 %2").arg(QLatin1String(key), ms(median(marks[QLatin1String(key)])));
        }
        row.detail = QStringLiteral("from the tab's call, by the page's own navigation timing (its clock read against "
                                    "this process's): %1 (%2 resources); the view's load ended as this process saw "
                                    "it %3\n    beside it: the new-tab page, from the tab's call to its text in the "
                                    "DOM, %4; the same search and 20 cards without the engine %5; the page's job "
                                    "made again on the pool (the search on a pool thread's connection, then the "
                                    "frame page) %6; the first load after start is not counted")
                         .arg(steps.join(QStringLiteral(", ")))
                         .arg(resources)
                         .arg(ms(median(marks[QStringLiteral("the view's load ended (here)")])), ms(median(newTab)),
                              ms(without.measured), ms(median(jobs)));
    }
    report.add(row);
    if (row.failed)
        return;

    // Grown to 2,000 cards by the page logic's own append.
    QElapsedTimer growing;
    growing.start();
    for (int i = 0; i < g_pageCards / g_batch - 1; ++i) {
        QVariant more;
        QMetaObject::invokeMethod(page.logic(), "appendFavorite", Q_RETURN_ARG(QVariant, more));
    }
    const double grown = page.watch(RealPage::cardCount() + QStringLiteral(" >= %1").arg(g_pageCards), growing);
    FavoritesPageStatus *status = page.pageStatus();
    if (grown < 0 || !status || !status->searchResults()) {
        report.add(Row{QStringLiteral("real page: patches"), 16, -1, {}, QStringLiteral("the page did not grow"), true});
        return;
    }
    // Until the page logic's own scripts are done.
    waitUntil([&] { return page.idle(); });
    say(QStringLiteral("  the page grown to %1 cards by %2 appends of the page logic (each card placed by the "
                       "column heights it reads) in %3")
            .arg(g_pageCards)
            .arg(g_pageCards / g_batch - 1)
            .arg(ms(grown)));

    // The favourites on the page, in list order; each run changes another one.
    std::vector<QUuid> shown;
    for (const FoundFavorite &favorite : status->searchResults()->foundFavorites()) {
        if (int(shown.size()) >= g_pageCards - g_topFolders)
            break;
        shown.push_back(favorite.favoriteUuid());
    }
    const auto patch = [&](const QString &name, const std::function<void(int run)> &call,
                           const std::function<QString(int run)> &done) {
        Row patched;
        patched.name = name;
        patched.goal = 16;
        std::vector<double> toDom;
        std::vector<double> toReturn;
        std::vector<double> toMutation;
        std::vector<double> toStart;
        std::vector<double> inScript;
        std::vector<double> queued;
        for (int i = -1; i < program.runs; ++i) {
            const QString question = done(i);
            page.evaluate(g_armScript);
            std::unique_ptr<StatementCapture> capture;
            if (i < 0)
                capture = std::make_unique<StatementCapture>(program.handles());
            QElapsedTimer clock;
            clock.start();
            const double called = epochMs();
            call(i);
            const double returned = elapsedMs(clock);
            const int waiting = page.activeScripts();
            const double seen = page.watch(question, clock, 10000);
            if (capture)
                patched.bare = bareOf(capture->stop(), *program.bare, program.runs);
            if (seen < 0) {
                patched.failed = true;
                patched.detail = QStringLiteral("the page never showed the change");
                break;
            }
            const QJsonObject times =
                QJsonDocument::fromJson(page.evaluate(g_patchTimesScript).toString().toUtf8()).object();
            const double mutated = times.value(QStringLiteral("mutation")).toDouble();
            const double started = times.value(QStringLiteral("start")).toDouble();
            const double finished = times.value(QStringLiteral("end")).toDouble();
            if (i >= 0) {
                toDom.push_back(seen);
                toReturn.push_back(returned);
                queued.push_back(waiting);
                if (mutated > 0)
                    toMutation.push_back(mutated - called);
                if (started > 0 && finished >= started) {
                    toStart.push_back(started - called);
                    inScript.push_back(finished - started);
                }
            }
        }
        patched.measured = median(toDom);
        if (!patched.failed) {
            patched.detail = QStringLiteral("the service call returned after %1 (its write, the page state's patch, "
                                            "the card's HTML and the script handed to the tab's queue, %2 scripts in "
                                            "the queue then); by the page's clock read against this process's: the "
                                            "page logic's patch function began %3 after the call and took %4, the "
                                            "cards' first mutation %5; the page's answer that it shows the change "
                                            "came here at %6")
                                 .arg(ms(median(toReturn)))
                                 .arg(median(queued))
                                 .arg(ms(median(toStart)), ms(median(inScript)), ms(median(toMutation)),
                                      ms(patched.measured));
        }
        report.add(patched);
    };

    const auto favoriteAt = [&](int run, int offset) { return shown[std::size_t(600 + offset + 3 * (run + 1))]; };
    patch(
        QStringLiteral("patch on a page of 2,000 cards: a favourite deleted"),
        [&](int run) { program.helper->deleteFavorite(favoriteAt(run, 0).toString()); },
        [&](int run) {
            return QStringLiteral("document.getElementById(%1) === null")
                .arg(jsString(HTMLCreator::getFavoriteItemId(favoriteAt(run, 0))));
        });

    std::map<int, QVariantMap> infos;
    const auto edited = [&](int run) { return QStringLiteral("Edited title %1").arg(run + 2); };
    patch(
        QStringLiteral("patch on a page of 2,000 cards: a favourite's title edited"),
        [&](int run) {
            const QVariantMap &info = infos[run];
            program.helper->updateFavorite(info.value(QStringLiteral("uuid")).toString(), edited(run),
                                           info.value(QStringLiteral("note")).toString(),
                                           info.value(QStringLiteral("folderUuid")).toString());
        },
        [&](int run) {
            const QUuid uuid = favoriteAt(run, 1000);
            infos[run] = program.helper->getFavoriteInfo(uuid.toString()).toMap();
            return QStringLiteral("(function() { var e = document.getElementById(%1); return !!e && "
                                  "e.querySelector('.favorite-item-ref').textContent === %2; })()")
                .arg(jsString(HTMLCreator::getFavoriteItemId(uuid)), jsString(edited(run)));
        });

    const auto renamed = [&](int run) { return QStringLiteral("Renamed folder %1").arg(run + 2); };
    const auto folderAt = [&](int run) {
        return program.facts.topFolders[std::size_t(run + 1) % program.facts.topFolders.size()];
    };
    patch(
        QStringLiteral("patch on a page of 2,000 cards: a top folder renamed"),
        [&](int run) { program.helper->renameFolder(folderAt(run).toString(), renamed(run)); },
        [&](int run) {
            return QStringLiteral("(function() { var e = document.getElementById(%1); return !!e && "
                                  "e.querySelector('.favorite-item-name').textContent === %2; })()")
                .arg(jsString(HTMLCreator::getFavoriteFolderItemId(folderAt(run))), jsString(renamed(run)));
        });
}

// ---- trees ----------------------------------------------------------------------------------------------

// The rows under `row` read as their delegates read them once the proxy shows them.
void readNewRows(const TreeViewProxyModel &proxy, int first, int count)
{
    for (int r = first; r < first + count; ++r)
        proxy.getData(proxy.index(r, 0), QStringLiteral("hasChildren"));
}

int rowWithId(const TreeViewProxyModel &proxy, int parent, const QVariant &id)
{
    return childRow(proxy, parent,
                    [&](const QModelIndex &index) { return proxy.getData(index, QStringLiteral("id")) == id; });
}

// Expands the row, reading the rows it adds; how many it added.
int expandRow(TreeViewProxyModel &proxy, int row)
{
    const int before = proxy.rowCount();
    proxy.expand(proxy.index(row, 0));
    const int added = proxy.rowCount() - before;
    readNewRows(proxy, row + 1, added);
    return added;
}

// The first child of the row that has children of its own; -1 for none.
int firstParentChild(const TreeViewProxyModel &proxy, int parent)
{
    return childRow(proxy, parent, [&](const QModelIndex &index) {
        return proxy.getData(index, QStringLiteral("hasChildren")).toBool();
    });
}

void byBooksReport(Program &program, Report &report)
{
    const KC::Language language = program.facts.fullestLanguage;
    const int book = program.facts.fullestBook;
    say(QString());
    say(QStringLiteral("trees: FavoritesByBooksModel (%1) through the tree view proxy, on fresh models; the fullest "
                       "book %2 has %3 favourites; load average %4")
            .arg(code(language))
            .arg(book)
            .arg(program.facts.fullestFavorites)
            .arg(loadAverage()));

    for (const KC::Language each : {KC::Russian, KC::English}) {
        std::unique_ptr<FavoritesByBooksModel> model;
        std::unique_ptr<TreeViewProxyModel> proxy;
        int rows = 0;
        Row row = timed(
            program, QStringLiteral("by-books tree, top level (%1)").arg(code(each)), 30,
            [&] {
                proxy.reset();
                model = std::make_unique<FavoritesByBooksModel>(program.db, nullptr);
                model->setLanguage(each);
                proxy = std::make_unique<TreeViewProxyModel>();
            },
            [&] {
                model->reload(false);
                proxy->setSourceModel(model.get());
                rows = proxy->rowCount();
                readNewRows(*proxy, 0, rows);
            });
        row.detail = QStringLiteral("%1 rows").arg(rows);
        row.failed = rows == 0;
        report.add(row);
        proxy.reset();
        model.reset();
    }

    // Down to the fullest book's category, untimed; then that category and the book, each timed.
    QVariantList path;
    {
        FavoritesByBooksModel model(program.db, nullptr);
        model.setLanguage(language);
        model.reload(false);
        path = model.getParentHierarchy(book, KC::Book);
    }
    std::unique_ptr<FavoritesByBooksModel> model;
    std::unique_ptr<TreeViewProxyModel> proxy;
    int categoryRow = -1;
    int added = 0;
    const auto openToCategory = [&] {
        proxy.reset();
        model = std::make_unique<FavoritesByBooksModel>(program.db, nullptr);
        model->setLanguage(language);
        model->reload(false);
        proxy = std::make_unique<TreeViewProxyModel>();
        proxy->setSourceModel(model.get());
        categoryRow = -1;
        for (int i = 0; i + 1 < path.size(); ++i) {
            const QVariantMap step = path[i].toMap();
            categoryRow = rowWithId(*proxy, categoryRow, step.value(QStringLiteral("id")));
            if (categoryRow < 0)
                return;
            if (i + 2 < path.size())
                proxy->expand(proxy->index(categoryRow, 0));
        }
    };
    Row category = timed(program, QStringLiteral("by-books tree: the fullest book's category expanded"), 30,
                         openToCategory, [&] { added = categoryRow < 0 ? 0 : expandRow(*proxy, categoryRow); });
    category.failed = added == 0;
    category.detail = QStringLiteral("%1 rows added; %2 levels above the book").arg(added).arg(path.size() - 1);
    report.add(category);

    int bookRow = -1;
    Row expandBook = timed(
        program, QStringLiteral("by-books tree: the fullest book expanded"), 30,
        [&] {
            openToCategory();
            if (categoryRow >= 0)
                proxy->expand(proxy->index(categoryRow, 0));
            bookRow = rowWithId(*proxy, categoryRow, book);
        },
        [&] { added = bookRow < 0 ? 0 : expandRow(*proxy, bookRow); });
    expandBook.failed = added == 0;
    expandBook.detail = QStringLiteral("%1 section rows added").arg(added);
    report.add(expandBook);

    // A favourite of the book deleted with the category, the book and a section open.
    std::vector<QUuid> ofBook;
    for (const auto &favorite : program.db->selectFavorites(book, language))
        ofBook.push_back(favorite->uuid());
    std::vector<double> trimming;
    int run = 0;
    QElapsedTimer trimClock;
    // Told before the model of the favourite gone, and after it: the model's own work lies between.
    const QMetaObject::Connection before =
        QObject::connect(program.helper, &FavoriteHelper::favoritesDeleted, [&] { trimClock.start(); });
    Row deletion = timed(
        program, QStringLiteral("by-books tree: a favourite of the book deleted, three levels open"), 20,
        [&] {
            openToCategory();
            proxy->expand(proxy->index(categoryRow, 0));
            bookRow = rowWithId(*proxy, categoryRow, book);
            proxy->expand(proxy->index(bookRow, 0));
            const int section = firstParentChild(*proxy, bookRow);
            if (section >= 0)
                proxy->expand(proxy->index(section, 0));
            QObject::connect(program.helper, &FavoriteHelper::favoritesDeleted, model.get(),
                             [&] { trimming.push_back(elapsedMs(trimClock)); });
            ++run;
        },
        [&] { program.helper->deleteFavorite(ofBook[std::size_t(run * 5) % ofBook.size()].toString()); });
    QObject::disconnect(before);
    // The unmeasured run's is not counted.
    if (!trimming.empty())
        trimming.erase(trimming.begin());
    deletion.detail = QStringLiteral("of it, the model's own trimming (FavoritesByBooksModel::onFavoritesDeleted) %1; "
                                     "%2 rows shown after it")
                          .arg(ms(median(trimming)))
                          .arg(proxy ? proxy->rowCount() : 0);
    report.add(deletion);
    proxy.reset();
    model.reset();
}

void folderTreesReport(Program &program, Report &report)
{
    say(QString());
    say(QStringLiteral("trees: FavoritesCatalogModel through the tree view proxy and FavoritesDlgCatalogModel, on "
                       "fresh models; load average %1")
            .arg(loadAverage()));
    std::unique_ptr<FavoritesCatalogModel> model;
    std::unique_ptr<TreeViewProxyModel> proxy;
    int rows = 0;
    const auto fresh = [&] {
        proxy.reset();
        model = std::make_unique<FavoritesCatalogModel>(program.db, nullptr);
        model->setLanguage(KC::English);
        proxy = std::make_unique<TreeViewProxyModel>();
    };
    Row root = timed(program, QStringLiteral("folder tree: top level"), 10, fresh, [&] {
        model->reload(false);
        proxy->setSourceModel(model.get());
        rows = proxy->rowCount();
        readNewRows(*proxy, 0, rows);
    });
    root.failed = rows == 0;
    root.detail = QStringLiteral("%1 rows").arg(rows);
    report.add(root);

    const auto shown = [&] {
        fresh();
        model->reload(false);
        proxy->setSourceModel(model.get());
    };
    int added = 0;
    const QString firstTop = program.facts.topFolders.front().toString(QUuid::WithoutBraces);
    Row level = timed(program, QStringLiteral("folder tree: a top folder expanded"), 10, shown,
                      [&] { added = expandRow(*proxy, rowWithId(*proxy, -1, firstTop)); });
    level.failed = added == 0;
    level.detail = QStringLiteral("%1 rows added").arg(added);
    report.add(level);

    // A folder on a shown level renamed through the service: the tree edits its row.
    int run = 0;
    QString child;
    Row change = timed(
        program, QStringLiteral("folder tree: a shown folder renamed (the service call)"), 10,
        [&] {
            shown();
            const int top = rowWithId(*proxy, -1, firstTop);
            expandRow(*proxy, top);
            const int row = childRow(*proxy, top, [](const QModelIndex &) { return true; });
            child = proxy->getData(proxy->index(row, 0), QStringLiteral("id")).toString();
            ++run;
        },
        [&] { program.helper->renameFolder(child, QStringLiteral("Renamed in the tree %1").arg(run)); });
    report.add(change);
    proxy.reset();
    model.reset();

    std::unique_ptr<FavoritesDlgCatalogModel> picker;
    Row init = timed(
        program, QStringLiteral("folder picker: init"), 10,
        [&] { picker = std::make_unique<FavoritesDlgCatalogModel>(program.db, nullptr); },
        [&] {
            picker->init();
            rows = picker->rowCount();
            for (int r = 0; r < rows; ++r)
                picker->hasChildren(picker->index(r, 0));
        });
    init.failed = rows == 0;
    init.detail = QStringLiteral("%1 rows").arg(rows);
    report.add(init);
    QVariant path;
    Row toFolder = timed(program, QStringLiteral("folder picker: getPathToFolder of a third-level folder"), 10, nullptr,
                         [&] { path = picker->getPathToFolder(program.facts.bigFolder.toString(QUuid::WithoutBraces)); });
    toFolder.failed = path.toList().size() != 3;
    toFolder.detail = QStringLiteral("%1 steps").arg(path.toList().size());
    report.add(toFolder);
    picker.reset();
}

void filterReport(Program &program, Report &report)
{
    say(QString());
    say(QStringLiteral("folder filter search: FilterSearchThread in favourites mode, from search() until "
                       "searchFinished arrives on this thread; load average %1")
            .arg(loadAverage()));
    FilterSearchThread filter;
    filter.setLanguage(KC::English);
    for (const QString &text : {QStringLiteral("a"), QStringLiteral("quot"), QStringLiteral("цит")}) {
        int found = -1;
        bool answered = true;
        Row row = timed(program, QStringLiteral("folder filter search \"%1\"").arg(text), 50, nullptr, [&] {
            bool done = false;
            const auto finished = QObject::connect(&filter, &FilterSearchThread::searchFinished,
                                                   [&](const QString &searched) { done = done || searched == text; });
            filter.search(text, FilterSearchThread::AllFavorites);
            answered = waitUntil([&] { return done; }, 10000) && answered;
            QObject::disconnect(finished);
            const auto result = program.helper->searchResult();
            found = result ? int(result->folders.size()) : -1;
        });
        row.failed = !answered || found <= 0;
        row.detail = QStringLiteral("%1 folders found").arg(found);
        report.add(row);
    }
    filter.reset();
}

} // namespace

int main(int argc, char **argv)
{
    usePrivateHome();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    // The engine's sandbox refuses to run as root.
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    ProgramEntry::prepareProcess();
    Settings settings;
    settings.setValue(QStringLiteral("Locations/Data"), qEnvironmentVariable("HOME") + QStringLiteral("/data"));
    // The one-time migrations are behind this installation: they would mark the library for a reload.
    settings.setValue(QStringLiteral("RELOADBOOKS"), 22);
    settings.setValue(QStringLiteral("REINDEX"), 14);
    settings.setValue(QStringLiteral("UPDATEBOOKS"), 3);
    ProgramEntry::prepareGraphics(settings);
    Kestrova app(argc, argv, &settings);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    WarningLog::install([](const QString &message) { return message.left(60); });

    const QStringList arguments = QCoreApplication::arguments();
    const std::optional<SampleLibraryOptions> chosen =
        sampleOptions(arguments, "bench_favoritespages [tiny|demo|large] [seed] [runs]");
    if (!chosen)
        return 2;
    Program program;
    program.app = &app;
    program.runs = runsArgument(arguments, 5);

    QElapsedTimer preparing;
    preparing.start();
    QString failure;
    QString howMade;
    const QString kept = keptLibrary(*chosen, failure, howMade);
    if (kept.isEmpty()) {
        say(QStringLiteral("FAILED: %1").arg(failure));
        return 1;
    }
    // The account's library as a sign-in selects it, a copy of the kept file, opened by the runtime's one-shot
    // initialisation.
    try {
        app.locationInfo()->selectLegacyAccountLibrary(g_email);
        program.libraryPath = app.locationInfo()->getDBFilePath();
        QFile::remove(program.libraryPath);
        if (!QFile::copy(kept, program.libraryPath)) {
            say(QStringLiteral("FAILED: the kept library could not be copied to %1").arg(program.libraryPath));
            return 1;
        }
        QFile::setPermissions(program.libraryPath, QFile::ReadOwner | QFile::WriteOwner);
        app.init(std::this_thread::get_id());
    } catch (const std::exception &e) {
        say(QStringLiteral("FAILED: the runtime did not start: %1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    program.db = app.db();
    program.helper = app.favoriteHelper();
    // The statements are replayed on a copy of their own: the writes among them change it.
    const QString scratch = qEnvironmentVariable("HOME") + QStringLiteral("/scratch.db");
    if (!QFile::copy(kept, scratch)) {
        say(QStringLiteral("FAILED: the scratch copy could not be made"));
        return 1;
    }
    program.bare = std::make_unique<BareConnection>(scratch);
    Report::s_bare = program.bare.get();
    program.facts = readFacts(*program.db);
    ProgramEntry::registerQmlTypes(app);

    say(QStringLiteral("bench_favoritespages: sample library \"%1\" (seed %2), library file %3 MB %4; %5 favourites "
                       "in %6 folders; the folder of %7; the fullest edition %8 %9 with %10 favourites; runtime "
                       "ready %11 s after start; medians of %12 runs after one unmeasured run; %13 logical "
                       "processors; load average %14")
            .arg(SampleLibraryOptions::sizeName(chosen->size))
            .arg(chosen->seed)
            .arg(fixed(QFileInfo(kept).size() / 1e6, 1))
            .arg(howMade)
            .arg(program.facts.favorites)
            .arg(program.facts.folders)
            .arg(program.facts.bigFolderFavorites)
            .arg(code(program.facts.fullestLanguage))
            .arg(program.facts.fullestBook)
            .arg(program.facts.fullestFavorites)
            .arg(fixed(preparing.elapsed() / 1000.0, 1))
            .arg(program.runs)
            .arg(QThread::idealThreadCount())
            .arg(loadAverage()));
    say(QStringLiteral("each figure: its median, its goal, met or MISSED; beside it the bare SQL: its statements "
                       "replayed alone on a scratch copy of the library (reads the median of the runs, writes once)"));
    WarningLog::report(QStringLiteral("while the library was prepared and the runtime started"));

    Report report;
    searcherReport(program, report);
    cardsReport(program, report);
    WarningLog::report(QStringLiteral("during the searches and cards"));
    realPageReport(program, report);
    WarningLog::report(QStringLiteral("on the real page"));
    byBooksReport(program, report);
    folderTreesReport(program, report);
    filterReport(program, report);
    WarningLog::report(QStringLiteral("during the trees"));

    report.table();
    report.verdicts().report();
    say(QStringLiteral("load average at the end %1").arg(loadAverage()));
    return report.verdicts().missed.isEmpty() ? 0 : 1;
}

#include "bench_favoritespages.moc"
