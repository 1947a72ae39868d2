#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "LibraryFixture.h"
#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/Settings.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Favorite.h"
#include "core/KestrovaText.h"
#include "core/Person.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteLogic.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"

#include <memory>

using kestrova::test::MessageLog;
using KC = KestrovaConstants;

namespace {

const QByteArray g_head = "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"utf-8\">\n"
                          "    <link href=\"/resource/web/css/app.css\" rel=\"preload\" as=\"style\">\n"
                          "    <link href=\"/resource/web/css/app.css\" rel=\"stylesheet\">\n"
                          "  <script type=\"application/javascript\" src=\"/resource/web/js/qwebchannel.js\"></script>\n"
                          "  <script type=\"application/javascript\" src=\"/resource/web/js/myscript.js\"></script>\n";

using Entities = QList<QPair<int, QString>>; // type, the one paragraph

std::shared_ptr<const BookMngr::Item> item(quint64 index, const Entities &entities, bool withPart = true,
                                           const std::map<QString, QString> &attributes = {})
{
    auto section = std::make_shared<BookSection>();
    section->code = QStringLiteral("1.1");
    section->title = QStringLiteral("Глава");
    std::shared_ptr<BookPart> part;
    if (withPart) {
        part = std::make_shared<BookPart>();
        for (const auto &[type, paragraph] : entities)
            part->entities.push_back(std::make_shared<const BookEntity>(BookEntity::Type(type), attributes,
                                                                        std::vector<QString>{paragraph}));
    }
    auto result = std::make_shared<BookMngr::Item>();
    result->section = section;
    result->part = part;
    result->sectionIndex = index;
    return result;
}

std::shared_ptr<BookInfo> book(KC::Language language)
{
    auto info = std::make_shared<BookInfo>();
    info->id = 100;
    info->language = language;
    info->name = QStringLiteral("Книга");
    return info;
}

std::shared_ptr<Favorite> favorite(quint64 first, int startOffset, quint64 last, int endOffset)
{
    auto result = std::make_shared<Favorite>();
    result->setUuid(QUuid::createUuid());
    result->startSelectedPosition().setSectionCode(QStringLiteral("1.1"));
    result->startSelectedPosition().setSectionIndex(first);
    result->startSelectedPosition().setOffset(startOffset);
    result->endSelectedPosition().setSectionCode(QStringLiteral("1.1"));
    result->endSelectedPosition().setSectionIndex(last);
    result->endSelectedPosition().setOffset(endOffset);
    return result;
}

QString uuidOf(const std::shared_ptr<Favorite> &favorite)
{
    return favorite->uuid().toString(QUuid::WithoutBraces);
}

QString button(const std::shared_ptr<Favorite> &favorite)
{
    return QStringLiteral("<button type=\"button\" class=\"favorite-button\" favorite-span-id=\"favorite_%1_span_1\" "
                          "onclick=\"g_tabWebChannel.favoriteMessageButtonClicked('%1')\"><img "
                          "src=\"/resource/web/images/favorite_message.svg\" width=\"16\" height=\"16\"></button>")
        .arg(uuidOf(favorite));
}

} // namespace

class TestHTMLCreator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void frames_data();
    void frames();
    void readerFrameAndNewTabPage();
    void sections_data();
    void sections();
    void commentAuthor();
    void favoriteMarks();
    void staleFavoritesAreSkipped();

private:
    Settings m_settings;
    QStringList m_errors;
};

void TestHTMLCreator::initTestCase()
{
    KestrovaText::initTextTables();
    ApplicationServices::setSettings(&m_settings);
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors << message; });
}

void TestHTMLCreator::init()
{
    for (const auto setter : {&Settings::setShowSanskrit, &Settings::setShowDiacritic, &Settings::setShowWordByWord,
                              &Settings::setShowTranslate, &Settings::setShowComment})
        (m_settings.*setter)(true);
    ApplicationServices::setZoomFactor(1.0);
    ApplicationServices::setColorMode(KC::Dark);
    m_errors.clear();
}

void TestHTMLCreator::frames_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("colorMode");
    QTest::addColumn<bool>("togglesOff");
    QTest::addColumn<bool>("contentInner");
    QTest::addColumn<bool>("displayToggles");
    QTest::addColumn<QByteArray>("pageClass");
    QTest::addColumn<QList<QByteArray>>("scripts");
    QTest::addColumn<QByteArray>("onClick");
    QTest::addColumn<QByteArray>("tail"); // after the style sheet lines

    QTest::newRow("defaults") << 1.0 << int(KC::Dark) << false << true << false << QByteArray() << QList<QByteArray>()
                              << QByteArray()
                              << QByteArray("</head>\n<body>\n<div id=\"page\" class=\"invisible content-inner dark\">\n");
    QTest::newRow("zoom 1.25 and one script")
        << 1.25 << int(KC::Light) << false << true << false << QByteArray() << QList<QByteArray>{"book.js"}
        << QByteArray()
        << QByteArray("  <script type=\"application/javascript\" src=\"/resource/web/js/book.js\"></script></head>\n"
                      "<body style=\"zoom: 1.250000;\">\n<div id=\"page\" class=\"invisible content-inner light\">\n");
    QTest::newRow("two scripts") << 1.0 << int(KC::Light) << false << true << false << QByteArray()
                                 << QList<QByteArray>{"a.js", "b.js"} << QByteArray()
                                 << QByteArray("  <script type=\"application/javascript\" src=\"/resource/web/js/a.js\">"
                                               "</script>  <script type=\"application/javascript\" "
                                               "src=\"/resource/web/js/b.js\"></script></head>\n<body>\n<div "
                                               "id=\"page\" class=\"invisible content-inner light\">\n");
    QTest::newRow("all toggles off")
        << 1.0 << int(KC::Mixed) << true << true << true << QByteArray() << QList<QByteArray>() << QByteArray()
        << QByteArray("</head>\n<body>\n<div id=\"page\" class=\"invisible content-inner mixed hide-sanskrit "
                      "hide-diacritic hide-word-by-word hide-translate hide-comment\">\n");
    QTest::newRow("toggles on") << 1.0 << int(KC::Mixed) << false << true << true << QByteArray()
                                << QList<QByteArray>() << QByteArray()
                                << QByteArray("</head>\n<body>\n<div id=\"page\" class=\"invisible content-inner mixed\">\n");
    QTest::newRow("toggles off without the content classes")
        << 1.0 << int(KC::Dark) << true << false << true << QByteArray() << QList<QByteArray>() << QByteArray()
        << QByteArray("</head>\n<body>\n<div id=\"page\" class=\"invisible\">\n");
    QTest::newRow("page class") << 1.0 << int(KC::Mixed) << false << true << false << QByteArray("glossary-page")
                                << QList<QByteArray>() << QByteArray()
                                << QByteArray("</head>\n<body>\n<div id=\"page\" class=\"invisible content-inner mixed "
                                              "glossary-page\">\n");
    QTest::newRow("colour mode 0") << 1.0 << 0 << false << true << false << QByteArray() << QList<QByteArray>()
                                   << QByteArray()
                                   << QByteArray("</head>\n<body>\n<div id=\"page\" class=\"invisible content-inner\">\n");
    QTest::newRow("click handler") << 1.0 << int(KC::Dark) << false << true << false << QByteArray()
                                   << QList<QByteArray>() << QByteArray("contentClicked")
                                   << QByteArray("</head>\n<body>\n<div id=\"page\" class=\"invisible content-inner "
                                                 "dark\" onclick=\"contentClicked(this, event)\">\n");
}

void TestHTMLCreator::frames()
{
    QFETCH(double, zoom);
    QFETCH(int, colorMode);
    QFETCH(bool, togglesOff);
    QFETCH(bool, contentInner);
    QFETCH(bool, displayToggles);
    QFETCH(QByteArray, pageClass);
    QFETCH(QList<QByteArray>, scripts);
    QFETCH(QByteArray, onClick);
    QFETCH(QByteArray, tail);
    ApplicationServices::setZoomFactor(zoom);
    ApplicationServices::setColorMode(colorMode);
    for (const auto setter : {&Settings::setShowSanskrit, &Settings::setShowDiacritic, &Settings::setShowWordByWord,
                              &Settings::setShowTranslate, &Settings::setShowComment})
        (m_settings.*setter)(!togglesOff);

    HTMLCreator::InitPageSetitngs settings;
    settings.contentInner = contentInner;
    settings.displayToggles = displayToggles;
    settings.pageClass = pageClass;
    settings.scripts.assign(scripts.begin(), scripts.end());
    settings.onClick = onClick;
    MessageLog log;
    QByteArray page("kept");
    HTMLCreator().initPage(page, settings);
    QCOMPARE(page, "kept" + g_head + tail);
    QVERIFY(page.capacity() >= 10240 * 256);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Invalid color mode")), colorMode == 0 ? 1 : 0);
}

void TestHTMLCreator::readerFrameAndNewTabPage()
{
    m_settings.setShowSanskrit(false);
    const HTMLCreator creator;
    QCOMPARE(creator.getBookBase(),
             g_head
                 + "  <script type=\"application/javascript\" src=\"/resource/web/js/book.js\"></script></head>\n"
                   "<body>\n<div id=\"page\" class=\"invisible content-inner dark hide-sanskrit\" "
                   "onclick=\"contentClicked(this, event)\">\n<div id=\"content\">\n</div>\n</div>\n</body>\n</html>\n");
    QCOMPARE(QString::fromUtf8(creator.getNewTabPage(UrlCreatorImpl())),
             QString::fromUtf8(g_head)
                 + QStringLiteral("</head>\n<body>\n<div id=\"page\" class=\"invisible\">\n<div class=\"new-tab\"><h2>"
                                  "Новая вкладка</h2><div>Воспользуйтесь поиском <span class=\"gray-text-color\">"
                                  "(сверху)</span><br>или откройте любую книгу из каталога <span "
                                  "class=\"gray-text-color\">(слева)</span></div></div></div>\n</body>\n</html>\n"));
    QCOMPARE(creator.m_groupSeparator.size(), 15);
    // A second page builder keeps the labels.
    const HTMLCreator again;
    QCOMPARE(HTMLCreator::entityTypeLabel(KC::Sanskrit, BookEntity::Comment), QStringLiteral("Purport:"));
    QCOMPARE(HTMLCreator::entityTypeLabel(KC::Russian, BookEntity::Diacritic), QString());
}

void TestHTMLCreator::sections_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("withPart");
    QTest::addColumn<Entities>("entities");
    QTest::addColumn<QString>("html");

    const QString end = QStringLiteral("</div>");
    QTest::newRow("first section, Russian labels")
        << int(KC::Russian) << 0 << true
        << Entities{{2, "<p>s</p>"}, {4, "<p>w</p>"}, {5, "<p>t</p>"}, {6, "<p>c</p>"}}
        << "<div id=\"1.1\" class=\"book-page\" data-section-index=\"0\"><h1 class=\"book-title\">Книга</h1><h1 "
           "class=\"book-page-title\">Глава</h1><div><div class=\"paragraph paragraph--type-sanskrit\"><div><p>s</p>"
           "</div></div><div class=\"paragraph paragraph--type-word-by-word\"><div class=\"note\">Пословный перевод:"
           "</div><div><p>w</p></div></div><div class=\"paragraph paragraph--type-literary\"><div class=\"note\">"
           "Перевод:</div><div><p>t</p></div></div><div class=\"paragraph paragraph--type-comment\"><div "
           "class=\"note\">Комментарий:</div><div><p>c</p></div></div></div></div>";
    QTest::newRow("later section, Sanskrit book with English labels")
        << int(KC::Sanskrit) << 4 << true
        << Entities{{1, "u"}, {3, "d"}, {6, "c"}, {8, "x"}, {9, "q"}, {10, "r"}, {11, "?"}}
        << "<div id=\"1.1\" class=\"book-page\" data-section-index=\"4\"><h1 class=\"book-page-title\">Глава</h1><div>"
           "<div class=\"paragraph \"><div>u</div></div><div class=\"paragraph paragraph--type-diacritic\"><div>d"
           "</div></div><div class=\"paragraph paragraph--type-comment\"><div class=\"note\">Purport:</div><div>c"
           "</div></div><div class=\"paragraph paragraph--type-text\"><div>x</div></div><div class=\"paragraph "
           "paragraph--type-sanskrit\"><div>q</div></div><div class=\"paragraph "
           "paragraph--type-quote-sanskrit-translate\"><div>r</div></div><div class=\"paragraph \"><div>?</div></div>"
           "</div></div>";
    QTest::newRow("no text") << int(KC::English) << 2 << false << Entities()
                             << "<div id=\"1.1\" class=\"book-page\" data-section-index=\"2\"><h1 "
                                "class=\"book-page-title\">Глава</h1></div>";
    QTest::newRow("comment-plus without author")
        << int(KC::English) << 1 << true << Entities{{7, "p"}}
        << "<div id=\"1.1\" class=\"book-page\" data-section-index=\"1\"><h1 class=\"book-page-title\">Глава</h1><div>"
           "<div class=\"paragraph paragraph--type-comment-plus\"><div class=\"note\">Purport:</div><div>p</div></div>"
           "</div></div>";
}

void TestHTMLCreator::sections()
{
    QFETCH(int, language);
    QFETCH(int, index);
    QFETCH(bool, withPart);
    QFETCH(Entities, entities);
    QFETCH(QString, html);
    MessageLog log;
    QCOMPARE(HTMLCreator().getBookSection(book(KC::Language(language)), item(quint64(index), entities, withPart),
                                          nullptr),
             html);
    const auto has = [&entities](int type) {
        return std::any_of(entities.begin(), entities.end(), [type](const auto &entity) { return entity.first == type; });
    };
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("getBookSection: Unknown type")), has(11) ? 1 : 0);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Commentary author unavailable")), has(7) ? 1 : 0);
}

void TestHTMLCreator::commentAuthor()
{
    ThreadLibrary library;
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    const std::shared_ptr<Person> person =
        db->selectPersonSpiritalName(KC::English, HTMLCreator::commentAuthorShortSlug);
    UrlCreatorImpl author;
    author.createPath(db, KC::English, KC::Authors, person->id, KC::Author);
    const QString label = QStringLiteral("<div class=\"note\">Purport by <a href=\"%1\">%2:</a></div>")
                              .arg(author.toString().toHtmlEscaped(), person->spiritualName.at(KC::English).toHtmlEscaped());
    // The long slug is tried first, then the short one the library knows.
    for (const QString &slug : {HTMLCreator::commentAuthorSlug, HTMLCreator::commentAuthorShortSlug}) {
        const QString html = HTMLCreator().getBookSection(
            book(KC::English), item(1, {{7, "p"}}, true, {{QStringLiteral("author-id"), slug}}), nullptr);
        QVERIFY2(html.contains(label), qPrintable(html));
    }
    QCOMPARE(HTMLCreator::commentAuthorSlug.size(), 20);
    QCOMPARE(HTMLCreator::commentAuthorShortSlug.size(), 11);
}

void TestHTMLCreator::favoriteMarks()
{
    ThreadLibrary library;
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    const HTMLCreator creator;
    // Plain text of a section after the first: "Глава" then "abcdef".
    const Entities text{{1, "<p>abcdef</p>"}};
    const QString head = QStringLiteral("<div id=\"1.1\" class=\"book-page\" data-section-index=\"%1\">");
    const QString title = QStringLiteral("<h1 class=\"book-page-title\">Глава</h1>");

    // In one section: its button and one span with the id over "bc".
    {
        FavoriteLogic logic(db, nullptr);
        const auto one = favorite(1, 6, 1, 8);
        logic.addFavoriteInMap(one);
        QCOMPARE(creator.getBookSection(book(KC::English), item(1, text), &logic),
                 head.arg(1) + button(one) + title
                     + QStringLiteral("<div><div class=\"paragraph \"><div><p>a<span id=\"favorite_%1_span_1\" "
                                      "class=\"favorite\">bc</span>def</p></div></div></div></div>")
                           .arg(uuidOf(one)));
        QCOMPARE(logic.returnedFavoriteCount(), 1u);
    }
    // Over three sections: the id and the button in the first, plain spans over the middle one's whole
    // content, headings included, and up to the end offset in the last.
    {
        FavoriteLogic logic(db, nullptr);
        const auto three = favorite(1, 6, 3, 7);
        logic.addFavoriteInMap(three);
        const QString first = creator.getBookSection(book(KC::English), item(1, text), &logic);
        const QString middle = creator.getBookSection(book(KC::English), item(2, text), &logic);
        const QString last = creator.getBookSection(book(KC::English), item(3, text), &logic);
        QVERIFY(first.startsWith(head.arg(1) + button(three)));
        QVERIFY(first.contains(QStringLiteral("<p>a<span id=\"favorite_%1_span_1\" class=\"favorite\">bcdef</span></p>")
                                   .arg(uuidOf(three))));
        QVERIFY(!middle.contains(QStringLiteral("button")) && !middle.contains(QStringLiteral("span id=")));
        QCOMPARE(middle, head.arg(2) + QStringLiteral("<span class=\"favorite\">") + title
                             + QStringLiteral("<div><div class=\"paragraph \"><div><p>abcdef</p></div></div></div></span></div>"));
        QCOMPARE(last, head.arg(3) + QStringLiteral("<span class=\"favorite\">") + title
                           + QStringLiteral("</span><div><div class=\"paragraph \"><div><p><span class=\"favorite\">ab</span>"
                                            "cdef</p></div></div></div></div>"));
    }
    // From offset 0: the marks begin at the first heading; two favourites over one text both apply.
    {
        FavoriteLogic logic(db, nullptr);
        const auto whole = favorite(1, 0, 1, 11);
        const auto inner = favorite(1, 7, 1, 9);
        logic.addFavoriteInMap(whole);
        logic.addFavoriteInMap(inner);
        const QString html = creator.getBookSection(book(KC::English), item(1, text), &logic);
        QVERIFY2(html.contains(QStringLiteral("<span id=\"favorite_%1_span_1\" class=\"favorite\">").arg(uuidOf(whole))
                               + title + QStringLiteral("</span>")),
                 qPrintable(html));
        QVERIFY2(html.contains(QStringLiteral("id=\"favorite_%1_span_1\" class=\"favorite\">cd</span>").arg(uuidOf(inner))),
                 qPrintable(html));
        QCOMPARE(html.count(QStringLiteral("class=\"favorite-button\"")), 2);
    }
    // Without a favourites logic no mark at all.
    QVERIFY(!creator.getBookSection(book(KC::English), item(1, text), nullptr).contains(QStringLiteral("favorite")));
    QVERIFY(m_errors.isEmpty());
}

void TestHTMLCreator::staleFavoritesAreSkipped()
{
    ThreadLibrary library;
    const HTMLCreator creator;
    const Entities text{{1, "<p>abcdef</p>"}};
    FavoriteLogic logic(KestrovaDB::getThreadDB(), nullptr);
    // Past the section's text, and ending at offset 0: neither can be marked.
    logic.addFavoriteInMap(favorite(1, 6, 1, 80));
    logic.addFavoriteInMap(favorite(2, 3, 3, 0));
    const auto good = favorite(1, 6, 1, 8);
    logic.addFavoriteInMap(good);
    MessageLog log;
    const QString first = creator.getBookSection(book(KC::English), item(1, text), &logic);
    const QString last = creator.getBookSection(book(KC::English), item(3, text), &logic);
    QVERIFY(first.contains(QStringLiteral("class=\"favorite\">bc</span>")));
    QVERIFY(last.contains(QStringLiteral("<p>abcdef</p>")));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("ERROR 0x858f9F51")), 2);
    // The user hears of it once for the book.
    QCOMPARE(m_errors, QStringList{"Не удалось загрузить избранное.\nЕсли проблема повторится, то попробуйте удалить "
                                   "избранное для этой книги."});
}

KESTROVA_TEST_MAIN(TestHTMLCreator)
#include "tst_htmlcreator.moc"
