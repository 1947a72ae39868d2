// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>

#include "common/TestMain.h"

#include "BookDescription.h"
#include "IndexFiles.h"
#include "StandInService.h"

#include "app/KestrovaAPI.h"
#include "core/Book.h"
#include "core/BookBase.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryWord.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "core/SectionsCatalogPositions.h"
#include "database/KestrovaDB.h"
#include "indexing/IndexFieldNames.h"
#include "update/DatabaseUpdateStatus.h"
#include "update/DatabaseUpdater.h"

#include "SampleLibrary.h"

#include <QCryptographicHash>
#include <QNetworkProxy>
#include <QProcess>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using KC = KestrovaConstants;
using kestrova::test::describe;
using kestrova::test::joined;

// Long enough for a whole update on a slow machine; only a hung child ever waits this long.
constexpr int g_childTimeoutMs = 180000;

// What the child last said of its update.
struct UpdateState
{
    int status = DatabaseUpdater::Invalid;
    int progress = 0;
    int total = 0;
    // The line that tells a new status: its progress and total are still those of the phase before.
    bool statusLine = false;
};

// What the test has seen of one run: the child's last line and the book lists the stand-in began to answer.
struct Seen
{
    UpdateState state;
    int bookListsServed = 0;
};

// A moment of the update at which the child is killed: inside the phase of `status` once `within` holds, or
// as soon as the child is seen past that phase.
struct KillPoint
{
    const char *name;
    DatabaseUpdater::Status status;
    std::function<bool(const Seen &)> within;
    // The phase works on local files only and goes by too fast to meet from outside: the child stops itself
    // at the point (see UpdateChild.cpp), at its first state inside the phase with at least this progress, so
    // that it is still there when killed; -1 when the child runs on.
    int stopAtProgress;
};

bool reached(const KillPoint &point, const Seen &seen)
{
    return seen.state.status > point.status || (seen.state.status == point.status && point.within(seen));
}

// One run of the update child, read line by line.
class ChildUpdate
{
public:
    explicit ChildUpdate(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=false"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KESTROVA_UPDATE_CHILD), arguments);
    }
    ~ChildUpdate()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

    // Takes in what the child wrote; each state line is handed to `seen` in order until it returns true.
    // True when `seen` did.
    bool read(const std::function<bool(const UpdateState &)> &seen = {})
    {
        m_pending += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            const QByteArray line = m_pending.left(end);
            m_pending.remove(0, end + 1);
            m_lines << QString::fromUtf8(line);
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && words[0] == "library")
                m_library = QString::fromUtf8(words[1]);
            else if (words.size() == 2 && words[0] == "wordbyword")
                m_wordByWord = QString::fromUtf8(words[1]);
            else if (words.size() == 2 && words[0] == "glossaries")
                m_glossaries = QString::fromUtf8(words[1]);
            else if (words.size() == 6 && words[0] == "status") {
                const int status = words[1].toInt();
                m_state = {status, words[3].toInt(), words[5].toInt(), status != m_state.status};
                if (seen && seen(m_state))
                    return true;
            }
        }
        return false;
    }

    bool running() const { return m_process.state() != QProcess::NotRunning; }
    QProcess &process() { return m_process; }
    const UpdateState &state() const { return m_state; }
    QString library() const { return m_library; }
    QString wordByWord() const { return m_wordByWord; }
    QString glossaries() const { return m_glossaries; }
    QString lastLine() const { return m_lines.isEmpty() ? QString() : m_lines.last(); }
    QString output() const { return m_lines.join(QLatin1Char('\n')); }

private:
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
    UpdateState m_state;
    QString m_library;
    QString m_wordByWord;
    QString m_glossaries;
};

void describe(const GlossaryCategory &category, const QString &indent, QStringList &lines)
{
    lines << indent
                 + QStringLiteral("category %1 order %2 %3|%4")
                       .arg(category.id)
                       .arg(category.order)
                       .arg(category.name, category.nameLC);
    for (const std::shared_ptr<GlossaryCategory> &child : category.categories)
        describe(*child, indent + QLatin1Char(' '), lines);
    for (const std::shared_ptr<Glossary> &glossary : category.glossaries) {
        lines << indent + QStringLiteral(" glossary %1 order %2 %3|%4|%5")
                              .arg(glossary->id)
                              .arg(glossary->order)
                              .arg(glossary->name, glossary->shortName, glossary->shortNameLC);
    }
}

QString describe(const GlossaryWord &word)
{
    QStringList categories;
    for (const GlossaryWord::WordCategory &category : word.categories)
        categories << QString::number(category.categoryId) + QLatin1Char(':') + joined(category.glossaryIds);
    QStringList forms(word.words.begin(), word.words.end());
    return QStringLiteral("word %1 [%2] in %3")
        .arg(word.id)
        .arg(forms.join(QLatin1Char('|')), categories.join(QLatin1Char(' ')));
}

// The rows of a select as sorted lines, blobs by their MD5: a multiset that shows a row written twice.
QStringList rowsOf(KestrovaDB &db, const QString &sql)
{
    QSqlQuery query = db.exec(sql, true);
    QStringList rows;
    while (query.next()) {
        QStringList values;
        for (int i = 0; i < query.record().count(); ++i) {
            const QVariant value = query.value(i);
            if (value.isNull())
                values << QStringLiteral("<null>");
            else if (value.typeId() == QMetaType::QByteArray)
                values << QString::fromLatin1(
                    QCryptographicHash::hash(value.toByteArray(), QCryptographicHash::Md5).toHex());
            else
                values << value.toString();
        }
        rows << values.join(QLatin1Char('|'));
    }
    rows.sort();
    return rows;
}

// Per language column of the categories, the categories flagged as holding books of that language.
QStringList categoryFlags(KestrovaDB &db)
{
    QSqlQuery query = db.exec(QStringLiteral("SELECT * FROM Categories ORDER BY id"), true);
    std::map<QString, QStringList> flagged;
    while (query.next()) {
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i) {
            if (record.fieldName(i).startsWith(QLatin1String("booksExists")) && query.value(i).toInt() == 1)
                flagged[record.fieldName(i)] << query.value(QStringLiteral("id")).toString();
        }
    }
    QStringList lines;
    for (const auto &[column, ids] : flagged)
        lines << column + QStringLiteral(": ") + ids.join(QLatin1Char(','));
    return lines;
}

// The word-by-word index's committed pairs as "book|language|section|origin|translation", sorted.
QStringList wordByWordPairs(const QString &directory)
{
    QStringList pairs;
    const Lucene::IndexReaderPtr reader = kestrova::test::openCommitted(directory);
    for (int doc = 0; doc < reader->maxDoc(); ++doc) {
        if (reader->isDeleted(doc))
            continue;
        const Lucene::DocumentPtr document = reader->document(doc);
        const auto field = [&document](const std::wstring &name) {
            return QString::fromStdWString(document->get(name));
        };
        pairs << QStringList{field(BookFieldName::bookId), field(WBWFieldName::language),
                             field(BookFieldName::sectionCode), field(WBWFieldName::sourceOrigin),
                             field(WBWFieldName::sourceTranslate)}
                     .join(QLatin1Char('|'));
    }
    reader->close();
    pairs.sort();
    return pairs;
}

// Where a child keeps the library and its indexes.
struct Places
{
    QString library;
    QString wordByWord;
    QString glossaries;
};

// The word ids of the glossary index's committed documents, sorted.
QStringList committedWordIds(const QString &directory)
{
    QStringList ids;
    const Lucene::IndexReaderPtr reader = kestrova::test::openCommitted(directory);
    for (int doc = 0; doc < reader->maxDoc(); ++doc) {
        if (!reader->isDeleted(doc))
            ids << QString::fromStdWString(reader->document(doc)->get(GlossaryFieldName::wordId));
    }
    reader->close();
    ids.sort();
    return ids;
}

// A library as the comparison sees it: named lists of lines, with every time of the update left out.
struct LibraryView
{
    std::map<QString, QStringList> aspects;
    std::map<KC::Language, std::shared_ptr<SectionsCatalogPositions>> positions;
};

} // namespace

// An update killed at any moment, and started again until it ends, leaves the library an uninterrupted
// update leaves. The update runs in a child process killed with SIGKILL at points of every phase; the
// stand-in answers slowly enough (its "trickle" fault) that each point is met while its phase runs.
class TestUpdateKill : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedUpdateEndsWithTheSameLibrary();

private:
    QStringList childArguments(const QString &directory) const;
    // Runs the child to its end; it must end Finished. Answers its library file and index directories.
    void runToEnd(const QString &directory, Places &places);
    void killAt(const QString &directory, const KillPoint &point);
    void verifyWhole(KestrovaDB &db, const char *label);
    void view(const Places &places, LibraryView &result);

    std::shared_ptr<const SampleLibrary> m_sample;
    std::unique_ptr<LibraryService> m_service;
    QString m_token;
    QString m_level;
    QTemporaryDir m_dir;
};

void TestUpdateKill::initTestCase()
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KestrovaText::initTextTables();
    QVERIFY(m_dir.isValid());
    SampleLibraryOptions options;
    options.size = SampleLibraryOptions::Size::Demo;
    options.seed = 3;
    m_sample = std::make_shared<const SampleLibrary>(SampleLibrary::generate(options));
    m_level = SampleLibrary::subscribeLevels().last();
    m_service = kestrova::test::startStandIn(m_sample, kestrova::test::twoReaders());
    QVERIFY(m_service);
    KestrovaAPI api(nullptr);
    m_token = kestrova::test::signInReader(api);
    QVERIFY(!m_token.isEmpty());

    // Every answer of the update arrives a few bytes at a time: the catalogues and book lists over a few
    // hundred milliseconds, each book archive and the glossaries archive over about a second.
    const auto trickle = [this](const QString &path, qint64 bytes, int intervalMs) {
        ServiceFault fault;
        fault.kind = ServiceFault::Kind::Trickle;
        fault.path = path;
        fault.bytes = bytes;
        fault.intervalMs = intervalMs;
        m_service->addFault(fault);
    };
    trickle(QStringLiteral("/base/"), 1024, 50);
    trickle(QStringLiteral("/books/books"), 256, 50);
    trickle(QStringLiteral("/books/download/"), 8192, 100);
    trickle(SampleLibrary::glossariesArchivePath(), 8192, 100);
}

void TestUpdateKill::cleanupTestCase()
{
    m_service.reset();
    qunsetenv("KESTROVA_API_URL");
}

QStringList TestUpdateKill::childArguments(const QString &directory) const
{
    return {directory, m_service->baseUrl(), m_token, m_level};
}

void TestUpdateKill::runToEnd(const QString &directory, Places &places)
{
    ChildUpdate child(childArguments(directory));
    // The stand-in answers in this process's event loop while the child waits for it.
    QVERIFY(QTest::qWaitFor(
        [&child] {
            child.read();
            return !child.running();
        },
        g_childTimeoutMs));
    child.read();
    QVERIFY2(child.process().exitStatus() == QProcess::NormalExit && child.process().exitCode() == 0,
             qUtf8Printable(child.output()));
    QCOMPARE(child.state().status, int(DatabaseUpdater::Finished));
    places = {child.library(), child.wordByWord(), child.glossaries()};
}

void TestUpdateKill::killAt(const QString &directory, const KillPoint &point)
{
    QStringList arguments = childArguments(directory);
    if (point.stopAtProgress >= 0)
        arguments << QString::number(int(point.status)) << QString::number(point.stopAtProgress);
    ChildUpdate child(arguments);
    int bookListsServed = 0;
    const QMetaObject::Connection served = connect(m_service.get(), &LibraryService::requestServed, this,
                                                   [&bookListsServed](const QString &, const QString &path, int) {
                                                       bookListsServed += path == QLatin1String("/books/books");
                                                   });
    bool atPoint = false;
    QVERIFY(QTest::qWaitFor(
        [&] {
            const auto seen = [&](const UpdateState &state) { return reached(point, {state, bookListsServed}); };
            atPoint = child.read(seen) || seen(child.state());
            return atPoint || !child.running();
        },
        g_childTimeoutMs));
    disconnect(served);
    QVERIFY2(atPoint,
             qUtf8Printable(QStringLiteral("%1 not reached:\n%2").arg(QLatin1String(point.name), child.output())));

    QVERIFY2(child.running(), qUtf8Printable(child.output()));
    child.process().kill();
    QVERIFY(child.process().waitForFinished(30000));
    child.read();
    // Killed, not ended: a run that ended by itself would not have been cut off anywhere.
    QVERIFY2(child.process().exitStatus() == QProcess::CrashExit, qUtf8Printable(child.output()));
    QVERIFY2(child.state().status < DatabaseUpdater::Finished, qUtf8Printable(child.output()));
    // Where the kill landed, for whoever reads the log: the child's last line and the record it left.
    auto db = std::make_shared<KestrovaDB>();
    db->open(child.library(), 60000, QStringLiteral("WAL"));
    DatabaseUpdateStatus state;
    DatabaseUpdateStatus::fromBlob(
        db->getSettingsValue(QStringLiteral("DatabaseUpdateStatus"), QByteArray()).toByteArray(), state);
    qInfo("Killed at \"%s\" after \"%s\"; books stored %d; record: lists %d%d, books to load %d, missing %d, "
          "glossaries installed \"%s\"",
          point.name, qUtf8Printable(child.lastLine()), int(db->selectBookBaseIds().size()),
          state.availableIdsProcessed, state.changedIdsProcessed, int(state.booksToLoad.size()),
          int(state.missingBookIds.size()), db->getGlossariesMD5().constData());
}

// Every book of the library complete in every language its record names, and no book text without its
// record.
void TestUpdateKill::verifyWhole(KestrovaDB &db, const char *label)
{
    std::map<KC::Language, int> booksPerLanguage;
    for (const int id : db.selectBookBaseIds()) {
        const std::shared_ptr<BookBase> base = db.selectBookBase(id);
        QVERIFY2(base, label);
        for (const KC::Language language : base->languages) {
            ++booksPerLanguage[language];
            const QString where =
                QStringLiteral("%1: book %2 language %3").arg(QLatin1String(label)).arg(id).arg(int(language));
            const std::shared_ptr<Book> book = db.selectBook(id, language);
            QVERIFY2(book && book->info && book->info->id == id, qUtf8Printable(where));
            QVERIFY2(!book->sections.empty(), qUtf8Printable(where));
            std::set<QString> sections;
            for (const std::shared_ptr<BookSection> &section : book->sections)
                sections.insert(section->code);
            std::set<QString> parts;
            for (const std::shared_ptr<BookPart> &part : book->parts)
                parts.insert(part->sectionCode);
            QVERIFY2(parts == sections, qUtf8Printable(where));
        }
    }
    for (const KC::Language language : KC::getAllLanguages())
        QCOMPARE(db.selectBookInfoCount(language), booksPerLanguage[language]);
}

void TestUpdateKill::view(const Places &places, LibraryView &result)
{
    auto db = std::make_shared<KestrovaDB>();
    db->open(places.library, 60000, QStringLiteral("WAL"));
    std::map<QString, QStringList> &aspects = result.aspects;

    aspects["categories"] = rowsOf(*db, QStringLiteral("SELECT * FROM Categories"));
    aspects["persons"] = rowsOf(*db, QStringLiteral("SELECT * FROM Persons"));
    aspects["publishers"] = rowsOf(*db, QStringLiteral("SELECT * FROM Publishers"));
    aspects["archi books"] = rowsOf(*db, QStringLiteral("SELECT * FROM ArchiBooks"));
    for (const char *key : {"HashCategory", "HashPerson", "HashPublisher", "HashArchiBook", "BooksSubscribeLevel",
                            "GlossariesMD5"}) {
        const QVariant value = db->getSettingsValue(QLatin1String(key), QVariant());
        aspects["settings"] << QLatin1String(key) + QLatin1Char('=')
                                   + (value.typeId() == QMetaType::QByteArray
                                          ? QString::fromLatin1(value.toByteArray().toHex())
                                          : value.toString());
    }

    aspects["book ids"] = rowsOf(*db, QStringLiteral("SELECT id FROM BookBase"));
    for (const char *table : {"BookBaseAuthors", "BookBaseCommentators", "BookBaseCategories", "BookBaseRelatedBooks",
                              "BookBaseOtherPublications"})
        aspects["book references"] << rowsOf(*db, QStringLiteral("SELECT '%1', * FROM %1").arg(QLatin1String(table)));
    std::vector<int> ids = db->selectBookBaseIds();
    std::sort(ids.begin(), ids.end());
    for (const int id : ids) {
        const std::shared_ptr<BookBase> base = db->selectBookBase(id);
        aspects["book records"] << describe(*base);
        for (const KC::Language language : base->languages) {
            const std::shared_ptr<Book> book = db->selectBook(id, language);
            if (!book)
                continue; // verifyWhole tells
            aspects["books"] << describe(*book);
            const std::shared_ptr<SectionsCatalogPositions> positions = db->getSectionsCatalogPositions(language);
            for (const std::shared_ptr<BookSection> &section : book->sections) {
                aspects["section positions"] << QStringLiteral("%1 %2 %3")
                                                    .arg(int(language))
                                                    .arg(section->code)
                                                    .arg(positions ? positions->get(section->code) : -1);
            }
        }
    }
    for (const KC::Language language : KC::getAllLanguages()) {
        result.positions[language] = db->getSectionsCatalogPositions(language);
        for (const auto &[id, action] : db->selectBooksForIndexing(language))
            aspects["indexing queue"] << QStringLiteral("%1 %2 %3").arg(int(language)).arg(id).arg(int(action));
        aspects["book infos"] << QStringLiteral("%1: %2").arg(int(language)).arg(db->selectBookInfoCount(language));
    }
    aspects["indexing queue"].sort();
    aspects["cover queue"] = rowsOf(*db, QStringLiteral("SELECT id FROM BFLC"));
    aspects["photo queue"] = rowsOf(*db, QStringLiteral("SELECT id FROM PFLP"));
    aspects["category flags"] = categoryFlags(*db);

    const std::shared_ptr<GlossaryTree> tree = db->getGlossaryTree();
    aspects["glossary tree"] << QStringLiteral("glossaries %1").arg(tree->glossariesCount);
    for (const std::shared_ptr<GlossaryCategory> &category : tree->categories)
        describe(*category, QString(), aspects["glossary tree"]);
    db->selectAllGlossaryWords(100, [&aspects](std::vector<std::shared_ptr<const GlossaryWord>> &&words) {
        for (const std::shared_ptr<const GlossaryWord> &word : words)
            aspects["glossary words"] << describe(*word);
    });
    aspects["glossary words"].sort();
    aspects["glossary word rows"] = rowsOf(*db, QStringLiteral("SELECT * FROM GlossaryWords"));
    aspects["glossary references"] = rowsOf(*db, QStringLiteral("SELECT * FROM GlossaryWordsReferences"));
    aspects["glossary definitions"] = rowsOf(*db, QStringLiteral("SELECT * FROM GlossaryWordsData"));

    // The update's own record, its time aside: complete, with nothing left to load.
    DatabaseUpdateStatus state;
    QVERIFY(DatabaseUpdateStatus::fromBlob(
        db->getSettingsValue(QStringLiteral("DatabaseUpdateStatus"), QByteArray()).toByteArray(), state));
    QVERIFY(state.booksUpdateTime > 0);
    QVERIFY(db->getSettingsValue(QStringLiteral("BooksUpdateTime"), 0).toLongLong() > 0);
    state.booksUpdateTime = 0;
    QVERIFY(state.updateCompleted);
    QVERIFY(state.booksToLoad.empty());
    QVERIFY(state.missingBookIds.empty());
    aspects["update state"] << QString::fromLatin1(state.toBlob().toHex())
                            << QStringLiteral("database status %1").arg(int(db->getDatabaseStatus()));

    // Indexes dropped for the import come back at its end.
    aspects["schema"] = rowsOf(*db, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master"));
    aspects["word-by-word pairs"] = wordByWordPairs(places.wordByWord);
    aspects["glossary index"] = committedWordIds(places.glossaries);
    verifyWhole(*db, qPrintable(places.library));
}

void TestUpdateKill::killedUpdateEndsWithTheSameLibrary()
{
    const QString whole = m_dir.filePath(QStringLiteral("whole"));
    const QString killed = m_dir.filePath(QStringLiteral("killed"));
    Places wholePlaces;
    runToEnd(whole, wholePlaces);
    if (QTest::currentTestFailed())
        return;

    // Each point lies in a later phase than the one before, so together the runs go through the whole
    // update once, each resuming from what the one before left.
    const auto anywhere = [](const Seen &) { return true; };
    const std::vector<KillPoint> points{
        {"catalogues", DatabaseUpdater::LoadingCatalogs, anywhere, -1},
        {"list of every book", DatabaseUpdater::LoadingBooks, [](const Seen &s) { return s.state.total == 0; }, -1},
        // Asked for only once the first list is processed and the record says so.
        {"list of changed books", DatabaseUpdater::LoadingBooks,
         [](const Seen &s) { return s.state.total == 0 && s.bookListsServed >= 2; }, -1},
        {"downloads early", DatabaseUpdater::LoadingBooks,
         [](const Seen &s) { return !s.state.statusLine && s.state.progress > 0; }, -1},
        {"downloads late", DatabaseUpdater::LoadingBooks,
         [](const Seen &s) {
             return !s.state.statusLine && s.state.total > 0 && 2 * s.state.progress >= s.state.total;
         },
         -1},
        {"glossaries download", DatabaseUpdater::LoadingGlossaries,
         [](const Seen &s) { return !s.state.statusLine && s.state.progress > 0; }, -1},
        {"glossaries install", DatabaseUpdater::InstallGlossaries,
         [](const Seen &s) { return !s.state.statusLine && s.state.progress > 0; }, 1},
        {"final phase", DatabaseUpdater::FinalAction, anywhere, 0},
    };
    for (const KillPoint &point : points) {
        killAt(killed, point);
        if (QTest::currentTestFailed())
            return;
    }
    Places killedPlaces;
    runToEnd(killed, killedPlaces);
    if (QTest::currentTestFailed())
        return;

    LibraryView expected;
    view(wholePlaces, expected);
    if (QTest::currentTestFailed())
        return;
    LibraryView actual;
    view(killedPlaces, actual);
    if (QTest::currentTestFailed())
        return;

    // The reference is the whole library, so that the comparison below compares something.
    std::set<int> offered;
    for (const SampleBook &book : m_sample->books())
        offered.insert(book.id);
    QStringList offeredIds;
    for (const int id : offered)
        offeredIds << QString::number(id);
    QCOMPARE(expected.aspects["book ids"], offeredIds);
    QVERIFY(!expected.aspects["word-by-word pairs"].isEmpty());
    QVERIFY(!expected.aspects["glossary definitions"].isEmpty());
    QCOMPARE(expected.aspects["glossary index"].size(), expected.aspects["glossary words"].size());
    QCOMPARE(expected.aspects["category flags"].size(), qsizetype(KC::getAllLanguages().size()));

    QCOMPARE(actual.aspects.size(), expected.aspects.size());
    for (const auto &[name, lines] : expected.aspects) {
        const QStringList &other = actual.aspects[name];
        for (qsizetype i = 0; i < std::min(lines.size(), other.size()); ++i) {
            QVERIFY2(lines.at(i) == other.at(i),
                     qUtf8Printable(QStringLiteral("%1, line %2:\n  uninterrupted %3\n  killed        %4")
                                        .arg(name)
                                        .arg(i)
                                        .arg(lines.at(i), other.at(i))));
        }
        QVERIFY2(lines.size() == other.size(),
                 qUtf8Printable(QStringLiteral("%1: %2 lines uninterrupted, %3 killed")
                                    .arg(name)
                                    .arg(lines.size())
                                    .arg(other.size())));
    }
    for (const KC::Language language : KC::getAllLanguages()) {
        QVERIFY(expected.positions[language] && actual.positions[language]);
        QVERIFY(*expected.positions[language] == *actual.positions[language]);
    }
}

KESTROVA_TEST_MAIN(TestUpdateKill)
#include "tst_updatekill.moc"
