/*
 * Checks that favourites chosen in FavoritesExporter reach a file correctly and that
 * FavoritesImporter brings them back. Favourites are made through FavoriteHelper from positions
 * and quotes that BookReader takes from the demo library, then selected, written with doExport and
 * read back as JSON or imported. A selection has to come before doExport, which uses it up whether
 * or not the writing succeeds. The helper registered in ApplicationServices decides which library
 * is worked on, so useCopy can swap libraries in the middle of a test. The receivers collect
 * errors and notices for exact comparison.
 */
#include "common/TestMain.h"

#include "BookReader.h"
#include "DemoLibrary.h"

#include "app/ApplicationServices.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "favorites/FavoritesExporter.h"
#include "favorites/FavoritesImporter.h"
#include "pages/BookMngr.h"
#include "pages/HTMLCreator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <set>

using KC = KestrovaConstants;

namespace {

constexpr int g_book = 1001; // English, Russian and Sanskrit, 63 sections each
// A section of g_book in English whose text has a bare ampersand: "… another her & have long …".
constexpr unsigned long g_ampersandSection = 17;

// For queries whose slugs, titles, notes or texts are looked at afterwards; queries that just
// count rows pass {} instead.
const KestrovaDB::SelectFavorites g_allTexts(KestrovaDB::SelectSlugs | KestrovaDB::SelectTitle
                                             | KestrovaDB::SelectNote | KestrovaDB::SelectFavoriteText);

// One end of a selection as the reader page reports it: the section element's HTML and the offset into it
// of the character `offset` of its text. The page's HTML is the browser's: with `escaped`, ampersands of
// the text come as "&amp;", as a browser writes them out.
QVariantMap positionIn(BookReader &reader, unsigned long position, int offset, bool escaped)
{
    QString html = reader.html(position);
    // This has to come before the offset is worked out: each "&amp;" is four characters longer
    // than "&", so an HTML offset behind one moves by four. Every ampersand is replaced, which
    // suits a section whose ampersands are bare.
    if (escaped)
        html.replace(QStringLiteral("&"), QStringLiteral("&amp;"));
    // Character 0 maps to the very start of the HTML, ahead of any leading tags, without asking
    // getPosition.
    const int htmlOffset =
        offset == 0 ? 0 : KestrovaText::getPosition(html, offset, KestrovaText::ZeroAfterLeadingTags);
    return {{QStringLiteral("sectionCode"), reader.section(position)->code},
            {QStringLiteral("sectionIndex"), qulonglong(position)},
            {QStringLiteral("html"), html},
            {QStringLiteral("offset"), htmlOffset}};
}

// A favourite the way the user makes one: a selection in the reader and the favourite dialog.
struct Passage
{
    // Passages are written as brace lists, so the order of the fields matters: {"f1", "Top",
    // KC::English, 1, 30, 3, 25} runs from character 30 of section 1 to character 25 of section 3.
    // Left out, the fields give characters 4 to 60 of section 1 in English.
    QString title;
    QString folder; // a folder's name; empty: the top level
    KC::Language language = KC::English;
    unsigned long first = 1;
    int startOffset = 4;
    unsigned long last = 1;
    int endOffset = 60;
    bool escaped = false;
};

// The file's two tables as lines that compare: each folder "name in parent" and each favourite
// "title in folder", in file order, named through the library's folders ("-" for none).
struct FileContent
{
    // Lines such as "Inner in Top", or "Top in -" for a folder at the top level of the file.
    QStringList folders;
    QStringList favorites;
    // The untouched rows, for checks on columns that the lines above leave out.
    QJsonArray favoriteRows;
    // Why the file could not be opened; empty when it was read.
    QString error;
};

// The file holds uuids, and the names come from `db`, so it has to be the library the file was
// exported from.
FileContent readFile(const QString &path, KestrovaDB &db)
{
    FileContent content;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        content.error = file.errorString();
        return content;
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // Keyed by the uuid without braces, the form the file uses.
    std::map<QString, QString> names;
    for (const auto &folder : db.selectFavoriteFolders(std::optional<std::vector<QUuid>>()))
        names[folder->uuid().toString(QUuid::WithoutBraces)] = folder->name();
    // A uuid that no folder of the library has comes out as "?" and the uuid, so a wrong parent
    // shows up in the failed comparison instead of passing for the top level.
    const auto nameOf = [&](const QJsonValue &uuid) {
        if (uuid.isNull())
            return QStringLiteral("-");
        const auto found = names.find(uuid.toString());
        return found == names.end() ? QStringLiteral("?") + uuid.toString() : found->second;
    };
    // In a folder row, column 0 is the folder's uuid and column 2 its parent's.
    for (const QJsonValue &row : root.value(QStringLiteral("favoriteCatalogs"))[QStringLiteral("rows")].toArray())
        content.folders << nameOf(row[0]) + QStringLiteral(" in ") + nameOf(row[2]);
    content.favoriteRows = root.value(QStringLiteral("favorites"))[QStringLiteral("rows")].toArray();
    // In a favourite row, column 1 is the folder's uuid and column 6 the title.
    for (const QJsonValue &row : std::as_const(content.favoriteRows))
        content.favorites << row[6].toString() + QStringLiteral(" in ") + nameOf(row[1]);
    return content;
}

} // namespace

// m_demo lasts for the whole run. The library copy, its helper, the name maps and the message
// lists belong to one copy and are replaced together by useCopy.
class TestFavoritesExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void selection_data();
    void selection();
    void secondExportWritesEmptyTables();
    void failedExport_data();
    void failedExport();
    void roundTrip();
    void fileDialogAnswers_data();
    void fileDialogAnswers();

private:
    // Switches to a fresh library and forgets the names and messages of the one before.
    void useCopy();
    // Folders as "name" or a path ending "parent/name" (the parent made before), then the favourites; false when the
    // library refused one.
    bool makeFavorites(const QStringList &folders, const QList<Passage> &passages);
    // The folder's uuid without braces, or an empty string for a name that is not in m_folders.
    QString uuidOf(const QString &folderName) const;

    std::unique_ptr<DemoLibrary> m_demo;
    std::shared_ptr<KestrovaDB> m_db;
    std::unique_ptr<FavoriteHelper> m_helper;
    // Uuids by bare name, without the path, so folder names within one test have to differ.
    // m_favorites does the same by title.
    std::map<QString, QUuid> m_folders;
    std::map<QString, QUuid> m_favorites;
    std::unique_ptr<QTemporaryDir> m_files;
    QStringList m_errors;
    // Each notice as "title|message", so that one comparison covers both.
    QStringList m_information;
};

// The receivers are set once and write into members, so they keep working when a test changes to
// another library.
void TestFavoritesExport::initTestCase()
{
    m_demo = std::make_unique<DemoLibrary>();
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
    ApplicationServices::setInformationReceiver(
        [this](const QString &title, const QString &message) { m_information << title + QLatin1Char('|') + message; });
}

void TestFavoritesExport::init()
{
    useCopy();
    // Checked here because a failure in init makes Qt Test skip the test function, which would
    // otherwise run without a library.
    QVERIFY(m_db);
    m_files = std::make_unique<QTemporaryDir>();
}

// The helper is unregistered before it is destroyed, and the database is released after the helper
// that was built on it.
void TestFavoritesExport::cleanup()
{
    ApplicationServices::setFavoriteHelper(nullptr);
    m_helper.reset();
    m_db.reset();
    m_files.reset();
}

// The old helper and database are let go before the fresh copy is asked for, with the helper
// unregistered first so that no dangling pointer stays behind. roundTrip also calls this halfway
// through, which is why the maps are cleared: their uuids belong to the old library.
void TestFavoritesExport::useCopy()
{
    ApplicationServices::setFavoriteHelper(nullptr);
    m_helper.reset();
    m_db.reset();
    m_db = m_demo->freshCopy();
    m_helper = std::make_unique<FavoriteHelper>(m_db, nullptr);
    ApplicationServices::setFavoriteHelper(m_helper.get());
    m_folders.clear();
    m_favorites.clear();
    m_errors.clear();
    m_information.clear();
}

bool TestFavoritesExport::makeFavorites(const QStringList &folders, const QList<Passage> &passages)
{
    for (const QString &path : folders) {
        // For "Top/Inner/Deeper" the parent is "Inner" and the name "Deeper". For "Top" the parent
        // is empty, which becomes a null uuid and so the top level. A parent that was not made
        // earlier in the list makes at() throw.
        const QString parent = path.section(u'/', -2, -2);
        const QString name = path.section(u'/', -1);
        m_folders[name] = m_helper->createFolder(parent.isEmpty() ? QUuid() : m_folders.at(parent), name)->uuid();
    }
    // One reader per language, made when the first passage in that language needs it.
    std::map<KC::Language, std::unique_ptr<BookReader>> readers;
    QSignalSpy added(m_helper.get(), &FavoriteHelper::favoritesAdded);
    for (const Passage &passage : passages) {
        auto &reader = readers[passage.language];
        if (!reader)
            reader = std::make_unique<BookReader>(m_db, g_book, passage.language);
        // Both ends and the quote come from the same reader and the same character offsets, so the
        // stored text matches the selected range.
        m_helper->addFavorite(g_book, passage.language,
                              positionIn(*reader, passage.first, passage.startOffset, passage.escaped),
                              positionIn(*reader, passage.last, passage.endOffset, passage.escaped), passage.title,
                              QStringLiteral("note of ") + passage.title,
                              reader->quote(passage.first, passage.startOffset, passage.last, passage.endOffset),
                              passage.folder.isEmpty() ? QString() : uuidOf(passage.folder));
        // A refusal is recognised by an error message or by a missing favoritesAdded signal.
        // m_errors therefore has to be empty before the call.
        if (!m_errors.isEmpty() || added.isEmpty())
            return false;
        // takeFirst removes the emission, so the isEmpty check above speaks for the next passage
        // alone.
        m_favorites[passage.title] = added.takeFirst().first().value<FavoriteConstArray>().front()->uuid();
    }
    return true;
}

QString TestFavoritesExport::uuidOf(const QString &folderName) const
{
    const auto found = m_folders.find(folderName);
    return found == m_folders.end() ? QString() : found->second.toString(QUuid::WithoutBraces);
}

void TestFavoritesExport::selection_data()
{
    // One of "all", "folder", "book" and "favourite"; it picks the exporter method that
    // selection() calls.
    QTest::addColumn<QString>("step");
    // A folder or favourite name stands for its uuid; a book selection is "book language".
    QTest::addColumn<QString>("argument");
    // Hand-made parent links that close a circle: "folder>new parent".
    QTest::addColumn<QString>("loop");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("favorites");

    // The order is that of the file, with each parent before its sub-folders. Folders without
    // favourites are included when everything is exported.
    const QStringList allFolders{"Top in -",    "Inner in Top",  "Empty in Top",  "Deeper in Inner",
                                 "Hollow in -", "E1 in Hollow", "E2 in Hollow", "Lonely in -"};
    const QStringList allFavorites{"f0 in -", "f1 in Top", "f2 in Inner", "f3 in Deeper", "f4 in -"};
    // For the folder Top: its own row is left out and its direct content moves to the top level,
    // so Inner and f1 come out "in -". Empty is dropped because no favourite lies in it or below
    // it.
    const QStringList top{"Inner in -", "Deeper in Inner"};
    const QStringList topFavorites{"f1 in -", "f2 in Inner", "f3 in Deeper"};

    QTest::newRow("everything") << "all" << QString() << QString() << QString() << allFolders << allFavorites;
    QTest::newRow("folder") << "folder" << "Top" << QString() << QString() << top << topFavorites;
    QTest::newRow("folder in braces") << "folder" << "{Top}" << QString() << QString() << top << topFavorites;
    // Top becomes a child of Deeper, which already lies below Top through Inner. The walk has to
    // end on coming back to Top, and the result equals that without the circle.
    QTest::newRow("folder under its own tree") << "folder" << "Top" << "Top>Deeper" << QString() << top
                                               << topFavorites;
    // The same circle entered at Deeper: Top is now its sub-folder and moves to the top level,
    // Inner follows below Top, and Deeper, the chosen folder, is not written again under Inner.
    QTest::newRow("folder whose sub-folder holds it") << "folder" << "Deeper" << "Top>Deeper" << QString()
                                                      << QStringList{"Top in -", "Inner in Top"}
                                                      << QStringList{"f3 in -", "f1 in Top", "f2 in Inner"};
    // A folder that has sub-folders but no favourites is accepted and counts 0 elements, unlike
    // Lonely in the next row, which holds nothing at all and is refused.
    QTest::newRow("folder of empty folders") << "folder" << "Hollow" << QString() << QString() << QStringList()
                                             << QStringList();
    QTest::newRow("empty folder") << "folder" << "Lonely" << QString() << "Нечего экспортировать!" << QStringList()
                                  << QStringList();
    // "Top folder" is not exactly a folder's name, so selection() passes it on unchanged and the
    // exporter gets text it cannot read as a uuid.
    QTest::newRow("folder text that is no uuid") << "folder" << "Top folder" << QString() << "ERROR 0xF4571246"
                                                 << QStringList() << QStringList();
    QTest::newRow("folder not in the library")
        << "folder" << "{6a0f0c2e-1f4b-4e8e-9a51-1234567890ab}" << QString()
        << "Favorite folder (uuid={6a0f0c2e-1f4b-4e8e-9a51-1234567890ab}) not found" << QStringList() << QStringList();
    // A book's selection drops the folders: f1, f2 and f3 lose theirs and stand at the top level
    // beside f0. The Russian f4 belongs to the next row.
    QTest::newRow("book") << "book" << "1001 en" << QString() << QString() << QStringList()
                          << QStringList{"f0 in -", "f1 in -", "f2 in -", "f3 in -"};
    QTest::newRow("book in another language") << "book" << "1001 ru" << QString() << QString() << QStringList()
                                              << QStringList{"f4 in -"};
    // No favourites in a book is a valid selection of 0 elements, not an error.
    QTest::newRow("book without favourites") << "book" << "1002 en" << QString() << QString() << QStringList()
                                             << QStringList();
    // A single favourite is written without its folder Inner.
    QTest::newRow("favourite") << "favourite" << "f2" << QString() << QString() << QStringList()
                               << QStringList{"f2 in -"};
    QTest::newRow("favourite in braces") << "favourite" << "{f2}" << QString() << QString() << QStringList()
                                         << QStringList{"f2 in -"};
    QTest::newRow("favourite not in the library") << "favourite" << "{6a0f0c2e-1f4b-4e8e-9a51-1234567890ab}"
                                                  << QString() << "Favorite not found" << QStringList()
                                                  << QStringList();
}

// Each selection counts what it will write and doExport writes it, re-rooted where a folder was chosen and with
// every text completed from the library; a refused selection shows why and keeps the count it had.
void TestFavoritesExport::selection()
{
    QFETCH(QString, step);
    QFETCH(QString, argument);
    QFETCH(QString, loop);
    QFETCH(QString, error);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, favorites);
    // Five favourites in eight folders. f1 spans sections 1 to 3, f2 starts at character 0, and f4
    // is the only one in Russian.
    QVERIFY(makeFavorites({"Top", "Top/Inner", "Top/Empty", "Top/Inner/Deeper", "Hollow", "Hollow/E1", "Hollow/E2",
                           "Lonely"},
                          {{"f0", ""},
                           {"f1", "Top", KC::English, 1, 30, 3, 25},
                           {"f2", "Inner", KC::English, 4, 0, 4, 20},
                           {"f3", "Deeper"},
                           {"f4", "", KC::Russian}}));
    if (!loop.isEmpty()) {
        // For "Top>Deeper" the row of Top gets the uuid of Deeper as its parent. The link is
        // written straight into the table, past the helper.
        m_db->exec(QStringLiteral("UPDATE FavoritesCatalog SET parentUuid='%1' WHERE uuid='%2'")
                       .arg(uuidOf(loop.section(u'>', 1)), uuidOf(loop.section(u'>', 0, 0))));
    }
    const std::map<QString, QUuid> named = [this] {
        std::map<QString, QUuid> all = m_folders;
        all.insert(m_favorites.begin(), m_favorites.end());
        return all;
    }();
    // Only an argument that is a name as a whole, with or without braces, is turned into a uuid.
    // "{Top}" keeps its braces around the uuid, while "1001 en" and "Top folder" stay as they are.
    for (const auto &[name, uuid] : named) {
        if (argument == name || argument == QStringLiteral("{%1}").arg(name))
            argument.replace(name, uuid.toString(QUuid::WithoutBraces));
    }

    FavoritesExporter exporter;
    // Selecting everything first gives a known count, 8 folders and 5 favourites, so 13. A refused
    // selection has to keep it and an accepted one has to replace it.
    QVERIFY(exporter.exportAllFavorites());
    const int everything = exporter.totalExportedElements();
    QCOMPARE(everything, int(m_db->selectFavoriteFolders(std::optional<std::vector<QUuid>>()).size()
                             + m_db->selectFavorites(std::optional<QUuid>(), false, {}).size()));
    // Attached after the first selection, so that it records the second one alone.
    QSignalSpy counted(&exporter, &FavoritesExporter::totalExportedElementsChanged);

    bool selected = false;
    if (step == QStringLiteral("all"))
        selected = exporter.exportAllFavorites();
    else if (step == QStringLiteral("folder"))
        selected = exporter.exportFavoriteFolder(argument);
    else if (step == QStringLiteral("book"))
        selected = exporter.exportFavoritesFromBook(argument.section(u' ', 0, 0).toInt(),
                                                    KC::languageFromShortString(argument.section(u' ', 1)));
    else
        selected = exporter.exportFavorite(argument);

    // A refusal shows exactly one message and leaves the earlier count in place, without a change
    // signal.
    if (!error.isEmpty()) {
        QVERIFY(!selected);
        QCOMPARE(m_errors, QStringList{error});
        QCOMPARE(exporter.totalExportedElements(), everything);
        QCOMPARE(counted.size(), 0);
        return;
    }
    QVERIFY2(selected, qPrintable(m_errors.join('\n')));
    // For the folder Top that is 2 folders and 3 favourites, so 5.
    const int count = int(folders.size() + favorites.size());
    QCOMPARE(exporter.totalExportedElements(), count);
    // The signal follows a change of the number, not each selection: "everything" goes from 13 to
    // 13 and stays silent, the other accepted rows emit once.
    QCOMPARE(counted.size(), count == everything ? 0 : 1);

    const QString path = m_files->filePath(QStringLiteral("selection.kbm"));
    QVERIFY(exporter.doExport(QUrl::fromLocalFile(path)));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QCOMPARE(m_information, QStringList{QStringLiteral("Экспорт завершён!|Экспортировано элементов: %1").arg(count)});
    FileContent written = readFile(path, *m_db);
    QVERIFY2(written.error.isEmpty(), qPrintable(written.error));
    QCOMPARE(written.folders, folders);
    // For a book, which favourites are written is compared, but not their order in the file.
    if (step == QStringLiteral("book"))
        written.favorites.sort();
    QCOMPARE(written.favorites, favorites);
    // Whatever the selection read, the rows carry the favourite's slugs and texts as the library has them.
    for (const QJsonValue &row : std::as_const(written.favoriteRows)) {
        // Column 0 is the favourite's uuid, 4 and 5 are objects for the start and end positions, 7
        // is the note and 8 the text. value() throws if the library row lacks one of them, so an
        // empty answer cannot pass for a match.
        const auto stored = m_db->selectFavorite(QUuid::fromString(row[0].toString()), g_allTexts);
        QCOMPARE(row[4][QStringLiteral("sectionSlug")].toString(),
                 stored->startSelectedPosition().sectionSlug().value());
        QCOMPARE(row[5][QStringLiteral("offset")].toInt(), stored->endSelectedPosition().offset());
        QCOMPARE(row[7].toString(), stored->note().value());
        QCOMPARE(row[8].toString(), stored->favoriteText().value());
    }
}

// The first doExport uses the selection up, yet the second still succeeds and writes a complete
// file: both tables with their columns, 3 and 9, and empty row lists.
void TestFavoritesExport::secondExportWritesEmptyTables()
{
    QVERIFY(makeFavorites({"Top"}, {{"f1", "Top"}}));
    FavoritesExporter exporter;
    QVERIFY(exporter.exportAllFavorites());
    QVERIFY(exporter.doExport(QUrl::fromLocalFile(m_files->filePath(QStringLiteral("first.kbm")))));
    const QString second = m_files->filePath(QStringLiteral("second.kbm"));

    QVERIFY(exporter.doExport(QUrl::fromLocalFile(second)));

    QFile file(second);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(root.keys(), (QStringList{"favoriteCatalogs", "favorites"}));
    QCOMPARE(root[QStringLiteral("favoriteCatalogs")][QStringLiteral("columns")].toArray().size(), 3);
    QCOMPARE(root[QStringLiteral("favorites")][QStringLiteral("columns")].toArray().size(), 9);
    QCOMPARE(root[QStringLiteral("favoriteCatalogs")][QStringLiteral("rows")], QJsonValue(QJsonArray()));
    QCOMPARE(root[QStringLiteral("favorites")][QStringLiteral("rows")], QJsonValue(QJsonArray()));
    // The count still shows the last selection, one folder and one favourite, even after an export
    // that wrote nothing.
    QCOMPARE(exporter.totalExportedElements(), 2);
}

void TestFavoritesExport::failedExport_data()
{
    QTest::addColumn<bool>("deleteAfterSelection");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("errorStart");

    // "old.kbm" can be created beforehand, so this row also shows that a file already there
    // survives the failure.
    QTest::newRow("favourite gone since the selection") << true << "old.kbm" << "Favorite not found";
    QTest::newRow("folder of the file missing") << false << "no-such-folder/new.kbm" << "Не удалось открыть файл";
}

// A failed doExport shows why, leaves a file that was there as it was, and uses the selection up.
void TestFavoritesExport::failedExport()
{
    QFETCH(bool, deleteAfterSelection);
    QFETCH(QString, file);
    QFETCH(QString, errorStart);
    QVERIFY(makeFavorites({}, {{"f1", ""}, {"f2", ""}}));
    const QString path = m_files->filePath(file);
    QFile old(path);
    // True when the earlier file could be written. In the row with the missing folder the open
    // fails, so there is no old content to compare.
    const bool hadFile = old.open(QIODevice::WriteOnly) && old.write("the old file") > 0;
    old.close();
    FavoritesExporter exporter;
    // A book's selection reads positions only: the texts are read again while writing.
    QVERIFY(exporter.exportFavoritesFromBook(g_book, KC::English));
    // f2 is deleted after it was selected, so the selection still lists it when doExport reads its
    // texts.
    if (deleteAfterSelection)
        m_helper->deleteFavorite(m_favorites.at(QStringLiteral("f2")).toString(QUuid::WithoutBraces));

    QVERIFY(!exporter.doExport(QUrl::fromLocalFile(path)));

    // One failure gives one message, and no notice that the export is finished.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(errorStart), qPrintable(m_errors.first()));
    QVERIFY(m_information.isEmpty());
    if (hadFile) {
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the old file"));
    } else {
        // A failed export must not leave a new or half-written file behind.
        QVERIFY(!QFile::exists(path));
    }
    // Without clearing, the old message would stay in the list. The export that follows succeeds
    // with no rows, which shows that the failure used the selection up, f1 included.
    m_errors.clear();
    const QString again = m_files->filePath(QStringLiteral("again.kbm"));
    QVERIFY(exporter.doExport(QUrl::fromLocalFile(again)));
    QCOMPARE(readFile(again, *m_db).favorites, QStringList());
}

void TestFavoritesExport::fileDialogAnswers_data()
{
    // True gives a URL with the file scheme, false a URL made from the bare path.
    QTest::addColumn<bool>("fileAddress");

    QTest::newRow("file address") << true;
    // What Qt 6.4's built-in file dialog answers for a typed name.
    QTest::newRow("path without a scheme") << false;
}

// The answer of a file dialog names the file written and read back, in either of the forms dialogs give; an
// address that names no local file writes nothing and says so.
void TestFavoritesExport::fileDialogAnswers()
{
    QFETCH(bool, fileAddress);

    QVERIFY(makeFavorites({"Top"}, {{"f1", "Top"}}));
    const QString path = m_files->filePath(QStringLiteral("answer.kbm"));
    // Both forms name the same path, so the file has to exist there afterwards and the importer
    // has to find it by the same answer.
    const QUrl answer = fileAddress ? QUrl::fromLocalFile(path) : QUrl(path);
    FavoritesExporter exporter;
    QVERIFY(exporter.exportAllFavorites());
    QVERIFY(exporter.doExport(answer));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QVERIFY(QFile::exists(path));
    FavoritesImporter importer;
    QVERIFY(importer.loadFavorites(answer));

    // The export above used the selection up, so a new one is made. The refusal is then due to the
    // address and not to an empty selection.
    QVERIFY(exporter.exportAllFavorites());
    QVERIFY(!exporter.doExport(QUrl(QStringLiteral("https://example.org/answer.kbm"))));
    // The exporter and the importer each add one message of their own, so the list grows from 1 to
    // 2.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(!importer.loadFavorites(QUrl(QStringLiteral("https://example.org/answer.kbm"))));
    QCOMPARE(m_errors.size(), 2);
}

// Favourites made in the reader, exported, and imported into a library without favourites, come back as they
// were under new uuids; exported again, they give the same file but for the uuids. A folder's export imported
// under another folder comes back below it.
void TestFavoritesExport::roundTrip()
{
    {
        // Makes sure that the demo text still has the bare ampersand; without it the escaped
        // passage below would test nothing special.
        BookReader reader(m_db, g_book, KC::English);
        QVERIFY(reader.html(g_ampersandSection).contains(QStringLiteral("her & have")));
    }
    // indexOf finds a place in the HTML, tags included, while a Passage wants a place in the text,
    // so getAbsolutePosition converts it.
    const int ampersand = [this] {
        BookReader reader(m_db, g_book, KC::English);
        const QString html = reader.html(g_ampersandSection);
        return KestrovaText::getAbsolutePosition(html, int(html.indexOf(QStringLiteral("her & have"))));
    }();
    // The passages cover one section, several sections, a start at character 0, two languages and
    // folders three levels deep. In "her & have" the ampersand is 4 characters in, so a range from
    // 6 before to 12 after the phrase's start encloses it, in HTML where it reads "&amp;".
    QVERIFY(makeFavorites({"A", "A/B", "A/B/C"},
                          {{"one section", ""},
                           {"three sections", "A", KC::English, 1, 30, 3, 25},
                           {"from the start", "B", KC::English, 4, 0, 4, 20},
                           {"ampersand", "C", KC::English, g_ampersandSection, ampersand - 6, g_ampersandSection,
                            ampersand + 12, true},
                           {"Russian", "C", KC::Russian},
                           {"over two in Russian", "", KC::Russian, 5, 3, 6, 10}}));
    // Read into memory now, because useCopy lets go of the library they come from.
    const auto originalFolders = m_db->selectFavoriteFolders(std::optional<std::vector<QUuid>>());
    const auto originalFavorites = m_db->selectFavorites(std::optional<QUuid>(), false, g_allTexts);
    FavoritesExporter exporter;
    QVERIFY(exporter.exportAllFavorites());
    const QString first = m_files->filePath(QStringLiteral("first.kbm"));
    QVERIFY(exporter.doExport(QUrl::fromLocalFile(first)));

    useCopy();
    QVERIFY(m_db->selectFavorites(std::optional<QUuid>(), false, {}).empty());
    FavoritesImporter importer;
    QVERIFY(importer.loadFavorites(QUrl::fromLocalFile(first)));
    // An empty target puts the imported content at the top level.
    QVERIFY2(importer.import(QString()), qPrintable(m_errors.join('\n')));

    // Old uuid -> new one, by the names, which are all different.
    std::map<QUuid, QUuid> newUuid{{QUuid(), QUuid()}};
    // Gathers the uuids of the imported folders and favourites, to show below that no two of them
    // are the same.
    std::set<QUuid> newUuids;
    const auto folders = m_db->selectFavoriteFolders(std::optional<std::vector<QUuid>>());
    const auto favorites = m_db->selectFavorites(std::optional<QUuid>(), false, g_allTexts);
    QCOMPARE(folders.size(), originalFolders.size());
    QCOMPARE(favorites.size(), originalFavorites.size());
    // Old and new rows are paired by place. Comparing the names in the loop confirms that both
    // libraries return them in the same order.
    for (size_t i = 0; i < folders.size(); ++i) {
        QCOMPARE(folders[i]->name(), originalFolders[i]->name());
        newUuid[originalFolders[i]->uuid()] = folders[i]->uuid();
        newUuids.insert(folders[i]->uuid());
    }
    for (size_t i = 0; i < favorites.size(); ++i) {
        QCOMPARE(favorites[i]->title(), originalFavorites[i]->title());
        newUuid[originalFavorites[i]->uuid()] = favorites[i]->uuid();
        newUuids.insert(favorites[i]->uuid());
    }
    // 3 folders and 6 favourites need 9 different uuids.
    QCOMPARE(newUuids.size(), folders.size() + favorites.size());
    // A separate loop, because a parent can be translated only once the map has its uuid.
    // Top-level folders have a null parent, which the map's first entry turns into null again.
    for (size_t i = 0; i < folders.size(); ++i)
        QCOMPARE(folders[i]->parentUuid(), newUuid.at(originalFolders[i]->parentUuid()));
    for (size_t i = 0; i < favorites.size(); ++i) {
        const Favorite &was = *originalFavorites[i];
        const Favorite &is = *favorites[i];
        QCOMPARE(is.folderUuid(), newUuid.at(was.folderUuid()));
        QCOMPARE(is.bookId(), was.bookId());
        QCOMPARE(is.language(), was.language());
        QCOMPARE(is.note(), was.note());
        QCOMPARE(is.favoriteText(), was.favoriteText());
        // Pointers to the same end of both favourites, so one body compares the starts and then
        // the ends.
        for (const auto &[position, before] : {std::pair(&is.startSelectedPosition(), &was.startSelectedPosition()),
                                               std::pair(&is.endSelectedPosition(), &was.endSelectedPosition())}) {
            QCOMPARE(position->sectionSlug(), before->sectionSlug());
            QCOMPARE(position->sectionCode(), before->sectionCode());
            QCOMPARE(position->sectionIndex(), before->sectionIndex());
            QCOMPARE(position->offset(), before->offset());
        }
    }

    // The exporter was made before the library was swapped and has to write the new library's
    // content now.
    QVERIFY(exporter.exportAllFavorites());
    const QString second = m_files->filePath(QStringLiteral("second.kbm"));
    QVERIFY(exporter.doExport(QUrl::fromLocalFile(second)));
    QFile firstFile(first);
    QFile secondFile(second);
    QVERIFY(firstFile.open(QIODevice::ReadOnly));
    QVERIFY(secondFile.open(QIODevice::ReadOnly));
    QByteArray written = secondFile.readAll();
    // Puts the old uuids back into the second file, which must then equal the first byte for byte,
    // order of rows included. The null pair is there for the top level and is skipped.
    for (const auto &[before, after] : newUuid) {
        if (!before.isNull())
            written.replace(after.toByteArray(QUuid::WithoutBraces), before.toByteArray(QUuid::WithoutBraces));
    }
    QCOMPARE(written, firstFile.readAll());

    // A folder's content re-rooted under another folder.
    const std::shared_ptr<FavoriteFolder> elsewhere = m_helper->createFolder(QUuid(), QStringLiteral("Elsewhere"));
    // useCopy emptied the map, so the two names that uuidOf needs are entered by hand. A was made
    // first and is the first of the original folders.
    m_folders = {{"A", newUuid.at(originalFolders[0]->uuid())}, {"Elsewhere", elsewhere->uuid()}};
    QVERIFY(exporter.exportFavoriteFolder(uuidOf("A")));
    const QString third = m_files->filePath(QStringLiteral("third.kbm"));
    QVERIFY(exporter.doExport(QUrl::fromLocalFile(third)));
    QVERIFY(importer.loadFavorites(QUrl::fromLocalFile(third)));
    // The file's top level becomes the content of Elsewhere, as an empty target would have made it
    // the content of the library's top level.
    QVERIFY(importer.import(uuidOf("Elsewhere")));
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QStringList below;
    std::vector<std::pair<QUuid, QString>> queue{{elsewhere->uuid(), "Elsewhere"}};
    // Walks the tree level by level, listing a folder's favourites before its sub-folders. The
    // loop goes by index because emplace_back lengthens the vector while it runs.
    for (size_t i = 0; i < queue.size(); ++i) {
        // A copy and not a reference: emplace_back below may move the vector's elements while
        // `name` is still in use.
        const auto [uuid, name] = queue[i];
        for (const auto &favorite : m_db->selectFavorites(uuid, false, g_allTexts))
            below << favorite->title().value() + QStringLiteral(" in ") + name;
        for (const auto &folder : m_db->selectFavoriteFolders(uuid)) {
            below << QStringLiteral("folder ") + folder->name() + QStringLiteral(" in ") + name;
            queue.emplace_back(folder->uuid(), folder->name());
        }
    }
    // A itself is missing, since exporting a folder writes its content: "three sections" and B
    // hang directly under Elsewhere. The two favourites from the top level were outside A and do
    // not appear.
    QCOMPARE(below, (QStringList{"three sections in Elsewhere", "folder B in Elsewhere", "from the start in B",
                                 "folder C in B", "ampersand in C", "Russian in C"}));
}

KESTROVA_TEST_MAIN(TestFavoritesExport)
#include "tst_favoritesexport.moc"
