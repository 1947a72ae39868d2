/*
 * Builds favourites exchange files from passages of a demo library's books, imports them with
 * FavoritesImporter and compares the library before and after. Rows describe folders and
 * favourites, fileOf() turns them into JSON, write() stores the bytes on disk and snapshot()
 * reduces the library to a value that compares. init() gives each test or data row its own
 * database copy, helper and "Target" folder, and cleanup() takes them down again. Messages reach
 * m_errors and m_information through receivers set once for the run, so a test that provokes an
 * error on the way clears the list before it goes on.
 */
#include "common/MessageLog.h"
#include "common/QmlScene.h"
#include "common/TestMain.h"

#include "BookReader.h"
#include "DemoLibrary.h"

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/FavoriteItemSync.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "database/LibraryTables.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesExporter.h"
#include "favorites/FavoritesImportData.h"
#include "favorites/FavoritesImporter.h"
#include "pages/BookMngr.h"
#include "pages/HTMLCreator.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <set>

using KC = KestrovaConstants;
using kestrova::test::MessageLog;
using kestrova::test::QmlScene;

namespace {

constexpr int g_book = 1001; // English, Russian and Sanskrit, 63 sections each
// Second book, quoted where the library must lack the book. import() deletes the English edition
// of this one and leaves g_book alone, because its last checks read the sections of g_book again.
constexpr int g_otherBook = 1002;

// What a favourite of the file quotes, and how.
enum class Quote {
    OneSection,        // a sentence of one section, as the book has it
    OverSections,      // from one section across a whole one into a third
    LineFeedsAsSpaces, // the same with its line feeds written as spaces
    Changed,           // one section, with a word the book does not have
    OfMissingBook,     // one section of a book the library then loses
    UnknownSlug,       // a slug no section of the book carries
};

// One row of the file's folder table. The parent is given by uuid, not by position, so a row may
// name a parent that comes later, is absent or is the folder itself.
struct FileFolder
{
    QString name;
    QString uuid;
    QString parent; // empty: the top of the file
};

// One row of the file's favourites table, before its passage is known. The quote defaults to
// OneSection, so {"f1", g_a} is a plain favourite in folder A.
struct FileFavorite
{
    QString title;
    QString folder; // empty: in no folder
    Quote quote = Quote::OneSection;
};

using FileFolders = QList<FileFolder>;
using FileFavorites = QList<FileFavorite>;

// Folder uuids of the file; "b" and later stand for the same folder as "a" where a row needs a repeat.
const QString g_a = QStringLiteral("1a8f5c33-7d2e-4b5a-9c61-0000000000aa");
const QString g_b = QStringLiteral("1a8f5c33-7d2e-4b5a-9c61-0000000000bb");
const QString g_c = QStringLiteral("1a8f5c33-7d2e-4b5a-9c61-0000000000cc");
// No folder row carries this uuid. It serves as a parent missing from the file, as a favourite's
// folder missing from the file and as a target missing from the library.
const QString g_notInFile = QStringLiteral("1a8f5c33-7d2e-4b5a-9c61-0000000000ff");

// One language edition of a book as the reader shows it.
QJsonObject position(const QString &slug, int offset)
{
    return QJsonObject{{QStringLiteral("offset"), offset}, {QStringLiteral("sectionSlug"), slug}};
}

// The passage between two characters of the sections' text, as the file carries it: slugs, plain-text offsets
// and the text itself, the sections' text parts joined by line feeds.
QJsonObject passageOf(BookReader &reader, unsigned long first, int startOffset, unsigned long last, int endOffset)
{
    // The quoted text comes from the same four numbers as the positions, so slugs, offsets and
    // text agree. fileOf() relies on this when it spoils one of them and leaves the others.
    return QJsonObject{
        {QStringLiteral("bookId"), reader.bookId()},
        {QStringLiteral("language"), KC::languageToShortString(reader.language())},
        {QStringLiteral("startSelectedPosition"), position(reader.section(first)->slug, startOffset)},
        {QStringLiteral("endSelectedPosition"), position(reader.section(last)->slug, endOffset)},
        {QStringLiteral("favoriteText"), reader.quote(first, startOffset, last, endOffset)}};
}

// Each row is an array matched to the columns by position, not by name. A change of the column
// order therefore has to be made in the row arrays of fileOf() too, and in the tests that reach
// into a row by index.
QJsonObject table(const QList<std::pair<QString, QString>> &columns, const QJsonArray &rows)
{
    QJsonArray columnObjects;
    for (const auto &[name, type] : columns)
        columnObjects.append(QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("type"), type}});
    return QJsonObject{{QStringLiteral("columns"), columnObjects}, {QStringLiteral("rows"), rows}};
}

// The rows of this test write "no folder" as an empty string, while the file carries a JSON null
// for it.
QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QByteArray exchangeFile(const QJsonArray &folderRows, const QJsonArray &favoriteRows)
{
    // Column positions used further down: 2 is the book id, 4 and 5 are the two positions, 7 is
    // the note and 8 the quoted text.
    const QJsonObject root{
        {QStringLiteral("favoriteCatalogs"),
         table({{"uuid", "String"}, {"name", "String"}, {"parentUuid", "String"}}, folderRows)},
        {QStringLiteral("favorites"),
         table({{"uuid", "String"},
                {"catalogUuid", "String"},
                {"bookId", "Double"},
                {"language", "String"},
                {"startSelectedPosition", "Object"},
                {"endSelectedPosition", "Object"},
                {"title", "String"},
                {"note", "String"},
                {"favoriteText", "String"}},
               favoriteRows)}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The title is needed for the lines of a snapshot and the quoted text for the comparison in
// import(), so one set of flags serves both kinds of read.
const KestrovaDB::SelectFavorites g_allTexts(KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle
                                             | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);

// The library's favourites side in a form that compares: every folder and favourite with where it hangs,
// by name ("-" for the top level), and the journal.
struct Snapshot
{
    // One line per folder or favourite, sorted, for example "f2 in B" or "folder B in A". Two
    // records with the same name and place give two equal lines, so duplicates still count.
    QStringList tree;
    // Keyed by uuid where the tree goes by name: a record replaced by another of the same name
    // leaves the tree equal, but shows here if it was journalled.
    std::map<QUuid, FavoriteSyncAction> folderJournal;
    std::map<QUuid, FavoriteSyncAction> favoriteJournal;

    bool operator==(const Snapshot &other) const
    {
        return tree == other.tree && folderJournal == other.folderJournal
               && favoriteJournal == other.favoriteJournal;
    }
};

Snapshot snapshot(KestrovaDB &db)
{
    Snapshot result;
    // The null uuid stands for the top level, so records without a folder get their "-" by the
    // same lookup as the others.
    std::map<QUuid, QString> names{{QUuid(), QStringLiteral("-")}};
    const auto folders = db.selectFavoriteFolders(std::optional<std::vector<QUuid>>());
    // All names are collected before the first line is written, because a folder may be listed
    // ahead of its parent and would otherwise be written with an empty parent name.
    for (const auto &folder : folders)
        names[folder->uuid()] = folder->name();
    for (const auto &folder : folders)
        result.tree << QStringLiteral("folder %1 in %2").arg(folder->name(), names[folder->parentUuid()]);
    for (const auto &favorite : db.selectFavorites(std::optional<QUuid>(), false, g_allTexts))
        result.tree << QStringLiteral("%1 in %2").arg(favorite->title().value_or("?"), names[favorite->folderUuid()]);
    // The order in which the database returns records must not matter to a comparison. It also
    // means that the lists the tests compare with have to be written in sorted order, such as "f1
    // in A" before "folder A in -".
    result.tree.sort();
    for (const FavoriteItemSync &item : db.selectFavoriteFoldersToSync())
        result.folderJournal[item.itemUuid()] = item.action();
    for (const FavoriteItemSync &item : db.selectFavoritesToSync())
        result.favoriteJournal[item.itemUuid()] = item.action();
    return result;
}

// Keeps the order of the array, which is what the comparison with the file's order depends on.
QStringList namesOf(const FavoriteFolderConstArray &folders)
{
    QStringList names;
    for (const auto &folder : folders)
        names << folder->name();
    return names;
}

QStringList titlesOf(const FavoriteConstArray &favorites)
{
    QStringList titles;
    for (const auto &favorite : favorites)
        titles << favorite->title().value_or(QString());
    return titles;
}

} // namespace

// QTest keeps column values by their meta type, so addColumn() and QFETCH need both list types
// declared. The macro specialises a Qt template and therefore stands outside the unnamed
// namespace.
Q_DECLARE_METATYPE(FileFolders)
Q_DECLARE_METATYPE(FileFavorites)

class TestFavoritesImport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void import_data();
    void import();
    void sameFileTwiceMakesTwoCopies();
    void databaseFailureStoresNothingAndLetsTryAgain();
    void failedLoadKeepsTheFileBefore_data();
    void failedLoadKeepsTheFileBefore();
    void damagedPositionOrBookIsTheFilesFault_data();
    void damagedPositionOrBookIsTheFilesFault();
    void renumberHangsTheTreeUnderTheTarget();
    void fromQml();

private:
    // When given, texts receives the quoted text of each favourite as written to the file, in file
    // order and after any change made to it.
    QByteArray fileOf(const FileFolders &folders, const FileFavorites &favorites, QStringList *texts = nullptr);
    // Returns an empty URL when the file could not be opened or was not written in full.
    QUrl write(const QByteArray &bytes);

    std::unique_ptr<DemoLibrary> m_demo;
    // Shared with the helper and with the book readers made by the tests. It is a fresh copy for
    // each data row, so rows may delete books or limit the file size without touching the next
    // row.
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<FavoriteHelper> m_helper;
    std::shared_ptr<FavoriteFolder> m_target; // "Target", present in every copy
    std::unique_ptr<QTemporaryDir> m_files;
    // Messages of the errors reported since init() or since the last clear(); their titles are
    // dropped. Comparing the whole list also proves that a failure was reported once.
    QStringList m_errors;
    // Entries have the form "title|message".
    QStringList m_information;
};

void TestFavoritesImport::initTestCase()
{
    m_demo = std::make_unique<DemoLibrary>();
    // The receivers capture this and stay set for the whole run. They write to members that init()
    // empties, so they need no setting up again for each test.
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
    ApplicationServices::setInformationReceiver(
        [this](const QString &title, const QString &message) { m_information << title + QLatin1Char('|') + message; });
}

void TestFavoritesImport::init()
{
    m_db = m_demo->freshCopy();
    QVERIFY(m_db);
    m_helper = std::make_unique<FavoriteHelper>(m_db, nullptr);
    // Set before a test makes its importer: neither the importer nor the exporter is handed a
    // helper or a database here, in C++ or in QML.
    ApplicationServices::setFavoriteHelper(m_helper.get());
    m_target = m_helper->createFolder(QUuid(), QStringLiteral("Target"));
    m_files = std::make_unique<QTemporaryDir>();
    // Emptied last, so that nothing reported during the setup counts against the test.
    m_errors.clear();
    m_information.clear();
}

void TestFavoritesImport::cleanup()
{
    // The services were given a raw pointer, so it is withdrawn before the helper it points to is
    // destroyed. The helper then goes before the test's own hold on the database.
    ApplicationServices::setFavoriteHelper(nullptr);
    m_helper.reset();
    m_target.reset();
    m_db.reset();
    m_files.reset();
}

QUrl TestFavoritesImport::write(const QByteArray &bytes)
{
    // Counts on across tests and rows, so each call gets a new name and a second file never
    // overwrites one that an importer has already been given.
    static int serial = 0;
    const QString path = m_files->filePath(QStringLiteral("favourites-%1.kbm").arg(++serial));
    QFile file(path);
    // The file object is local: its destructor flushes and closes the file on return, before a
    // caller can pass the URL to an importer.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QUrl();
    return QUrl::fromLocalFile(path);
}

// The file of the folders and favourites; every favourite quotes book g_book in English, except the one of the
// missing book, which quotes g_otherBook (whose English edition, sections and all, the caller removes).
QByteArray TestFavoritesImport::fileOf(const FileFolders &folders, const FileFavorites &favorites, QStringList *texts)
{
    QJsonArray folderRows;
    for (const FileFolder &folder : folders)
        folderRows.append(QJsonArray{folder.uuid, folder.name, textOrNull(folder.parent)});

    BookReader book(m_db, g_book, KC::English);
    // Made even if no favourite quotes this book, so the file has to be built while the edition is
    // still in the library.
    BookReader other(m_db, g_otherBook, KC::English);
    QJsonArray favoriteRows;
    for (const FileFavorite &favorite : favorites) {
        QJsonObject passage;
        // Changed and UnknownSlug start from a passage that is right, so that the single thing
        // altered below is what the import has to notice.
        switch (favorite.quote) {
        case Quote::OneSection:
        case Quote::Changed:
        case Quote::UnknownSlug:
            passage = passageOf(book, 1, 4, 1, 60);
            break;
        case Quote::OverSections:
        case Quote::LineFeedsAsSpaces:
            // From character 30 of section 1 to character 25 of section 3, with section 2 whole in
            // between. import() expects the end at section 3, offset 25.
            passage = passageOf(book, 1, 30, 3, 25);
            break;
        case Quote::OfMissingBook:
            passage = passageOf(other, 1, 4, 1, 60);
            break;
        }
        QString text = passage.value(QStringLiteral("favoriteText")).toString();
        if (favorite.quote == Quote::LineFeedsAsSpaces) {
            // Without a line feed the replacement would change nothing and the row would pass as
            // an ordinary quotation, so the log says so.
            if (!text.contains(u'\n'))
                qWarning("The passage over three sections has no line feed");
            // Two spaces for each line feed make the text longer than the passage in the book:
            // with two line feeds it grows by two characters. The import has to accept it although
            // the lengths differ.
            text.replace(u'\n', QStringLiteral("  "));
        } else if (favorite.quote == Quote::Changed) {
            // The offsets stay at 4 and 60 while the text gains eight characters, so the book's
            // passage no longer equals the quoted text.
            text.insert(10, QStringLiteral("changed "));
        } else if (favorite.quote == Quote::UnknownSlug) {
            // Only the end names a slug that does not exist; the start can still be found, and the
            // offset 60 is the right one.
            passage[QStringLiteral("endSelectedPosition")] = position(QStringLiteral("no-such"), 60);
        }
        if (texts)
            *texts << text;
        // The values follow the column order of exchangeFile(). Favourites get a random uuid in
        // each file, while folders keep the fixed ones that the rows refer to.
        favoriteRows.append(QJsonArray{QUuid::createUuid().toString(QUuid::WithoutBraces), textOrNull(favorite.folder),
                                       passage.value(QStringLiteral("bookId")),
                                       passage.value(QStringLiteral("language")),
                                       passage.value(QStringLiteral("startSelectedPosition")),
                                       passage.value(QStringLiteral("endSelectedPosition")), favorite.title,
                                       QStringLiteral("note of ") + favorite.title, text});
    }
    return exchangeFile(folderRows, favoriteRows);
}

void TestFavoritesImport::import_data()
{
    QTest::addColumn<FileFolders>("folders");
    QTest::addColumn<FileFavorites>("favorites");
    // Where the file goes: "" the top level; "Target" stands for the uuid of the folder of that name.
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("error");
    // Added to the library beside "folder Target in -".
    QTest::addColumn<QStringList>("added");

    // B hangs in A, f1 lies outside the folders and f2 lies in B. Importing into "Target"
    // therefore moves two lines, "f1 in Target" and "folder A in Target", while "f2 in B" and
    // "folder B in A" read as at the top level.
    const FileFolders tree{{"A", g_a, ""}, {"B", g_b, g_a}};
    const FileFavorites inTree{{"f1", "", Quote::OneSection}, {"f2", g_b, Quote::OverSections}};
    // Common start of the three messages that put the failure down to the book rather than the
    // file: book missing, text changed, or both.
    const QString bookChanged = QStringLiteral("Не удалось импортировать избранное: ");

    QTest::newRow("empty file") << FileFolders() << FileFavorites() << "" << QString() << QStringList();
    QTest::newRow("to the top level") << tree << inTree << "" << QString()
                                      << QStringList{"f1 in -", "f2 in B", "folder A in -", "folder B in A"};
    QTest::newRow("into a folder") << tree << inTree << "Target" << QString()
                                   << QStringList{"f1 in Target", "f2 in B", "folder A in Target", "folder B in A"};
    // The rows come in the order C, B, A, each before its parent. New uuids have to be known for
    // all folders before parents can be translated.
    QTest::newRow("parent later in the file")
        << FileFolders{{"C", g_c, g_b}, {"B", g_b, g_a}, {"A", g_a, ""}} << FileFavorites{{"f3", g_c}} << "Target"
        << QString() << QStringList{"f3 in C", "folder A in Target", "folder B in A", "folder C in B"};
    QTest::newRow("line feeds written as spaces")
        << FileFolders() << FileFavorites{{"f4", "", Quote::LineFeedsAsSpaces}} << "" << QString()
        << QStringList{"f4 in -"};
    // The uuid is accepted with and without braces; import() puts it inside the braces given here.
    QTest::newRow("target in braces") << tree << inTree << "{Target}" << QString()
                                      << QStringList{"f1 in Target", "f2 in B", "folder A in Target", "folder B in A"};

    // From here on the file or the target is refused. The last column is empty, as import() then
    // compares with the library as it was instead of with added lines.
    QTest::newRow("two folders with one uuid") << FileFolders{{"A", g_a, ""}, {"A again", g_a, ""}} << FileFavorites()
                                               << "" << "Файл повреждён: uuid папок дублируются" << QStringList();
    QTest::newRow("parent not in the file") << FileFolders{{"A", g_a, g_notInFile}} << FileFavorites() << ""
                                            << "Файл повреждён: parentUuid не существует" << QStringList();
    QTest::newRow("folder of a favourite not in the file")
        << tree << FileFavorites{{"f1", g_notInFile}} << "" << "Файл повреждён: folderUuid не существует"
        << QStringList();
    // A is sound and holds the favourite, but B and C lead to each other and never to the top. One
    // such ring refuses the whole file, including the part that could have been placed.
    QTest::newRow("folders naming each other as parents")
        << FileFolders{{"A", g_a, ""}, {"B", g_b, g_c}, {"C", g_c, g_b}} << FileFavorites{{"f1", g_a}} << "Target"
        << "Файл повреждён: папки образуют цикл" << QStringList();
    QTest::newRow("folder its own parent") << FileFolders{{"A", g_a, g_a}} << FileFavorites() << ""
                                           << "Файл повреждён: папки образуют цикл" << QStringList();
    // A well-formed uuid that no folder has: the message names it, in braces, although it was
    // passed without them.
    QTest::newRow("target folder not in the library")
        << tree << inTree << g_notInFile
        << QStringLiteral("Favorite folder (uuid={%1}) not found").arg(g_notInFile) << QStringList();
    QTest::newRow("target that is no uuid") << tree << inTree << "the target folder" << "ERROR 0x54759415"
                                            << QStringList();
    // Two favourites fail for different reasons and give one message that covers both, so the
    // check does not stop at the first failure. The next two rows have one reason each, beside a
    // sound favourite.
    QTest::newRow("missing book and changed text")
        << tree << FileFavorites{{"f1", "", Quote::OfMissingBook}, {"f2", g_b, Quote::Changed}} << ""
        << bookChanged + "нужная книга отсутствует или её содержимое было изменено!" << QStringList();
    QTest::newRow("missing book") << tree
                                  << FileFavorites{{"f1", "", Quote::OneSection}, {"f2", g_b, Quote::OfMissingBook}}
                                  << "" << bookChanged + "нужная книга отсутствует!" << QStringList();
    QTest::newRow("changed text") << tree << FileFavorites{{"f1", "", Quote::Changed}, {"f2", g_b, Quote::OneSection}}
                                  << "" << bookChanged + "содержимое книги было изменено!" << QStringList();
    QTest::newRow("slug of no section") << tree << FileFavorites{{"f1", "", Quote::UnknownSlug}} << ""
                                        << "Раздел книги не найден! (ERROR 0xE7841469)" << QStringList();
}

// The file's tree lands where the user chose, with new uuids, restored sections, one time of change and a
// journal entry each, and is announced in file order; a refused file leaves the library as it was.
void TestFavoritesImport::import()
{
    QFETCH(FileFolders, folders);
    QFETCH(FileFavorites, favorites);
    QFETCH(QString, target);
    QFETCH(QString, error);
    QFETCH(QStringList, added);

    QStringList texts;
    // Written before the deletion below, because the quotation from the second book needs its
    // text.
    const QUrl file = write(fileOf(folders, favorites, &texts));
    QVERIFY(!file.isEmpty());
    bool missingBook = false;
    for (const FileFavorite &favorite : favorites)
        missingBook = missingBook || favorite.quote == Quote::OfMissingBook;
    // The edition goes whole, sections too: then no slug of it can be looked up.
    if (missingBook) {
        m_db->exec(QStringLiteral("DELETE FROM %1 WHERE id=%2").arg(bookInfoTable(KC::English)).arg(g_otherBook));
        m_db->exec(QStringLiteral("DELETE FROM %1 WHERE bookId=%2").arg(sectionsTable(KC::English)).arg(g_otherBook));
    }
    // Case-sensitive: "Target" becomes the uuid and "{Target}" the uuid in braces, while "",
    // g_notInFile and "the target folder" pass through unchanged.
    target.replace(QStringLiteral("Target"), m_target->uuid().toString(QUuid::WithoutBraces));

    FavoritesImporter importer;
    QVERIFY2(importer.loadFavorites(file), qPrintable(m_errors.join('\n')));
    // Taken after the deletion and the loading, so a later difference comes from import() itself.
    const Snapshot before = snapshot(*m_db);
    QSignalSpy foldersAdded(m_helper.get(), &FavoriteHelper::favoriteFoldersAdded);
    QSignalSpy favoritesAdded(m_helper.get(), &FavoriteHelper::favoritesAdded);
    // The spies count each signal apart and cannot tell which came first; this list records the
    // order across both.
    std::vector<QString> order;
    connect(m_helper.get(), &FavoriteHelper::favoriteFoldersAdded, this, [&] { order.push_back("folders"); });
    connect(m_helper.get(), &FavoriteHelper::favoritesAdded, this, [&] { order.push_back("favourites"); });
    const qint64 start = QDateTime::currentMSecsSinceEpoch();

    const bool imported = importer.import(target);

    const qint64 end = QDateTime::currentMSecsSinceEpoch();
    // The two lambdas refer to the local list, so they are cut off before a failing check can
    // leave the function. The spies are receivers of their own and keep what they recorded.
    disconnect(m_helper.get(), nullptr, this, nullptr);
    if (!error.isEmpty()) {
        QVERIFY(!imported);
        // Exactly one message, the expected one: a second report of the same failure would make
        // the lists differ.
        QCOMPARE(m_errors, QStringList{error});
        QVERIFY(snapshot(*m_db) == before);
        QCOMPARE(foldersAdded.size(), 0);
        QCOMPARE(favoritesAdded.size(), 0);
        return;
    }
    QVERIFY2(imported, qPrintable(m_errors.join('\n')));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));

    const Snapshot after = snapshot(*m_db);
    // Compared as whole sorted lists, so an extra record or one missing fails as well as one in
    // the wrong place.
    QStringList expected = before.tree + added;
    expected.sort();
    QCOMPARE(after.tree, expected);

    // Announced once each, folders first, in file order, also when empty.
    QCOMPARE(order, (std::vector<QString>{"folders", "favourites"}));
    // The comparison of the order has shown that each signal came exactly once, so first() has an
    // entry to take.
    const auto announcedFolders = foldersAdded.first().first().value<FavoriteFolderConstArray>();
    const auto announcedFavorites = favoritesAdded.first().first().value<FavoriteConstArray>();
    QStringList fileNames;
    for (const FileFolder &folder : folders)
        fileNames << folder.name;
    QStringList fileTitles;
    for (const FileFavorite &favorite : favorites)
        fileTitles << favorite.title;
    QCOMPARE(namesOf(announcedFolders), fileNames);
    QCOMPARE(titlesOf(announcedFavorites), fileTitles);

    // New identities, one time of change, each journalled as added, and the stored records are those announced.
    std::set<qint64> times;
    // Starts from the journal as it was, since entries made before the import must survive it, and
    // gains one Upsert for each announced record.
    std::map<QUuid, FavoriteSyncAction> folderJournal = before.folderJournal;
    std::map<QUuid, FavoriteSyncAction> favoriteJournal = before.favoriteJournal;
    for (const auto &folder : announcedFolders) {
        // A copy that kept a uuid of the file would collide with the first one when the same file
        // is imported again.
        QVERIFY(folder->uuid() != QUuid(g_a) && folder->uuid() != QUuid(g_b) && folder->uuid() != QUuid(g_c));
        const auto stored = m_db->selectFavoriteFolder(folder->uuid());
        // The tree was compared by name; this compares the parent by uuid, between the stored
        // record and the one announced.
        QCOMPARE(stored->parentUuid(), folder->parentUuid());
        times.insert(stored->timeOfChange());
        folderJournal[folder->uuid()] = FavoriteSyncAction::Upsert;
    }
    BookReader book(m_db, g_book, KC::English);
    for (size_t i = 0; i < announcedFavorites.size(); ++i) {
        const auto stored = m_db->selectFavorite(announcedFavorites[i]->uuid(), g_allTexts);
        times.insert(stored->timeOfChange());
        favoriteJournal[stored->uuid()] = FavoriteSyncAction::Upsert;
        // The text is stored as the file had it, not as the book has it: in the row with line
        // feeds written as spaces, the spaces are kept.
        QCOMPARE(stored->favoriteText(), std::optional<QString>(texts.at(qsizetype(i))));
        // The sections named by slug in the file, found again.
        const bool over = favorites.at(qsizetype(i)).quote != Quote::OneSection;
        // Section codes and indexes are not in the file, which knows slugs only, so finding them
        // here means that the import looked them up in this library.
        QCOMPARE(stored->startSelectedPosition().sectionCode(), book.section(1)->code);
        QCOMPARE(stored->startSelectedPosition().sectionIndex(), std::optional<quint64>(1));
        QCOMPARE(stored->endSelectedPosition().sectionCode(), book.section(over ? 3 : 1)->code);
        QCOMPARE(stored->endSelectedPosition().sectionIndex(), std::optional<quint64>(over ? 3 : 1));
        QCOMPARE(stored->endSelectedPosition().offset(), over ? 25 : 60);
    }
    // A set holds equal times once, so one entry means that all folders and favourites share one
    // time. It is empty for the empty file, hence no check for exactly one.
    QVERIFY(times.size() <= 1);
    if (!times.empty()) {
        // The time must lie between the two clock readings around import(), which rules out a time
        // fixed when the file was loaded.
        QVERIFY(*times.begin() >= start);
        QVERIFY(*times.begin() <= end);
    }
    QVERIFY(after.folderJournal == folderJournal);
    QVERIFY(after.favoriteJournal == favoriteJournal);
}

void TestFavoritesImport::sameFileTwiceMakesTwoCopies()
{
    const QUrl file = write(fileOf({{"A", g_a, ""}}, {{"f1", g_a}, {"f2", ""}}));
    FavoritesImporter importer;
    QVERIFY(importer.loadFavorites(file));
    QSignalSpy favoritesAdded(m_helper.get(), &FavoriteHelper::favoritesAdded);

    QVERIFY(importer.import(QString()));
    // The same importer without a second load: the first import must leave the loaded records
    // usable. The target is passed with braces here.
    QVERIFY(importer.import(m_target->uuid().toString()));

    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    // Both folders are named A, so the two "f1 in A" lines are one favourite in each copy.
    QCOMPARE(snapshot(*m_db).tree, (QStringList{"f1 in A", "f1 in A", "f2 in -", "f2 in Target", "folder A in -",
                                                "folder A in Target", "folder Target in -"}));
    QCOMPARE(favoritesAdded.size(), 2);
    std::set<QUuid> uuids;
    for (const QList<QVariant> &arguments : favoritesAdded) {
        for (const auto &favorite : arguments.first().value<FavoriteConstArray>())
            uuids.insert(favorite->uuid());
    }
    // Two favourites in each of two imports; fewer than four would mean that a uuid was used
    // twice.
    QCOMPARE(uuids.size(), size_t(4));
}

// A write that fails inside the transaction takes back what was written before it; the loaded file is left as
// read, so the next try may go to another folder.
void TestFavoritesImport::databaseFailureStoresNothingAndLetsTryAgain()
{
    // A note longer than every free page of the file needs pages the file may not grow by.
    QSqlQuery pages = m_db->exec(QStringLiteral("PRAGMA page_count"));
    QVERIFY(pages.next());
    const qint64 pageCount = pages.value(0).toLongLong();
    pages = m_db->exec(QStringLiteral("PRAGMA freelist_count"));
    QVERIFY(pages.next());
    const qint64 freePages = pages.value(0).toLongLong();
    pages = m_db->exec(QStringLiteral("PRAGMA page_size"));
    QVERIFY(pages.next());
    const qint64 pageSize = pages.value(0).toLongLong();

    // The size figures are taken first and the file is built next. The long note goes into its
    // second favourite, so folders and a favourite stand ahead of the record that cannot fit.
    QByteArray bytes = fileOf({{"A", g_a, ""}, {"B", g_b, g_a}}, {{"f1", g_b}, {"f2", ""}});
    QJsonObject root = QJsonDocument::fromJson(bytes).object();
    QJsonObject favorites = root.value(QStringLiteral("favorites")).toObject();
    QJsonArray rows = favorites.value(QStringLiteral("rows")).toArray();
    // Qt's JSON values are copies, not references into the document. The changed row must be put
    // back into the rows, the rows into the table and the table into the root, or the edit is
    // lost.
    QJsonArray second = rows.at(1).toArray();
    // Column 7 is the note. With 3 free pages of 4096 bytes it gets (3 + 8) * 4096 = 45056
    // characters, which is more than the free pages could hold even at one byte each.
    second[7] = QString(qsizetype((freePages + 8) * pageSize), u'n');
    rows[1] = second;
    favorites[QStringLiteral("rows")] = rows;
    root[QStringLiteral("favorites")] = favorites;
    bytes = QJsonDocument(root).toJson(QJsonDocument::Compact);

    FavoritesImporter importer;
    QVERIFY(importer.loadFavorites(write(bytes)));
    // Created before the limit is set, as this write must succeed, and before the snapshot, so
    // that it counts as part of the old state.
    const std::shared_ptr<FavoriteFolder> other = m_helper->createFolder(QUuid(), QStringLiteral("Other"));
    const Snapshot before = snapshot(*m_db);
    QSignalSpy foldersAdded(m_helper.get(), &FavoriteHelper::favoriteFoldersAdded);
    QSignalSpy favoritesAdded(m_helper.get(), &FavoriteHelper::favoritesAdded);
    // SQLite applies this limit to the connection, so the write has to go through m_db to meet it.
    // It does not reduce the limit below the present size of the database.
    m_db->exec(QStringLiteral("PRAGMA max_page_count=%1").arg(pageCount));

    QVERIFY(!importer.import(m_target->uuid().toString(QUuid::WithoutBraces)));

    QCOMPARE(m_errors.size(), 1);
    // The text comes from SQLite, so a word of it is looked for instead of the whole message. It
    // shows that the write failed for want of space and not for another reason.
    QVERIFY2(m_errors.first().contains(QStringLiteral("full"), Qt::CaseInsensitive), qPrintable(m_errors.first()));
    QVERIFY(snapshot(*m_db) == before);
    QCOMPARE(foldersAdded.size(), 0);
    QCOMPARE(favoritesAdded.size(), 0);

    m_errors.clear();
    // Lifts the limit far above the size of the file, so that the same records fit at the second
    // try.
    m_db->exec(QStringLiteral("PRAGMA max_page_count=1073741823"));
    // Another target than at the first try: had the failed import hung the loaded records under
    // "Target", they would turn up there now.
    QVERIFY(importer.import(other->uuid().toString(QUuid::WithoutBraces)));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QCOMPARE(snapshot(*m_db).tree, (QStringList{"f1 in B", "f2 in Other", "folder A in Other", "folder B in A",
                                                "folder Other in -", "folder Target in -"}));
    QCOMPARE(foldersAdded.size(), 1);
    QCOMPARE(favoritesAdded.size(), 1);
}

void TestFavoritesImport::failedLoadKeepsTheFileBefore_data()
{
    QTest::addColumn<QString>("name");
    // Null and empty differ here: isNull() decides whether the test creates a file at all.
    QTest::addColumn<QByteArray>("bytes"); // null: no file of that name
    QTest::addColumn<QString>("errorStart");

    QTest::newRow("no such file") << "missing.kbm" << QByteArray() << "Не удалось открыть файл";
    QTest::newRow("not JSON") << "broken.kbm" << QByteArray("{\"favorites\":") << "Не удалось распарсить файл";
    QTest::newRow("not an object") << "list.kbm" << QByteArray("[]")
                                         << "Неверный формат файла избранного";
}

void TestFavoritesImport::failedLoadKeepsTheFileBefore()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, errorStart);
    const QString path = m_files->filePath(name);
    // The file object ends with this block and is closed by its destructor, so the bytes are on
    // disk before the importer opens the path.
    if (!bytes.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    FavoritesImporter importer;
    // A good file is loaded first, for the later import to fall back on. Its name comes from
    // write() and cannot coincide with the names in the rows.
    QVERIFY(importer.loadFavorites(write(fileOf({{"A", g_a, ""}}, {{"f1", g_a}}))));

    QVERIFY(!importer.loadFavorites(QUrl::fromLocalFile(path)));

    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(errorStart), qPrintable(m_errors.first()));
    m_errors.clear();
    // Imports without a further load. The result must be the tree of the first file, which shows
    // that the failed load did not empty or half replace it.
    QVERIFY(importer.import(QString()));
    QCOMPARE(snapshot(*m_db).tree, (QStringList{"f1 in A", "folder A in -", "folder Target in -"}));
}

void TestFavoritesImport::damagedPositionOrBookIsTheFilesFault_data()
{
    QTest::addColumn<int>("column");      // of the favourite's row: 2 the book id, 4 and 5 the positions
    QTest::addColumn<QJsonValue>("value"); // the book id, or the position's offset (undefined: left out)
    QTest::addColumn<QString>("loadError");
    QTest::addColumn<QString>("importError");

    const QString offset = QStringLiteral("Неверный формат файла избранного(0xF4512476)");
    // Rows refused at loading have no import error, because the test ends before import() is
    // called.
    const auto refused = [&](const char *name, int column, const QJsonValue &value, const QString &error) {
        QTest::newRow(name) << column << value << error << QString();
    };
    // A string is refused even though its text reads as the very number that would be right.
    refused("start offset as text", 4, QStringLiteral("4"), offset);
    refused("start offset a fraction", 4, 4.5, offset);
    refused("start offset 1e300", 4, 1e300, offset);
    refused("start offset left out", 4, QJsonValue(QJsonValue::Undefined), offset);
    refused("start offset null", 4, QJsonValue(QJsonValue::Null), offset);
    refused("start offset negative", 4, -4, offset);
    refused("end offset negative", 5, -1, offset);
    // 2147483648 is one more than the largest signed 32-bit integer. The row "end offset the
    // largest" uses 2147483647, which loads, so the two rows mark the border from both sides.
    refused("end offset past 32 bits", 5, 2147483648.0, offset);
    // JSON has no way to write an infinite number, so text is the form in which one could appear
    // in a file.
    refused("end offset infinite as text", 5, QStringLiteral("inf"), offset);
    refused("book id negative", 2, -g_book, QStringLiteral("Неверный формат файла избранного(0xF4512473)"));
    // Well-formed positions are the book's to judge.
    QTest::newRow("the passage as quoted") << 4 << QJsonValue(4) << QString() << QString();
    // The number is a valid offset but lies past the end of the section, so loading accepts it and
    // the import finds that the passage does not match.
    QTest::newRow("end offset the largest") << 5 << QJsonValue(2147483647) << QString()
                                            << "Не удалось импортировать избранное: содержимое книги было изменено!";
}

// A position or book that no reader could have marked is a damaged file, said when the file is read: the import
// would otherwise look the passage up elsewhere and blame the book.
void TestFavoritesImport::damagedPositionOrBookIsTheFilesFault()
{
    QFETCH(int, column);
    QFETCH(QJsonValue, value);
    QFETCH(QString, loadError);
    QFETCH(QString, importError);

    // No folders and one plain favourite, so a successful import shows as the line "f1 in -".
    QJsonObject root = QJsonDocument::fromJson(fileOf({}, {{"f1", ""}})).object();
    QJsonObject table = root.value(QStringLiteral("favorites")).toObject();
    QJsonArray rows = table.value(QStringLiteral("rows")).toArray();
    QJsonArray row = rows.first().toArray();
    // The book id is a plain value of the row, while an offset lies inside the position object and
    // needs one more level taken out and put back.
    if (column == 2) {
        row[column] = value;
    } else {
        QJsonObject position = row.at(column).toObject();
        // Left out and null are different cases: an undefined value removes the key, a null one
        // stays in the file as null.
        if (value.isUndefined())
            position.remove(QStringLiteral("offset"));
        else
            position[QStringLiteral("offset")] = value;
        row[column] = position;
    }
    rows[0] = row;
    table[QStringLiteral("rows")] = rows;
    root[QStringLiteral("favorites")] = table;
    const Snapshot before = snapshot(*m_db);

    FavoritesImporter importer;
    const bool loaded = importer.loadFavorites(write(QJsonDocument(root).toJson(QJsonDocument::Compact)));
    // Checked before the result, so that an unexpected message appears in the failure output.
    QCOMPARE(m_errors, loadError.isEmpty() ? QStringList() : QStringList{loadError});
    QCOMPARE(loaded, loadError.isEmpty());
    if (!loaded) {
        QVERIFY(snapshot(*m_db) == before);
        return;
    }
    QCOMPARE(importer.import(QString()), importError.isEmpty());
    // Loading left the list empty, so whatever it holds now was reported by import().
    QCOMPARE(m_errors, importError.isEmpty() ? QStringList() : QStringList{importError});
    QCOMPARE(snapshot(*m_db).tree.contains(QStringLiteral("f1 in -")), importError.isEmpty());
}

// Without a library: the file's folders and favourites copied with new uuids under the target, the records
// read from the file left as they were.
void TestFavoritesImport::renumberHangsTheTreeUnderTheTarget()
{
    // C stands before its parent B, so a renumbering that took parents in file order alone would
    // not yet know the new uuid of B.
    const auto data = FavoritesImportData::parse(fileOf({{"C", g_c, g_b}, {"B", g_b, ""}}, {{"f1", g_c}, {"f2", ""}}),
                                                 QStringLiteral("tree.kbm"));
    const QUuid target = QUuid::createUuid();

    // The time is passed in, so an arbitrary small number is enough to recognise it in the copies.
    const FavoritesImporter::Renumbered copy = FavoritesImporter::renumber(*data, target, 1234);

    QCOMPARE(copy.folders.size(), size_t(2));
    QCOMPARE(copy.favorites.size(), size_t(2));
    const auto &c = copy.folders[0];
    const auto &b = copy.folders[1];
    QCOMPARE(QStringList({c->name(), b->name()}), (QStringList{"C", "B"}));
    // The parent follows B to its new uuid, whereas B, which had none in the file, gets the
    // target. The favourites behave likewise: f1 stays in C and f2 goes to the target.
    QCOMPARE(c->parentUuid(), b->uuid());
    QCOMPARE(b->parentUuid(), target);
    QCOMPARE(copy.favorites[0]->folderUuid(), c->uuid());
    QCOMPARE(copy.favorites[1]->folderUuid(), target);
    // Four new uuids, the two old ones of the favourites and the two old ones of the folders: a
    // set of eight means that no copy kept a uuid and no two copies share one.
    std::set<QUuid> uuids{c->uuid(), b->uuid(), copy.favorites[0]->uuid(), copy.favorites[1]->uuid(),
                          data->favorites()[0]->uuid(), data->favorites()[1]->uuid(), QUuid(g_b), QUuid(g_c)};
    QCOMPARE(uuids.size(), size_t(8));
    for (const auto &folder : copy.folders)
        QCOMPARE(folder->timeOfChange(), qint64(1234));
    for (const auto &favorite : copy.favorites)
        QCOMPARE(favorite->timeOfChange(), qint64(1234));
    // The parsed records still have their old uuids and null parents.
    // sameFileTwiceMakesTwoCopies() depends on this, since it imports one loaded file twice.
    QCOMPARE(data->favoriteFolders()[0]->uuid(), QUuid(g_c));
    QCOMPARE(data->favoriteFolders()[0]->parentUuid(), QUuid(g_b));
    QVERIFY(data->favoriteFolders()[1]->parentUuid().isNull());
    QCOMPARE(data->favorites()[0]->folderUuid(), QUuid(g_c));
    QVERIFY(data->favorites()[1]->folderUuid().isNull());
}

// Both types as the dialogs make them: created in QML, their invokables called from QML, a failure shown once
// and answered false.
void TestFavoritesImport::fromQml()
{
    // Qt Quick Controls picks its style when it is first loaded, so the variable is set before the
    // scene exists.
    qputenv("QT_QUICK_CONTROLS_STYLE", QByteArrayLiteral("Basic"));
    // Declared before the scene and the root object, so it is destroyed after them and outlives
    // the QML that may use it.
    KestrovaConstants constants;
    kestrova::test::registerQmlStandIns(constants);
    QmlScene scene(QmlScene::PlainIcons);
    // The count is bound to the exporter's property, so reading it from the root also shows that
    // the property notifies of its changes.
    const QByteArray qml = QByteArrayLiteral("import QtQuick\n"
                                             "import Kestrova 1.0\n"
                                             "\n"
                                             "Item {\n"
                                             "    property int count: exporter.totalExportedElements\n"
                                             "    FavoritesImporter { id: importer }\n"
                                             "    FavoritesExporter { id: exporter }\n"
                                             "    function load(file) { return importer.loadFavorites(file) }\n"
                                             "    function importTo(folder) { return importer.import(folder) }\n"
                                             "    function exportAll() { return exporter.exportAllFavorites() }\n"
                                             "    function exportFolder(id) {\n"
                                             "        return exporter.exportFavoriteFolder(id)\n"
                                             "    }\n"
                                             "    function exportTo(file) { return exporter.doExport(file) }\n"
                                             "}\n");
    std::unique_ptr<QObject> root(scene.create(QUrl(QStringLiteral("qrc:/favorites/Exchange.qml")), qml));
    QVERIFY(root);
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().text()));
    // Functions of a QML object take and return QVariant. An invalid argument stands for a call
    // without arguments, and a call that cannot be made leaves the result invalid, which equals
    // neither true nor false.
    const auto call = [&](const char *function, const QVariant &argument) {
        QVariant result;
        if (argument.isValid()) {
            QMetaObject::invokeMethod(root.get(), function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument));
        } else {
            QMetaObject::invokeMethod(root.get(), function, Q_RETURN_ARG(QVariant, result));
        }
        return result;
    };

    // Nothing has been loaded yet, so the import has no file to work on.
    QCOMPARE(call("importTo", QString()), QVariant(false));
    QCOMPARE(m_errors, QStringList{"ERROR 0x54759411"});
    m_errors.clear();
    // The name of the folder is passed where a uuid is wanted; the folder exists, so it is the
    // form of the argument that is refused.
    QCOMPARE(call("exportFolder", QStringLiteral("Target")), QVariant(false));
    QCOMPARE(m_errors, QStringList{"ERROR 0xF4571246"});
    m_errors.clear();

    QVERIFY(call("load", write(fileOf({{"A", g_a, ""}}, {{"f1", g_a}, {"f2", ""}}))).toBool());
    QVERIFY(call("importTo", m_target->uuid().toString(QUuid::WithoutBraces)).toBool());
    QVERIFY(call("exportAll", QVariant()).toBool());
    // "Target", A, f1 and f2: folders count as elements as well as favourites.
    QCOMPARE(root->property("count").toInt(), 4);
    const QUrl exported = QUrl::fromLocalFile(m_files->filePath(QStringLiteral("from-qml.kbm")));
    QVERIFY(call("exportTo", exported).toBool());
    QCOMPARE(m_information, QStringList{"Экспорт завершён!|Экспортировано элементов: 4"});
    // The exported file goes back in through the same importer and replaces the one loaded before.
    QVERIFY(call("load", exported).toBool());
    QVERIFY(call("importTo", QString()).toBool());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    // The first import put A and f2 into "Target". The export holds "Target" itself, so importing
    // it to the top level adds a second "Target" with its own A, f1 and f2, and each line appears
    // twice.
    QCOMPARE(snapshot(*m_db).tree,
             (QStringList{"f1 in A", "f1 in A", "f2 in Target", "f2 in Target", "folder A in Target",
                          "folder A in Target", "folder Target in -", "folder Target in -"}));
    // Asked again at the end, since the earlier check covered the creation of the scene but not
    // the calls made since.
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().text()));
}

// The class with Q_OBJECT is declared in a source file, not in a header, so the code moc generates
// for it has to be included below, after the class.
KESTROVA_GUI_TEST_MAIN(TestFavoritesImport)
#include "tst_favoritesimport.moc"
