// The favourites page and its three cards, compared byte for byte with the markup the page script and the
// style sheet rely on, over the hand-made library; and the user's own texts on them, read back from a real
// web page's DOM.

#include "common/TestMain.h"

#include "ResourcePage.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/Settings.h"
#include "core/BookInfo.h"
#include "core/Favorite.h"
#include "core/FavoriteFolder.h"
#include "core/ParentHierarchyItem.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "search/FavoritesSearchResults.h"
#include "search/FavoritesSearchSettings.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTranslator>
#include <QBuffer>
#include <QFile>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <memory>
#include <optional>
#include <vector>

using namespace LibraryFixture;
using KC = KestrovaConstants;

Q_DECLARE_METATYPE(std::vector<ParentHierarchyItem>)

namespace {

const QByteArray g_start = "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"utf-8\">\n"
                           "    <link href=\"/resource/web/css/app.css\" rel=\"preload\" as=\"style\">\n"
                           "    <link href=\"/resource/web/css/app.css\" rel=\"stylesheet\">\n"
                           "  <script type=\"application/javascript\" src=\"/resource/web/js/qwebchannel.js\"></script>\n"
                           "  <script type=\"application/javascript\" src=\"/resource/web/js/myscript.js\"></script>\n"
                           "  <script type=\"application/javascript\" src=\"/resource/web/js/favorites.js\"></script>"
                           "</head>\n<body>\n<div id=\"page\" class=\"invisible content-inner dark\">\n";
const QByteArray g_end = "</div>\n</body>\n</html>\n";
const QByteArray g_columns = "<div class=\"favorite-content\">"
                             "<div id=\"favorite-column-1\" class=\"favorite-column-left\"></div>"
                             "<div id=\"favorite-column-2\" class=\"favorite-column-right\"></div></div>";
const QString g_menuImage = QStringLiteral("<img src=\"/resource/web/images/favorite-item-menu.svg\" width=\"16\" "
                                           "height=\"16\">");
const QString g_damaged = QStringLiteral("<span class=\"favorite-error\">Повреждено</span>");

// Favourites and folders the tests add to the fixture.
const QUuid g_untitled(QStringLiteral("{9a7e1d20-5c4b-4e6a-8f31-000000000011}"));
const QUuid g_noSection(QStringLiteral("{9a7e1d20-5c4b-4e6a-8f31-000000000012}"));
const QUuid g_lostSection(QStringLiteral("{9a7e1d20-5c4b-4e6a-8f31-000000000013}"));
const QUuid g_markupFolder(QStringLiteral("{6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0011}"));
const QString g_markupFolderName = QStringLiteral("Tom & \"Jerry\" <b>");
constexpr int g_markupBook = 200; // English; its name is library HTML
// Folders holding that many sub-folders, for the Russian forms after a number.
const int g_counts[] = {1, 2, 4, 5, 11, 12, 14, 21, 22, 25, 101, 111, 112};

QUuid countFolder(int count)
{
    return QUuid::createUuidV5(QUuid(QStringLiteral("{00000000-0000-4000-8000-00000000c0de}")), QString::number(count));
}

QString text(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces);
}

std::shared_ptr<Favorite> favoriteRecord(const QUuid &uuid, int bookId, KC::Language language, const QString &code)
{
    auto favorite = std::make_shared<Favorite>();
    favorite->setUuid(uuid);
    favorite->setBookId(bookId);
    favorite->setLanguage(language);
    SelectedPosition start;
    start.setSectionCode(code);
    start.setSectionSlug(QString(code).replace(QLatin1Char('.'), QLatin1Char('/')));
    start.setSectionIndex(0);
    favorite->setStartSelectedPosition(start);
    favorite->setEndSelectedPosition(start);
    favorite->setTimeOfChange(5000);
    return favorite;
}

void folderRecord(KestrovaDB &db, const QUuid &uuid, const QUuid &parent, const QString &name)
{
    FavoriteFolder folder;
    folder.setUuid(uuid);
    folder.setParentUuid(parent);
    folder.setName(name);
    folder.setTimeOfChange(5000);
    db.insertFavoriteFolder(folder);
}

void addMore(KestrovaDB &db)
{
    std::shared_ptr<Favorite> untitled =
        favoriteRecord(g_untitled, g_bhagavatamBook, KC::Russian, QStringLiteral("1.1.2-3"));
    db.insertFavorite(*untitled);
    std::shared_ptr<Favorite> noSection = favoriteRecord(g_noSection, g_gitaBook, KC::English, QString());
    noSection->setTitle(QStringLiteral("Nowhere"));
    db.insertFavorite(*noSection);
    std::shared_ptr<Favorite> lost = favoriteRecord(g_lostSection, g_gitaBook, KC::English, QStringLiteral("12.99"));
    lost->setTitle(QStringLiteral("Lost"));
    lost->setNote(QStringLiteral("kept"));
    db.insertFavorite(*lost);

    folderRecord(db, g_markupFolder, QUuid(), g_markupFolderName);
    for (int count : g_counts) {
        folderRecord(db, countFolder(count), QUuid(), QStringLiteral("count %1").arg(count));
        for (int i = 0; i < count; ++i)
            folderRecord(db, QUuid::createUuidV5(countFolder(count), QString::number(i)), countFolder(count),
                         QStringLiteral("sub %1").arg(i));
    }

    // The article has no author; the extra book's name holds markup of the library's own.
    QSqlQuery q = db.query(QStringLiteral("DELETE FROM BookBaseAuthors WHERE bookId = %1").arg(g_article));
    db.exec(q);
    addBook(db, g_markupBook, KC::English, {QStringLiteral("Only")});
    QSqlQuery name = db.query(QStringLiteral("UPDATE BookInfo%1 SET name = 'Book <i>200</i>' WHERE id = %2")
                                  .arg(int(KC::English))
                                  .arg(g_markupBook));
    db.exec(name);
}

QByteArray header(const QByteArray &title, bool withExport)
{
    QByteArray html = "<div class=\"favorite-page-header\"><div class=\"favorite-page-title\">" + title
                      + "</div><div class=\"favorite-import-button-block\">";
    if (withExport) {
        html += "<button type=\"button\" class=\"favorite-import-button\" "
                "onclick=\"g_tabWebChannel.favoriteExportClicked()\"><img "
                "src=\"/resource/web/images/favorite-export-icon.svg\" width=\"16\" height=\"16\">Экспорт</button>";
    }
    return html + "<button type=\"button\" class=\"favorite-import-button\" "
                  "onclick=\"g_tabWebChannel.favoriteImportClicked()\"><img "
                  "src=\"/resource/web/images/favorite-import-icon.svg\" width=\"16\" height=\"16\">Импорт</button>"
                  "</div></div>";
}

QString folderHtml(const QUuid &uuid, const QString &href, const QString &name, const QString &count)
{
    return QStringLiteral("<div id=\"favoriteFolder-") + text(uuid)
           + QStringLiteral("\" class=\"favorite-item\"><div class=\"favorite-item-ref-block\"><a "
                            "class=\"favorite-item-name\" href=\"")
           + href + QStringLiteral("\">") + name
           + QStringLiteral("</a><button type=\"button\" class=\"favorite-item-menu-button\" "
                            "onclick=\"g_tabWebChannel.favoriteFolderMenuClicked('")
           + text(uuid) + QStringLiteral("')\">") + g_menuImage
           + QStringLiteral("</button></div><div class=\"favorite-item-text-block\">") + count
           + QStringLiteral("</div></div>");
}

QString bookHtml(int bookId, const QString &href, const QString &name, const QString &author, const QString &count)
{
    return QStringLiteral("<div class=\"favorite-item\"><div><div class=\"favorite-item-ref-block\"><a "
                          "class=\"favorite-item-name\" href=\"")
           + href + QStringLiteral("\">") + name
           + QStringLiteral("</a><button type=\"button\" class=\"favorite-item-menu-button\" "
                            "onclick=\"g_tabWebChannel.favoriteBookMenuClicked(")
           + QString::number(bookId) + QStringLiteral(")\">") + g_menuImage
           + QStringLiteral("</button></div><div class=\"favorite-item-text\">") + author
           + QStringLiteral("</div></div><div class=\"favorite-item-text-block\">") + count
           + QStringLiteral("</div></div>");
}

// A null note leaves out the divider and the note block.
QString favoriteHtml(const QUuid &uuid, const QString &href, const QString &title, const QString &path,
                     const QString &excerpt, const QString &note)
{
    QString html = QStringLiteral("<div id=\"favorite-") + text(uuid)
                   + QStringLiteral("\" class=\"favorite-item\"><div class=\"favorite-item-ref-block\"><a "
                                    "class=\"favorite-item-ref\" href=\"")
                   + href + QStringLiteral("\">") + title
                   + QStringLiteral("</a><button type=\"button\" class=\"favorite-item-menu-button\" "
                                    "onclick=\"g_tabWebChannel.favoriteItemMenuClicked('")
                   + text(uuid) + QStringLiteral("')\">") + g_menuImage
                   + QStringLiteral("</button></div><div class=\"favorite-item-path-block\"><img "
                                    "src=\"/resource/web/images/IconsBook.svg\" width=\"16\" height=\"16\"><span "
                                    "class=\"favorite-item-path\">")
                   + path + QStringLiteral("</span></div><div class=\"favorite-item-text-block\">") + excerpt
                   + QStringLiteral("</div>");
    if (!note.isNull()) {
        html += QStringLiteral("<div class=\"favorite-item-divider\"></div><div class=\"favorite-item-note\"><div "
                               "class=\"favorite-item-note-title\">Заметка</div>"
                               "<div class=\"favorite-item-note-text\">")
                + note + QStringLiteral("</div></div>");
    }
    return html + QStringLiteral("</div>");
}

// The address of a book's page of favourites, for tab 3.
QString booksLink(const char *language, const char *path)
{
    return QStringLiteral("kestrova://favorites.%1/%2?catalogTab=FavoritesByBooks&amp;tabId=3")
        .arg(QLatin1String(language), QLatin1String(path));
}

// The address of a favourite in the first book's verse 1.1.1, as the catalogue places it.
QString verseLink(const QUuid &uuid, int tabId)
{
    return QStringLiteral("kestrova://openbook.ru/Category-1/Category-2/Book-100/Section-1/Section-1.1/"
                          "Section-1.1.1/FavoriteItemId-%1?catalogTab=Categories&amp;tabId=%2")
        .arg(text(uuid))
        .arg(tabId);
}

const QString g_versePath = QStringLiteral("Писания • Шримад-Бхагаватам • Шримад-Бхагаватам. Песнь 1 • Песнь первая • "
                                           "Вопросы мудрецов • Текст 1");

QString repeated(const char *unit, int times)
{
    return QString::fromUtf8(unit).repeated(times);
}

// A text as a script's string literal.
QString jsString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Translates the folder card's count and the page's default title, with forms of its own for the count.
class CatalogueStub : public QTranslator
{
public:
    QString translate(const char *context, const char *sourceText, const char *, int n) const override
    {
        if (qstrcmp(context, "HTMLCreator") != 0)
            return QString();
        const QString source = QString::fromUtf8(sourceText);
        if (source == QStringLiteral("%n элемент"))
            return n == 1 ? QStringLiteral("%n item") : QStringLiteral("%n items");
        if (source == QStringLiteral("Избранное"))
            return QStringLiteral("Favourites");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

} // namespace

class TestFavoritesPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void page_data();
    void page();
    void pageOfMissingItem_data();
    void pageOfMissingItem();

    void folderCard_data();
    void folderCard();
    void russianCountForms_data();
    void russianCountForms();
    void catalogueTranslationsWin();
    void bookCard_data();
    void bookCard();
    void favoriteCard_data();
    void favoriteCard();
    void shortening_data();
    void shortening();
    void elementIds();

    void userTextsReachTheDomAsText_data();
    void userTextsReachTheDomAsText();

private:
    FoundFavorite stored(const QUuid &uuid) const;

    Settings m_settings;
    kestrova::test::SchemeHandler *m_handler = nullptr;
    QWebEngineProfile *m_profile = nullptr;
    kestrova::test::ConsolePage *m_page = nullptr;
    QWebChannel *m_channel = nullptr;
    std::unique_ptr<ThreadLibrary> m_library;
    std::shared_ptr<const HTMLCreator> m_creator;
};

void TestFavoritesPage::initTestCase()
{
    m_library = std::make_unique<ThreadLibrary>(&addMore);
    ApplicationServices::setSettings(&m_settings);
    ApplicationServices::setZoomFactor(1.0);
    ApplicationServices::setColorMode(KC::Dark);
    m_creator = std::make_shared<const HTMLCreator>();

    // A page as the web view host makes it: the channel's client and the common script injected before
    // the markup, and a channel (with no objects: the cards are not clicked here).
    const kestrova::test::ResourcePage web = kestrova::test::makeResourcePage(this);
    QVERIFY(web.page);
    m_handler = web.handler;
    m_profile = web.profile;
    m_page = web.page;
    m_channel = web.channel;
}

void TestFavoritesPage::cleanupTestCase()
{
    delete m_page;
    m_page = nullptr;
    ApplicationServices::setSettings(nullptr);
    m_library.reset();
}

FoundFavorite TestFavoritesPage::stored(const QUuid &uuid) const
{
    // As the favourites searches read them: without their texts.
    return FoundFavorite(KestrovaDB::getThreadDB()->selectFavorite(uuid, {}));
}

void TestFavoritesPage::page_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("withNode");
    QTest::addColumn<int>("tab");
    QTest::addColumn<std::vector<ParentHierarchyItem>>("path");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<bool>("withExport");

    const std::vector<ParentHierarchyItem> none;
    const auto folder = [](const QString &id) { return ParentHierarchyItem(KC::FavoriteFolder, id); };
    QTest::newRow("no node, no query") << int(KC::Russian) << false << 0 << none << QString()
                                       << QByteArray("Избранное") << true;
    QTest::newRow("a node with an empty path") << int(KC::Russian) << true << int(KC::AllFavorites) << none
                                               << QString() << QByteArray("Избранное") << true;
    QTest::newRow("the search variant: no export") << int(KC::Russian) << false << 0 << none
                                                   << QStringLiteral("стих") << QByteArray("Избранное") << false;
    QTest::newRow("the search variant of an empty query") << int(KC::English) << false << 0 << none
                                                          << QStringLiteral("")
                                                          << QByteArray("Избранное") << false;
    QTest::newRow("book") << int(KC::Russian) << true << int(KC::FavoritesByBooks)
                          << std::vector<ParentHierarchyItem>{{KC::Book, g_bhagavatamBook}} << QString()
                          << QByteArray("Шримад-Бхагаватам. Песнь 1") << true;
    QTest::newRow("book name with library markup, as stored")
        << int(KC::English) << true << int(KC::FavoritesByBooks)
        << std::vector<ParentHierarchyItem>{{KC::Book, g_markupBook}} << QString() << QByteArray("Book <i>200</i>")
        << true;
    QTest::newRow("section: book, a line break, section")
        << int(KC::Russian) << true << int(KC::FavoritesByBooks)
        << std::vector<ParentHierarchyItem>{{KC::Book, g_bhagavatamBook}, {KC::Section, QStringLiteral("1.1")}}
        << QString() << QByteArray("Шримад-Бхагаватам. Песнь 1<br>Вопросы мудрецов") << true;
    QTest::newRow("section of the other language")
        << int(KC::English) << true << int(KC::FavoritesByBooks)
        << std::vector<ParentHierarchyItem>{{KC::Book, g_gitaBook}, {KC::Section, QStringLiteral("12.5–7")}}
        << QString() << QByteArray("Bhagavad-gītā As It Is<br>Тексты 5–7") << true;
    QTest::newRow("folder: the last one of the path")
        << int(KC::Russian) << true << int(KC::AllFavorites)
        << std::vector<ParentHierarchyItem>{folder(text(g_folderReading)), folder(text(g_folderVerses))} << QString()
        << QByteArray("Stihi ātman") << true;
    QTest::newRow("folder written with braces") << int(KC::English) << true << int(KC::AllFavorites)
                                                << std::vector<ParentHierarchyItem>{folder(g_folderReading.toString())}
                                                << QString() << QByteArray("Чтение") << true;
    QTest::newRow("folder name is the user's text: escaped")
        << int(KC::Russian) << true << int(KC::AllFavorites)
        << std::vector<ParentHierarchyItem>{folder(text(g_markupFolder))} << QString()
        << QByteArray("Tom &amp; &quot;Jerry&quot; &lt;b&gt;") << true;
    QTest::newRow("folder with a null uuid")
        << int(KC::Russian) << true << int(KC::AllFavorites)
        << std::vector<ParentHierarchyItem>{folder(QStringLiteral("00000000-0000-0000-0000-000000000000"))}
        << QString() << QByteArray("Избранное") << true;
    QTest::newRow("folder with an unparsable uuid")
        << int(KC::Russian) << true << int(KC::AllFavorites)
        << std::vector<ParentHierarchyItem>{folder(QStringLiteral("not-a-uuid"))} << QString()
        << QByteArray("Избранное") << true;
    QTest::newRow("another item type")
        << int(KC::Russian) << true << int(KC::Categories)
        << std::vector<ParentHierarchyItem>{{KC::Category, g_scriptures}} << QString() << QByteArray("Избранное")
        << true;
}

void TestFavoritesPage::page()
{
    QFETCH(int, language);
    QFETCH(bool, withNode);
    QFETCH(int, tab);
    QFETCH(std::vector<ParentHierarchyItem>, path);
    QFETCH(QString, query);
    QFETCH(QByteArray, title);
    QFETCH(bool, withExport);

    auto settings = withNode
                        ? std::make_shared<FavoritesSearchSettings>(KC::Language(language), KC::CatalogTab(tab), path)
                        : std::make_shared<FavoritesSearchSettings>();
    settings->language = KC::Language(language);
    if (!query.isNull())
        settings->setQuery(query);
    QCOMPARE(m_creator->getFavoritesPage(settings), g_start + header(title, withExport) + g_columns + g_end);
}

void TestFavoritesPage::pageOfMissingItem_data()
{
    QTest::addColumn<std::vector<ParentHierarchyItem>>("path");
    QTest::newRow("book") << std::vector<ParentHierarchyItem>{{KC::Book, 999}};
    QTest::newRow("book not in the language") << std::vector<ParentHierarchyItem>{{KC::Book, g_article}};
    QTest::newRow("section") << std::vector<ParentHierarchyItem>{{KC::Book, g_bhagavatamBook},
                                                                 {KC::Section, QStringLiteral("9.9")}};
    QTest::newRow("folder") << std::vector<ParentHierarchyItem>{
        {KC::FavoriteFolder, QStringLiteral("6f1c6c56-0d8a-4b3f-9d19-3d0f1b1effff")}};
}

void TestFavoritesPage::pageOfMissingItem()
{
    QFETCH(std::vector<ParentHierarchyItem>, path);
    const auto settings = std::make_shared<const FavoritesSearchSettings>(KC::Russian, KC::AllFavorites, path);
    QVERIFY_THROWS_EXCEPTION(DBNotFound, m_creator->getFavoritesPage(settings));
}

void TestFavoritesPage::folderCard_data()
{
    QTest::addColumn<QUuid>("uuid");
    QTest::addColumn<int>("tabId");
    QTest::addColumn<QString>("href");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("count");

    QTest::newRow("top folder: a sub-folder and a favourite")
        << g_folderReading << 3
        << QStringLiteral("kestrova://favorites.en/FavoriteFolder-%1?catalogTab=AllFavorites&amp;tabId=3")
               .arg(text(g_folderReading))
        << QStringLiteral("Чтение") << QStringLiteral("2 элемента");
    QTest::newRow("sub-folder: its path through the parent")
        << g_folderVerses << 7
        << QStringLiteral("kestrova://favorites.en/FavoriteFolder-%1/FavoriteFolder-%2?catalogTab=AllFavorites&amp;"
                          "tabId=7")
               .arg(text(g_folderReading), text(g_folderVerses))
        << QStringLiteral("Stihi ātman") << QStringLiteral("2 элемента");
    QTest::newRow("one favourite") << g_folderNotes << 3
                                   << QStringLiteral("kestrova://favorites.en/FavoriteFolder-%1?catalogTab=AllFavorites"
                                                     "&amp;tabId=3")
                                          .arg(text(g_folderNotes))
                                   << QStringLiteral("Notes") << QStringLiteral("1 элемент");
    QTest::newRow("empty folder, name of the user's: escaped")
        << g_markupFolder << 3
        << QStringLiteral("kestrova://favorites.en/FavoriteFolder-%1?catalogTab=AllFavorites&amp;tabId=3")
               .arg(text(g_markupFolder))
        << QStringLiteral("Tom &amp; &quot;Jerry&quot; &lt;b&gt;") << QStringLiteral("0 элементов");
}

void TestFavoritesPage::folderCard()
{
    QFETCH(QUuid, uuid);
    QFETCH(int, tabId);
    QFETCH(QString, href);
    QFETCH(QString, name);
    QFETCH(QString, count);

    const FavoritesFoundFolder folder(KestrovaDB::getThreadDB()->selectFavoriteFolder(uuid));
    QCOMPARE(m_creator->getFavoritesItem(tabId, folder), folderHtml(uuid, href, name, count));
}

void TestFavoritesPage::russianCountForms_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("folderText");

    const char *one = "элемент";
    const char *few = "элемента";
    const char *many = "элементов";
    const std::pair<int, const char *> forms[] = {{1, one},   {2, few},   {4, few},  {5, many},   {11, many},
                                                  {12, many}, {14, many}, {21, one}, {22, few},   {25, many},
                                                  {101, one}, {111, many}, {112, many}};
    for (const auto &[count, word] : forms) {
        const QString expected = QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(word);
        QTest::addRow("%d", count) << count << expected;
    }
}

void TestFavoritesPage::russianCountForms()
{
    QFETCH(int, count);
    QFETCH(QString, folderText);

    const FavoritesFoundFolder folder(KestrovaDB::getThreadDB()->selectFavoriteFolder(countFolder(count)));
    const QString card = m_creator->getFavoritesItem(3, folder);
    QVERIFY2(card.endsWith(QStringLiteral("<div class=\"favorite-item-text-block\">") + folderText
                           + QStringLiteral("</div></div>")),
             qPrintable(card));
}

void TestFavoritesPage::catalogueTranslationsWin()
{
    CatalogueStub catalogue;
    QVERIFY(QCoreApplication::installTranslator(&catalogue));
    const FavoritesFoundFolder one(KestrovaDB::getThreadDB()->selectFavoriteFolder(g_folderNotes));
    const FavoritesFoundFolder five(KestrovaDB::getThreadDB()->selectFavoriteFolder(countFolder(5)));
    const QString oneCard = m_creator->getFavoritesItem(3, one);
    const QString fiveCard = m_creator->getFavoritesItem(3, five);
    const QByteArray page = m_creator->getFavoritesPage(std::make_shared<const FavoritesSearchSettings>());
    QCoreApplication::removeTranslator(&catalogue);

    QVERIFY2(oneCard.endsWith(QStringLiteral(">1 item</div></div>")), qPrintable(oneCard));
    QVERIFY2(fiveCard.endsWith(QStringLiteral(">5 items</div></div>")), qPrintable(fiveCard));
    QCOMPARE(page, g_start + header("Favourites", true) + g_columns + g_end);
}

void TestFavoritesPage::bookCard_data()
{
    QTest::addColumn<int>("bookId");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("authorMissing");

    QTest::newRow("three favourites")
        << g_bhagavatamBook << int(KC::Russian)
        << bookHtml(g_bhagavatamBook,
                    booksLink("ru", "Category-1/Category-2/Book-100"),
                    QStringLiteral("Шримад-Бхагаватам. Песнь 1"), QStringLiteral("Шри Гопала Даса"),
                    QStringLiteral("3 элемента"))
        << false;
    QTest::newRow("in the other language")
        << g_gitaBook << int(KC::English)
        << bookHtml(g_gitaBook, booksLink("en", "Category-1/Category-3/Book-101"),
                    QStringLiteral("Bhagavad-gītā As It Is"), QStringLiteral("Śrī Gopāla Dāsa"),
                    QStringLiteral("3 элемента"))
        << false;
    QTest::newRow("no author")
        << g_article << int(KC::English)
        << bookHtml(g_article, booksLink("en", "Category-4/Book-103"),
                    QStringLiteral("Notes of a Life"), QString(), QStringLiteral("1 элемент"))
        << true;
    QTest::newRow("library markup in the name, as stored")
        << g_markupBook << int(KC::English)
        << bookHtml(g_markupBook,
                    booksLink("en", "Category-1/Book-200"),
                    QStringLiteral("Book <i>200</i>"), QStringLiteral("Śrī Gopāla Dāsa"), QStringLiteral("0 элементов"))
        << false;
}

void TestFavoritesPage::bookCard()
{
    QFETCH(int, bookId);
    QFETCH(int, language);
    QFETCH(QString, card);
    QFETCH(bool, authorMissing);

    if (authorMissing)
        QTest::ignoreMessage(QtWarningMsg, "FavoritesFoundBook::getAuthorSpiritalName: author not found");
    const FavoritesFoundBook book(KestrovaDB::getThreadDB()->selectBookInfo(bookId, KC::Language(language)));
    QCOMPARE(m_creator->getFavoritesItem(3, book), card);
}

void TestFavoritesPage::favoriteCard_data()
{
    QTest::addColumn<QUuid>("uuid");
    QTest::addColumn<int>("tabId");
    QTest::addColumn<QString>("card");
    QTest::addColumn<int>("logType");
    QTest::addColumn<QString>("logLine");

    QTest::newRow("title, note and text")
        << g_favoriteReading << 3
        << favoriteHtml(g_favoriteReading, verseLink(g_favoriteReading, 3), QStringLiteral("Первый стих"), g_versePath,
                        QStringLiteral("marked text of 1.1.1"), QStringLiteral("note: Первый стих"))
        << int(QtDebugMsg) << QString();
    QTest::newRow("the link for another tab")
        << g_favoriteReading << 9
        << favoriteHtml(g_favoriteReading, verseLink(g_favoriteReading, 9), QStringLiteral("Первый стих"), g_versePath,
                        QStringLiteral("marked text of 1.1.1"), QStringLiteral("note: Первый стих"))
        << int(QtDebugMsg) << QString();
    QTest::newRow("neither title nor note: empty link text, no note block")
        << g_untitled << 3
        << favoriteHtml(g_untitled,
                        QStringLiteral("kestrova://openbook.ru/Category-1/Category-2/Book-100/Section-1/Section-1.1/"
                                       "Section-1.1.2-3/FavoriteItemId-%1?catalogTab=Categories&amp;tabId=3")
                            .arg(text(g_untitled)),
                        QString(), g_versePath.chopped(7) + QStringLiteral("Тексты 2–3"), QString(), QString())
        << int(QtDebugMsg) << QString();
    QTest::newRow("no section code: no link, damaged")
        << g_noSection << 3
        << favoriteHtml(g_noSection, QString(), QStringLiteral("Nowhere"), g_damaged, QString(), QString())
        << int(QtDebugMsg)
        << QStringLiteral("^HTMLCreator::getFavoritesItem: favorite\\(\\{%1\\}\\) section code is empty$")
               .arg(text(g_noSection));
    QTest::newRow("section not in the library: damaged")
        << g_lostSection << 3
        << favoriteHtml(g_lostSection, QString(), QStringLiteral("Lost"), g_damaged, QString(), QStringLiteral("kept"))
        << int(QtWarningMsg)
        << QStringLiteral("^HTMLCreator::getFavoritesItem: favorite\\(\\{%1\\}\\)\\. error: .+")
               .arg(text(g_lostSection));
}

void TestFavoritesPage::favoriteCard()
{
    QFETCH(QUuid, uuid);
    QFETCH(int, tabId);
    QFETCH(QString, card);
    QFETCH(int, logType);
    QFETCH(QString, logLine);

    if (!logLine.isEmpty())
        QTest::ignoreMessage(QtMsgType(logType), QRegularExpression(logLine));
    const FoundFavorite favorite = stored(uuid);
    QCOMPARE(m_creator->getFavoritesItem(tabId, favorite), card);
}

void TestFavoritesPage::shortening_data()
{
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("quoted");
    QTest::addColumn<QString>("noteShown");
    QTest::addColumn<QString>("quotedShown");

    const QString a149 = repeated("a", 149);
    const QString x799 = repeated("x", 799);
    QTest::newRow("note of 150 after trimming: whole")
        << QStringLiteral("  ") + a149 + QStringLiteral("&\n ") << QStringLiteral("q") << a149 + QStringLiteral("&amp;")
        << QStringLiteral("q");
    QTest::newRow("note of 151, & the 150th: the whole entity, then ...")
        << a149 + QStringLiteral("&b") << QStringLiteral("q") << a149 + QStringLiteral("&amp;...")
        << QStringLiteral("q");
    QTest::newRow("note of 151, & the 151st: no fragment of its entity")
        << a149 + QStringLiteral("b&") << QStringLiteral("q") << a149 + QStringLiteral("b...") << QStringLiteral("q");
    QTest::newRow("note of 151, a blank the 150th: trimmed again")
        << a149 + QStringLiteral(" b") << QStringLiteral("q") << a149 + QStringLiteral("...") << QStringLiteral("q");
    QTest::newRow("quoted text of exactly 800 markup characters: whole")
        << QStringLiteral("n") << QStringLiteral(" ") + repeated("<", 800) + QStringLiteral(" ") << QStringLiteral("n")
        << repeated("&lt;", 800);
    QTest::newRow("quoted text of 801, \" the 800th")
        << QStringLiteral("n") << x799 + QStringLiteral("\"y") << QStringLiteral("n")
        << x799 + QStringLiteral("&quot;...");
    QTest::newRow("quoted text of 801, & the 801st")
        << QStringLiteral("n") << x799 + QStringLiteral("y&") << QStringLiteral("n") << x799 + QStringLiteral("y...");
    QTest::newRow("quoted text of 801: a surrogate pair at the cut is kept whole or left out")
        << QStringLiteral("n") << x799 + QStringLiteral("\U0001F600") << QStringLiteral("n")
        << x799 + QStringLiteral("...");
}

void TestFavoritesPage::shortening()
{
    QFETCH(QString, note);
    QFETCH(QString, quoted);
    QFETCH(QString, noteShown);
    QFETCH(QString, quotedShown);

    std::shared_ptr<Favorite> record =
        favoriteRecord(QUuid::createUuid(), g_bhagavatamBook, KC::Russian, QStringLiteral("1.1.1"));
    record->setTitle(QStringLiteral("t"));
    record->setNote(note);
    record->setFavoriteText(quoted);
    const QUuid uuid = record->uuid();
    const FoundFavorite favorite(std::move(record));
    QCOMPARE(m_creator->getFavoritesItem(3, favorite),
             favoriteHtml(uuid, verseLink(uuid, 3), QStringLiteral("t"), g_versePath, quotedShown, noteShown));
}

void TestFavoritesPage::elementIds()
{
    const QUuid uuid(QStringLiteral("{6F1C6C56-0D8A-4B3F-9D19-3D0F1B1EABCD}"));
    QCOMPARE(HTMLCreator::getFavoriteFolderItemId(uuid),
             QStringLiteral("favoriteFolder-6f1c6c56-0d8a-4b3f-9d19-3d0f1b1eabcd"));
    QCOMPARE(HTMLCreator::getFavoriteItemId(uuid), QStringLiteral("favorite-6f1c6c56-0d8a-4b3f-9d19-3d0f1b1eabcd"));
}

void TestFavoritesPage::userTextsReachTheDomAsText_data()
{
    QTest::addColumn<QString>("input");

    QTest::newRow("less-than") << QStringLiteral("a < b > c");
    QTest::newRow("ampersand and entity look-alikes") << QStringLiteral("R&D &amp; &lt;x&gt; &#60; &");
    QTest::newRow("quotes") << QStringLiteral("say \"hi\" and 'bye'");
    QTest::newRow("script element") << QStringLiteral("<script>document.title='x'</script>");
    QTest::newRow("element with a handler") << QStringLiteral("<img src=x onerror=\"alert(1)\">");
    QTest::newRow("backtick") << QStringLiteral("run `rm` now");
    QTest::newRow("template placeholder") << QStringLiteral("${document.title} and $ {");
    QTest::newRow("line separator") << QStringLiteral("one") + QChar(0x2028) + QStringLiteral("two");
    QTest::newRow("comment opener and CDATA") << QStringLiteral("<!-- x --> <![CDATA[y]]>");
}

void TestFavoritesPage::userTextsReachTheDomAsText()
{
    QFETCH(QString, input);

    // The same text as a folder's name (page title and folder card) and as a favourite's title, note and
    // marked text.
    const QUuid folderUuid = QUuid::createUuid();
    FavoriteFolder folder;
    folder.setUuid(folderUuid);
    folder.setName(input);
    folder.setTimeOfChange(6000);
    KestrovaDB::getThreadDB()->insertFavoriteFolder(folder);
    const FavoritesFoundFolder foundFolder(KestrovaDB::getThreadDB()->selectFavoriteFolder(folderUuid));

    std::shared_ptr<Favorite> record =
        favoriteRecord(QUuid::createUuid(), g_bhagavatamBook, KC::Russian, QStringLiteral("1.1.1"));
    record->setTitle(input);
    record->setNote(input);
    record->setFavoriteText(input);
    const QString favoriteId = HTMLCreator::getFavoriteItemId(record->uuid());
    const FoundFavorite favorite(std::move(record));

    m_handler->page = m_creator->getFavoritesPage(std::make_shared<const FavoritesSearchSettings>(
        KC::Russian, KC::AllFavorites, std::vector<ParentHierarchyItem>{{KC::FavoriteFolder, text(folderUuid)}}));
    QSignalSpy loaded(m_page, &QWebEnginePage::loadFinished);
    m_page->load(QUrl(QStringLiteral("kestrova://favorites.ru/")));
    QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 30000);
    QVERIFY(loaded.first().first().toBool());

    // The cards go in as the favourites page logic hands them over: as script strings, through the page
    // script; then the text of each element, as the page's DOM holds it, and whether it holds text alone.
    const QStringList selectors = {QStringLiteral(".favorite-page-title"), QStringLiteral(".favorite-item-name"),
                                   QStringLiteral(".favorite-item-ref"),
                                   QStringLiteral("#%1 .favorite-item-text-block").arg(favoriteId),
                                   QStringLiteral(".favorite-item-note-text")};
    const QString script =
        QStringLiteral("appendFavorite(%1); appendFavorite(%2); "
                       "JSON.stringify(%3.map(s => Array.from(document.querySelectorAll(s)).map(e => ({"
                       "text: e.textContent, onlyText: Array.from(e.childNodes).every(n => n.nodeType === 3)}))))")
            .arg(jsString(m_creator->getFavoritesItem(3, foundFolder)),
                 jsString(m_creator->getFavoritesItem(3, favorite)),
                 QString::fromUtf8(
                     QJsonDocument(QJsonArray::fromStringList(selectors)).toJson(QJsonDocument::Compact)));
    std::optional<QString> answer;
    m_page->runJavaScript(script, [&answer](const QVariant &result) { answer = result.toString(); });
    QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 30000);

    const QJsonArray found = QJsonDocument::fromJson(answer->toUtf8()).array();
    QCOMPARE(found.size(), selectors.size());
    for (qsizetype i = 0; i < selectors.size(); ++i) {
        const QJsonArray elements = found.at(i).toArray();
        QVERIFY2(elements.size() == 1, qPrintable(selectors.at(i) + QStringLiteral(": ") + *answer));
        const QJsonObject element = elements.first().toObject();
        QCOMPARE(element.value(QStringLiteral("text")).toString(), input);
        QVERIFY2(element.value(QStringLiteral("onlyText")).toBool(), qPrintable(selectors.at(i)));
    }
    QCOMPARE(m_page->errors, QStringList());
}

KESTROVA_WEB_PAGE_TEST_MAIN(TestFavoritesPage)

#include "tst_favoritespage.moc"
