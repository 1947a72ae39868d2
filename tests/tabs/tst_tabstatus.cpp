#include "common/MessageLog.h"
#include "common/TestMain.h"

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "core/BookBase.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/ConverterPageStatus.h"
#include "tabs/PageSearchData.h"
#include "tabs/PageStatus.h"
#include "tabs/SearchDataStorage.h"
#include "tabs/TabStatus.h"
#include "tabs/TabStatusMngr.h"
#include "tabs/TabWebChannel.h"

#include <QSignalSpy>
#include <QVariantList>

#include <memory>

using KC = KestrovaConstants;

namespace {

// Stands in for the tab's QML item: records what the tab asks it to open.
class FakeTabItem : public QObject
{
    Q_OBJECT

public:
    QList<QVariant> opened;

    Q_INVOKABLE void openUrl(const QVariant &url) { opened.append(url); }
};

// A page state of a given kind, as a page logic would make it.
class KindPage : public PageStatus
{
public:
    explicit KindPage(UrlCreator::QueryType kind)
        : m_kind(kind)
    {
    }
    UrlCreator::QueryType type() const override { return m_kind; }

private:
    UrlCreator::QueryType m_kind;
};

QVariantList pathOf(std::initializer_list<std::pair<KC::CatalogItemType, QVariant>> items)
{
    QVariantList path;
    for (const auto &[type, id] : items)
        path.append(QVariantMap{{QStringLiteral("type"), int(type)}, {QStringLiteral("id"), id}});
    return path;
}

} // namespace

class TestTabStatus : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void idsAreNeverReused();
    void sameUrlTwiceChangesOnce();
    void catalogFollowsTheAddress_data();
    void catalogFollowsTheAddress();
    void unparsableAddressIsKeptAndReported();
    void unresolvableSlugChangesNothing();
    void resolvedSlugBecomesTheBookAddress();
    void readerPathWithoutLoading();
    void openers_data();
    void openers();
    void pageStateIsFollowed();
    void searchDataOfAnotherTab();
    void escapeJS_data();
    void escapeJS();
    void channelConvertsOnlyOnTheConverter_data();
    void channelConvertsOnlyOnTheConverter();

private:
    std::unique_ptr<ThreadLibrary> m_library;
    std::unique_ptr<TabStatusMngr> m_tabs;
    QStringList m_errors;
};

void TestTabStatus::initTestCase()
{
    m_library = std::make_unique<ThreadLibrary>();
    m_tabs = std::make_unique<TabStatusMngr>();
    ApplicationServices::setTabStatusMngr(m_tabs.get());
    ApplicationServices::setErrorReceiver([this](const QString &, const QString &message) { m_errors.append(message); });
}

void TestTabStatus::cleanupTestCase()
{
    ApplicationServices::setErrorReceiver(nullptr);
    ApplicationServices::setTabStatusMngr(nullptr);
}

void TestTabStatus::idsAreNeverReused()
{
    int firstId = 0;
    {
        TabStatus first;
        firstId = first.id();
        QCOMPARE(m_tabs->getTab(firstId), &first);
    }
    QTest::ignoreMessage(QtWarningMsg, "TabStatusMngr::getTab: Object not found");
    QCOMPARE(m_tabs->getTab(firstId), nullptr);
    TabStatus second;
    QCOMPARE(second.id(), firstId + 1);
}

void TestTabStatus::sameUrlTwiceChangesOnce()
{
    TabStatus tab;
    QSignalSpy urls(&tab, &TabStatus::urlChanged);
    QSignalSpy paths(&tab, &TabStatus::itemPathChanged);
    const QUrl book(QStringLiteral("kestrova://openbook.en/Category-3/Book-100/Section-1.2?catalogTab=Categories"));
    tab.setUrl(book);
    tab.setUrl(book);
    QCOMPARE(urls.count(), 1);
    QCOMPARE(paths.count(), 1);
    QCOMPARE(tab.bookId(), 100);
    QCOMPARE(tab.sectionCode(), QStringLiteral("1.2"));
    QCOMPARE(tab.pageType(), UrlCreator::OpenBook);
    QCOMPARE(tab.pageLanguage(), KC::English);

    // Another query item of the same page: a new address, the same catalogue path.
    tab.setUrl(QUrl(QStringLiteral("kestrova://openbook.en/Category-3/Book-100/Section-1.2?catalogTab=Authors")));
    QCOMPARE(urls.count(), 2);
    QCOMPARE(paths.count(), 1);
    QCOMPARE(tab.bookOfCatalog(), KC::Authors);
}

void TestTabStatus::catalogFollowsTheAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("catalog");

    // The tab starts in the Russian catalogue (the interface language of the tests).
    QTest::newRow("book under authors in Sanskrit")
        << "kestrova://openbook.st/Author-10/Book-100?catalogTab=Authors" << int(KC::SanskritCatalog);
    QTest::newRow("book under glossaries") << "kestrova://openbook.st/Book-100?catalogTab=Glossaries"
                                          << int(KC::GlossaryCatalog);
    QTest::newRow("favourites by books") << "kestrova://favorites.en?catalogTab=FavoritesByBooks"
                                         << int(KC::FavoritesCatalog);
    QTest::newRow("full-text search follows its language") << "kestrova://ftsearch.en?query=a" << int(KC::EnglishCatalog);
    QTest::newRow("word-by-word search") << "kestrova://wbwsearch.en?translation=a" << int(KC::WordByWordCatalog);
    QTest::newRow("search results leave it") << "kestrova://openbook.en/Book-100?catalogTab=SearchResults"
                                             << int(KC::RussianCatalog);
    QTest::newRow("no catalogue tab leaves it") << "kestrova://newtab.en" << int(KC::RussianCatalog);
}

void TestTabStatus::catalogFollowsTheAddress()
{
    QFETCH(QString, url);
    QFETCH(int, catalog);
    TabStatus tab;
    QCOMPARE(tab.catalog(), KC::RussianCatalog);
    tab.setUrl(QUrl(url));
    QCOMPARE(int(tab.catalog()), catalog);
}

void TestTabStatus::unparsableAddressIsKeptAndReported()
{
    TabStatus tab;
    m_errors.clear();
    QSignalSpy urls(&tab, &TabStatus::urlChanged);
    QTest::ignoreMessage(QtCriticalMsg, "Parse URL error (0x54256972)");
    const QUrl wrong(QStringLiteral("kestrova://nosuchpage.en/Book-100"));
    tab.setUrl(wrong);
    QCOMPARE(tab.url(), wrong);
    QCOMPARE(urls.count(), 1);
    QCOMPARE(tab.pageType(), UrlCreator::InvalidQuery);
    QTRY_COMPARE(m_errors, QStringList{QStringLiteral("Ошибка 0x54256972")});
}

void TestTabStatus::unresolvableSlugChangesNothing()
{
    TabStatus tab;
    const QUrl book(QStringLiteral("kestrova://openbook.en/Book-100?catalogTab=Categories"));
    tab.setUrl(book);
    QSignalSpy urls(&tab, &TabStatus::urlChanged);
    QSignalSpy paths(&tab, &TabStatus::itemPathChanged);
    m_errors.clear();
    kestrova::test::MessageLog log;
    tab.setUrl(QUrl(QStringLiteral("kestrova://openbookslug.en/Book-no-such-book")));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("Process slug error: ")), 1);
    QCOMPARE(tab.url(), book);
    QCOMPARE(tab.bookId(), 100);
    QCOMPARE(tab.catalog(), KC::EnglishCatalog);
    QCOMPARE(urls.count(), 0);
    QCOMPARE(paths.count(), 0);
    QTRY_COMPARE(m_errors.size(), 1);
}

void TestTabStatus::resolvedSlugBecomesTheBookAddress()
{
    const QString slug = KestrovaDB::getThreadDB()->selectBookBase(100)->slug;
    QVERIFY(!slug.isEmpty());
    TabStatus tab;
    const QUrl url(QStringLiteral("kestrova://openbookslug.en/Book-%1").arg(slug));
    tab.setUrl(url);
    QCOMPARE(tab.url(), url);
    QCOMPARE(tab.pageType(), UrlCreator::OpenBook);
    QCOMPARE(tab.bookId(), 100);
}

void TestTabStatus::readerPathWithoutLoading()
{
    TabStatus tab;
    tab.setUrl(QUrl(QStringLiteral("kestrova://openbook.en/Book-100/Section-1?catalogTab=Names")));
    QSignalSpy urls(&tab, &TabStatus::urlChanged);
    QSignalSpy paths(&tab, &TabStatus::itemPathChanged);
    tab.setItemPath({{KC::Book, 100}, {KC::Section, QStringLiteral("2")}, {KC::Section, QStringLiteral("2.1")}});
    QCOMPARE(urls.count(), 1);
    QCOMPARE(paths.count(), 1);
    QCOMPARE(tab.sectionCode(), QStringLiteral("2.1"));
    QCOMPARE(tab.url(), QUrl(QStringLiteral("kestrova://openbook.en/Book-100/Section-2/Section-2.1?catalogTab=Names&tabId=%1")
                                 .arg(tab.id())));
    // The same path again is no change.
    tab.setItemPath({{KC::Book, 100}, {KC::Section, QStringLiteral("2")}, {KC::Section, QStringLiteral("2.1")}});
    QCOMPARE(urls.count(), 1);
}

void TestTabStatus::openers_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("expected");

    QTest::newRow("book cover") << "openBookCover" << "kestrova://openbookcover.ru/Author-10/Book-100?catalogTab=Authors";
    QTest::newRow("author") << "openAuthor" << "kestrova://openauthor.ru/Author-10/Book-100?catalogTab=Authors";
    QTest::newRow("new tab") << "openBasePage" << "kestrova://newtab.st";
    QTest::newRow("converter") << "openConverter" << "kestrova://converter.st";
    QTest::newRow("glossary by names") << "openGlossary"
                                       << "kestrova://glossary.en/Author-10/Book-100/Category-7?catalogTab=GlossariesNames";
    QTest::newRow("all favourites") << "openAllFavorites" << "kestrova://favorites.en/FavoriteFolder-?catalogTab=AllFavorites&tabId=%1";
    QTest::newRow("favourites by books") << "openFavoritesByBooks"
                                         << "kestrova://favorites.ru?catalogTab=FavoritesByBooks&tabId=%1";
}

void TestTabStatus::openers()
{
    QFETCH(QString, opener);
    QFETCH(QString, expected);
    TabStatus tab;
    FakeTabItem item;
    tab.setTabItem(&item);
    tab.setLanguage(KC::Sanskrit);
    const QVariantList path = pathOf({{KC::Author, 10}, {KC::Book, 100}});
    if (opener == QLatin1String("openBookCover"))
        tab.openBookCover(KC::Russian, KC::Authors, path);
    else if (opener == QLatin1String("openAuthor"))
        tab.openAuthor(KC::Russian, KC::Authors, path);
    else if (opener == QLatin1String("openBasePage"))
        tab.openBasePage();
    else if (opener == QLatin1String("openConverter"))
        tab.openConverter();
    else if (opener == QLatin1String("openGlossary"))
        tab.openGlossary(KC::GlossariesNames, path, 7);
    else if (opener == QLatin1String("openAllFavorites"))
        tab.openAllFavorites();
    else if (opener == QLatin1String("openFavoritesByBooks"))
        tab.openFavoritesByBooks(KC::Russian);
    QCOMPARE(item.opened.size(), 1);
    QCOMPARE(item.opened.first().toUrl().toString(), expected.contains(QLatin1String("%1")) ? expected.arg(tab.id()) : expected);
}

void TestTabStatus::pageStateIsFollowed()
{
    TabStatus tab;
    QSignalSpy changes(&tab, &TabStatus::pageStatusChanged);
    {
        KindPage search(UrlCreator::FTSearch);
        tab.setPageStatus(&search);
        QCOMPARE(tab.pageStatusType(), UrlCreator::FTSearch);
        QVERIFY(tab.pageStatusIsSearch());
        KindPage favourites(UrlCreator::FavoritesSearch);
        tab.setPageStatus(&favourites);
        QVERIFY(!tab.pageStatusIsSearch());
        tab.setPageStatus(&search);
    }
    // Gone with its page logic: the tab forgets it.
    QCOMPARE(tab.pageStatus(), nullptr);
    QCOMPARE(tab.pageStatusType(), UrlCreator::InvalidQuery);
    QCOMPARE(changes.count(), 4);
}

void TestTabStatus::searchDataOfAnotherTab()
{
    TabStatus source;
    TabStatus tab;
    PageSearchData *stale = new PageSearchData(&tab);
    tab.searchDataStorage()->setSearchData(stale);
    QVERIFY(!tab.searchDataStorage()->hasSearchResults());
    QCOMPARE(tab.searchDataStorage()->getSearchUrl(), QString());

    // A book opened from a tab that shows no search: the tab keeps nothing.
    kestrova::test::MessageLog log;
    tab.setUrl(QUrl(QStringLiteral("kestrova://openbook.en/Book-100?tabId=%1").arg(source.id())));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("tryRestoreSearchResults: page status not found!")), 1);
    QCOMPARE(tab.searchDataStorage()->searchData(), nullptr);

    // A tab that was closed meanwhile.
    tab.searchDataStorage()->setSearchData(stale);
    const int closed = source.id() + 1000;
    QTest::ignoreMessage(QtWarningMsg, "TabStatusMngr::getTab: Object not found");
    tab.setUrl(QUrl(QStringLiteral("kestrova://openbook.en/Book-101?tabId=%1").arg(closed)));
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("tryRestoreSearchResults: page status not found!")), 2);
    QCOMPARE(tab.searchDataStorage()->searchData(), nullptr);

    // Favourites pages never keep a search.
    tab.searchDataStorage()->setSearchData(stale);
    tab.setUrl(QUrl(QStringLiteral("kestrova://favoritessearch.en?query=a")));
    QCOMPARE(tab.searchDataStorage()->searchData(), nullptr);
}

void TestTabStatus::escapeJS_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::addColumn<bool>("reserveWarning");

    QTest::newRow("empty") << QString() << QString() << false;
    QTest::newRow("line feed, quote, full stop")
        << "first line\nsaid \"so\" here." << "first line\\nsaid \\\"so\\\" here\\." << false;
    QTest::newRow("brackets") << "the [x] mark" << "the \\[x] mark" << false;
    QTest::newRow("control codes") << QString(QChar(1)) + QChar(31) << "\\u0001\\u001f" << true;
    QTest::newRow("script specials") << "$'()*+?\\^|" << "\\$\\'\\(\\)\\*\\+\\?\\\\\\^\\|" << true;
    QTest::newRow("left alone") << "{}/-" << "{}/-" << false;
    QTest::newRow("only full stops") << "...." << "\\.\\.\\.\\." << true;
    QTest::newRow("code quoted for a script") << "1\"2\\3\n" << "1\\\"2\\\\3\\n" << true;
}

void TestTabStatus::escapeJS()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QFETCH(bool, reserveWarning);
    kestrova::test::MessageLog log;
    QCOMPARE(PageStatus::escapeJS(text), escaped);
    QCOMPARE(log.count(QtWarningMsg, QStringLiteral("escapeJS: reserveSize < o.size()")), reserveWarning ? 1 : 0);
}

void TestTabStatus::channelConvertsOnlyOnTheConverter_data()
{
    QTest::addColumn<bool>("converterPage");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("error");

    // IAST to Cyrillic (Russian) and to Cyrillic IAST.
    QTest::newRow("converter") << true << "4" << "5" << QStringLiteral("карма") << QString();
    QTest::newRow("converter, through IAST") << true << "4" << "7" << QStringLiteral("карма") << QString();
    QTest::newRow("source that is no number") << true << "IAST" << "5" << QString() << "ERROR 0x18741571";
    QTest::newRow("target beyond int") << true << "4" << "99999999999" << QString() << "ERROR 0x18741574";
    // A number outside the list is refused before it becomes an encoding, also where the converter itself
    // would give equal encodings' text back unchanged.
    const auto refusal = [](const char *number) {
        return QStringLiteral("Кодировка %1 не поддерживается (ERROR 0x18741575)").arg(QLatin1String(number));
    };
    QTest::newRow("source 8") << true << "8" << "5" << QString() << refusal("8");
    QTest::newRow("target -1") << true << "4" << "-1" << QString() << refusal("-1");
    QTest::newRow("target 2147483647") << true << "4" << "2147483647" << QString() << refusal("2147483647");
    QTest::newRow("both 8") << true << "8" << "8" << QString() << refusal("8");
    QTest::newRow("reader page") << false << "4" << "5" << QString() << "ERROR 0x58578221";
}

void TestTabStatus::channelConvertsOnlyOnTheConverter()
{
    QFETCH(bool, converterPage);
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, result);
    QFETCH(QString, error);

    TabStatus tab;
    ConverterPageStatus converter;
    KindPage reader(UrlCreator::OpenBook);
    tab.setPageStatus(converterPage ? static_cast<PageStatus *>(&converter) : &reader);
    m_errors.clear();
    QCOMPARE(tab.webChannel()->convertText(QStringLiteral("karma"), source, target, false), result);
    if (error.isEmpty()) {
        QCoreApplication::processEvents();
        QCOMPARE(m_errors, QStringList{});
    } else {
        QTRY_COMPARE(m_errors, QStringList{error});
    }
    // A page state of the reader kind that is no reader has no favourites to tell of.
    if (!converterPage)
        QVERIFY(!tab.webChannel()->isExistsFovoritesInOpenedBook());
    tab.setPageStatus(nullptr);
}

KESTROVA_GUI_TEST_MAIN(TestTabStatus)
#include "tst_tabstatus.moc"
