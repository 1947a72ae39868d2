/*
 * Checks how search requests compare with one another and how they are cloned, for full-text and
 * for favourites requests. Helpers build a filled-in baseline; data tables then supply either an
 * edit to a clone of it or a ready pair of requests, with the grade that compare() must give in
 * both directions. The grades are 0 for equal, 2 for a difference in sort order alone and 1 for
 * other differences. The clone tests rely on compare() returning 0 to show that a copy is
 * complete, then edit the copy or look at the target given.
 */
#include "common/TestMain.h"

#include "core/Exception.h"
#include "search/FTSearchSettings.h"
#include "search/FavoritesSearchSettings.h"

#include <functional>

namespace {

using KC = KestrovaConstants;
using Change = std::function<void(FTSearchSettings &)>;

// A request of another kind, for what a full-text request must not be mixed with.
class OtherSettings : public SearchSettings
{
public:
    using SearchSettings::SearchSettings;
    KC::SearchType searchType() const override { return KC::GlossarySearch; }
    std::shared_ptr<SearchSettings> clone(const std::shared_ptr<SearchSettings> &target) const override
    {
        // The base clone does the copying but refuses a null target, so the substitute is made
        // here, where the concrete type is known. A target that was given goes on to the base as
        // it is, which throws if its kind is wrong.
        return SearchSettings::clone(target ? target : std::make_shared<OtherSettings>());
    }
};

std::shared_ptr<FTSearchSettings> request()
{
    // The rows need something to change: the query has capitals for toLower() to lower, and exact
    // match is still off.
    auto settings = std::make_shared<FTSearchSettings>(KC::Russian, ContentType(false, false, false),
                                                       QStringLiteral("Кришна AND любовь"));
    // Each list holds two entries, so that a row can reorder it or drop one. These ids are not
    // ascending: sorting before comparing would hide the reordered row {1, 3}.
    settings->categories = {3, 1};
    settings->books = {100, 101};
    settings->sections = {QStringLiteral("1.1"), QStringLiteral("2.4-6")};
    return settings;
}

using Path = std::vector<ParentHierarchyItem>;

// The two ids differ in their last digit alone, so a comparison has to look at the whole text.
const QString g_reading = QStringLiteral("6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0001");
const QString g_verses = QStringLiteral("6f1c6c56-0d8a-4b3f-9d19-3d0f1b1e0002");

std::shared_ptr<FavoritesSearchSettings> favoritesPage(const Path &path, KC::CatalogTab tab = KC::AllFavorites,
                                                       KC::Language language = KC::Russian)
{
    return std::make_shared<FavoritesSearchSettings>(language, tab, path);
}

// Starts as a page and becomes a text search through setQuery(), so each row built with this also
// runs that conversion.
std::shared_ptr<FavoritesSearchSettings> favoritesText(const QString &text, KC::SearchSort sort = KC::ByRelevance)
{
    auto settings = favoritesPage({{KC::FavoriteFolder, g_reading}});
    settings->setQuery(text);
    settings->searchSort = sort;
    return settings;
}

} // namespace

// Test columns need a type known to Qt's meta-type system, which does not know this std::function
// by itself. The macro has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(Change)

class TestSearchSettings : public QObject
{
    Q_OBJECT

private slots:
    void compareGrades_data();
    void compareGrades();
    void anotherKindIsAnotherSearch();
    void cloneIsAnIndependentCopy();
    void cloneRefusesWrongTargets();
    void favoritesCompareGrades_data();
    void favoritesCompareGrades();
    void favoritesRequestKinds();
    void favoritesCloneIsAnIndependentCopy();
};

void TestSearchSettings::compareGrades_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("grade");
    // The empty edit also shows that clone() copies whatever compare() looks at.
    QTest::newRow("equal") << Change([](FTSearchSettings &) {}) << 0;
    QTest::newRow("order") << Change([](FTSearchSettings &s) { s.searchSort = KC::ByCatalog; }) << 2;
    QTest::newRow("language") << Change([](FTSearchSettings &s) { s.language = KC::English; }) << 1;
    // Two differences at once: 1 outweighs 2, since sorting cannot turn results in one language
    // into results in another. Testing the order first and returning at once would give 2.
    QTest::newRow("language and order") << Change([](FTSearchSettings &s) {
        s.language = KC::English;
        s.searchSort = KC::ByMatch;
    }) << 1;
    QTest::newRow("query letter case") << Change([](FTSearchSettings &s) { s.query = s.query.toLower(); }) << 1;
    QTest::newRow("query and order") << Change([](FTSearchSettings &s) {
        s.query += QLatin1Char('*');
        s.searchSort = KC::ByCatalog;
    }) << 1;
    QTest::newRow("content type code") << Change([](FTSearchSettings &s) { s.contentType.setExactMatch(true); })
                                       << 1;
    QTest::newRow("content type suffix") << Change([](FTSearchSettings &s) { s.contentType.suffix = L"wwo"; })
                                         << 1;
    // Order counts in the lists: {3, 1} and {1, 3} hold the same ids but are different requests.
    QTest::newRow("categories reordered") << Change([](FTSearchSettings &s) { s.categories = {1, 3}; }) << 1;
    // {3} is the beginning of {3, 1}, so comparing only the common length would miss this change.
    QTest::newRow("categories shorter") << Change([](FTSearchSettings &s) { s.categories.pop_back(); }) << 1;
    QTest::newRow("books reordered") << Change([](FTSearchSettings &s) { s.books = {101, 100}; }) << 1;
    QTest::newRow("sections reordered") << Change([](FTSearchSettings &s) { s.sections.swapItemsAt(0, 1); }) << 1;
    QTest::newRow("sections longer") << Change([](FTSearchSettings &s) { s.sections.append("3"); }) << 1;
    QTest::newRow("search in book") << Change([](FTSearchSettings &s) { s.searchInBook = 100; }) << 1;
}

// The grade decides whether finished results are searched again (1) or only sorted again (2).
void TestSearchSettings::compareGrades()
{
    QFETCH(Change, change);
    QFETCH(int, grade);
    const std::shared_ptr<const FTSearchSettings> original = request();
    // The static cast relies on clone(nullptr) making an object of the request's own class, which
    // cloneIsAnIndependentCopy checks with a dynamic cast.
    const auto changed = std::static_pointer_cast<FTSearchSettings>(original->clone(nullptr));
    change(*changed);
    QCOMPARE(original->compare(changed), grade);
    QCOMPARE(changed->compare(original), grade);
}

void TestSearchSettings::anotherKindIsAnotherSearch()
{
    const auto fullText = request();
    const auto other = std::make_shared<OtherSettings>(KC::Russian);
    QCOMPARE(fullText->compare(other), 1);
    QCOMPARE(other->compare(fullText), 1);
    // Having nothing to compare with counts as another search and is not an error.
    QCOMPARE(fullText->compare(nullptr), 1);
    // Two separate but equal objects give 0, so the 1 above comes neither from comparing addresses
    // nor from OtherSettings being unequal to everything.
    QCOMPARE(other->compare(std::make_shared<OtherSettings>(KC::Russian)), 0);
}

void TestSearchSettings::cloneIsAnIndependentCopy()
{
    const auto original = request();
    // These fields get values other than those of request(); a clone that left one out could
    // otherwise still compare equal.
    original->searchSort = KC::ByMatch;
    original->searchInBook = 101;
    original->contentType = ContentType(true, false, false, L"wwo");
    const auto copy = std::dynamic_pointer_cast<FTSearchSettings>(original->clone(nullptr));
    QVERIFY(copy);
    QVERIFY(copy != original);
    QCOMPARE(original->compare(copy), 0);
    QCOMPARE(copy->searchSort, KC::ByMatch);

    // Each list is changed in its own way: one grows, one is emptied, one has an element replaced.
    // Shared storage would show in the original.
    copy->categories.push_back(7);
    copy->books.clear();
    copy->sections[0] = QStringLiteral("9");
    QCOMPARE(original->categories, std::vector<int>({3, 1}));
    QCOMPARE(original->books, std::vector<int>({100, 101}));
    QCOMPARE(original->sections.first(), QStringLiteral("1.1"));

    // Into a request that exists already: every field is overwritten.
    const auto target = std::make_shared<FTSearchSettings>();
    // The original has ByMatch, so a grade of 0 below needs the sort order to be overwritten too.
    target->searchSort = KC::ByCatalog;
    // The answer is the target itself and not a new object, so whoever holds the target sees the
    // new contents.
    QCOMPARE(original->clone(target), std::shared_ptr<SearchSettings>(target));
    QCOMPARE(original->compare(target), 0);
}

void TestSearchSettings::cloneRefusesWrongTargets()
{
    const auto fullText = request();
    // The qualified call goes past the override to the base. The override would replace the null
    // by a new object, and the base's check would not be reached.
    QVERIFY_THROWS_EXCEPTION(Exception, fullText->SearchSettings::clone(nullptr));
    try {
        fullText->SearchSettings::clone(nullptr);
    } catch (const Exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("clone must not be null"));
    }
    // A target of another kind keeps what it was.
    const auto other = std::make_shared<OtherSettings>(KC::Sanskrit);
    QVERIFY_THROWS_EXCEPTION(Exception, fullText->clone(other));
    // Sanskrit is the marker: the request is Russian, so copying the language before checking the
    // kind would show here.
    QCOMPARE(other->language, KC::Sanskrit);
    QVERIFY_THROWS_EXCEPTION(Exception, OtherSettings(KC::English).clone(std::make_shared<FTSearchSettings>()));
}

void TestSearchSettings::favoritesCompareGrades_data()
{
    // Qt checks a value's type against the column and does not convert, so each pointer is wrapped
    // in the base type by hand. The base type lets one table hold pages, texts and another kind.
    QTest::addColumn<SearchSettingsConstPtr>("first");
    QTest::addColumn<SearchSettingsConstPtr>("second");
    QTest::addColumn<int>("grade");

    const Path folders{{KC::FavoriteFolder, g_reading}, {KC::FavoriteFolder, g_verses}};
    // Changes the object behind the pointer, so it is given only pages made on the spot; a shared
    // one would alter other rows.
    const auto sorted = [](std::shared_ptr<FavoritesSearchSettings> settings) {
        settings->searchSort = KC::ByCatalog;
        return settings;
    };
    QTest::newRow("same page") << SearchSettingsConstPtr(favoritesPage(folders))
                               << SearchSettingsConstPtr(favoritesPage(folders)) << 0;
    QTest::newRow("same page, other order") << SearchSettingsConstPtr(favoritesPage(folders))
                                            << SearchSettingsConstPtr(sorted(favoritesPage(folders))) << 2;
    QTest::newRow("other language") << SearchSettingsConstPtr(favoritesPage(folders))
                                    << SearchSettingsConstPtr(favoritesPage(folders, KC::AllFavorites, KC::English))
                                    << 1;
    QTest::newRow("other tab") << SearchSettingsConstPtr(favoritesPage({}))
                               << SearchSettingsConstPtr(favoritesPage({}, KC::FavoritesByBooks)) << 1;
    // The first items are equal and the second differ, so a comparison that stopped after one item
    // would give 0.
    QTest::newRow("path item ids differ")
        << SearchSettingsConstPtr(favoritesPage(folders))
        << SearchSettingsConstPtr(favoritesPage({{KC::FavoriteFolder, g_reading}, {KC::FavoriteFolder, g_reading}}))
        << 1;
    QTest::newRow("path item ids differ, other order too")
        << SearchSettingsConstPtr(favoritesPage({{KC::Book, 100}}, KC::FavoritesByBooks))
        << SearchSettingsConstPtr(sorted(favoritesPage({{KC::Book, 101}}, KC::FavoritesByBooks))) << 1;
    // Both ids are the text "100"; the item type alone tells them apart.
    QTest::newRow("path item types differ")
        << SearchSettingsConstPtr(favoritesPage({{KC::Section, QStringLiteral("100")}}, KC::FavoritesByBooks))
        << SearchSettingsConstPtr(favoritesPage({{KC::Book, QStringLiteral("100")}}, KC::FavoritesByBooks)) << 1;
    QTest::newRow("path shorter") << SearchSettingsConstPtr(favoritesPage(folders))
                                  << SearchSettingsConstPtr(favoritesPage({folders.front()})) << 1;
    QTest::newRow("page and text") << SearchSettingsConstPtr(favoritesPage({{KC::FavoriteFolder, g_reading}}))
                                   << SearchSettingsConstPtr(favoritesText(QStringLiteral("гита"))) << 1;
    QTest::newRow("same text") << SearchSettingsConstPtr(favoritesText(QStringLiteral("гита")))
                               << SearchSettingsConstPtr(favoritesText(QStringLiteral("гита"))) << 0;
    QTest::newRow("same text, other order")
        << SearchSettingsConstPtr(favoritesText(QStringLiteral("гита")))
        << SearchSettingsConstPtr(favoritesText(QStringLiteral("гита"), KC::ByMatch)) << 2;
    QTest::newRow("text letter case") << SearchSettingsConstPtr(favoritesText(QStringLiteral("гита")))
                                      << SearchSettingsConstPtr(favoritesText(QStringLiteral("Гита"))) << 1;
    // A search for empty text and a page with an empty path stay different requests, though
    // neither has any content to compare.
    QTest::newRow("empty text and no text") << SearchSettingsConstPtr(favoritesText(QString()))
                                            << SearchSettingsConstPtr(std::make_shared<FavoritesSearchSettings>(
                                                   KC::Russian, KC::AllFavorites, Path{}))
                                            << 1;
    QTest::newRow("nothing set") << SearchSettingsConstPtr(std::make_shared<FavoritesSearchSettings>())
                                 << SearchSettingsConstPtr(std::make_shared<FavoritesSearchSettings>()) << 0;
    QTest::newRow("another kind") << SearchSettingsConstPtr(favoritesText(QString()))
                                  << SearchSettingsConstPtr(std::make_shared<OtherSettings>(KC::Russian)) << 1;
}

void TestSearchSettings::favoritesCompareGrades()
{
    QFETCH(SearchSettingsConstPtr, first);
    QFETCH(SearchSettingsConstPtr, second);
    QFETCH(int, grade);
    // Both directions matter because the object asked chooses the code: in the last row the second
    // call runs the compare() that OtherSettings inherits.
    QCOMPARE(first->compare(second), grade);
    QCOMPARE(second->compare(first), grade);
}

void TestSearchSettings::favoritesRequestKinds()
{
    const FavoritesSearchSettings none;
    QCOMPARE(none.searchType(), KC::FavoritesSearch);
    QCOMPARE(none.language, KC::InvalidLanguage);
    QVERIFY(!none.showFavoritesPageSettings() && !none.searchByText());

    // A page request turned into a text search keeps its language and forgets the page.
    const auto settings = favoritesPage({{KC::Book, 100}}, KC::FavoritesByBooks, KC::English);
    QCOMPARE(settings->showFavoritesPageSettings()->catalogTab, KC::FavoritesByBooks);
    QVERIFY(!settings->searchByText());
    settings->setQuery(QStringLiteral("лотос"));
    QVERIFY(!settings->showFavoritesPageSettings());
    // Comparing with an optional checks in one step that a text is there and what it says.
    QCOMPARE(settings->searchByText(), std::optional<QString>(QStringLiteral("лотос")));
    QCOMPARE(settings->language, KC::English);
}

void TestSearchSettings::favoritesCloneIsAnIndependentCopy()
{
    const auto original = favoritesPage({{KC::FavoriteFolder, g_reading}, {KC::FavoriteFolder, g_verses}});
    original->searchSort = KC::ByMatch;
    const auto copy = std::dynamic_pointer_cast<FavoritesSearchSettings>(original->clone(nullptr));
    QVERIFY(copy);
    QVERIFY(copy != original);
    QCOMPARE(original->compare(copy), 0);
    QCOMPARE(copy->searchSort, KC::ByMatch);
    // This drops the copy's page; the original must keep its own, with both path items.
    copy->setQuery(QStringLiteral("x"));
    QVERIFY(original->showFavoritesPageSettings());
    QCOMPARE(original->showFavoritesPageSettings()->path.size(), size_t(2));
    QVERIFY(!original->searchByText());

    // Into a request that exists already: the page it had is replaced by the text of the one cloned.
    const auto text = favoritesText(QStringLiteral("гита"));
    const auto target = favoritesPage({});
    QCOMPARE(text->clone(target), std::shared_ptr<SearchSettings>(target));
    QVERIFY(!target->showFavoritesPageSettings());
    QCOMPARE(text->compare(target), 0);

    const auto other = std::make_shared<OtherSettings>(KC::Sanskrit);
    QVERIFY_THROWS_EXCEPTION(Exception, text->clone(other));
    QCOMPARE(other->language, KC::Sanskrit);
}

// The class with Q_OBJECT is declared in this source file, so its moc output is included after it.
KESTROVA_TEST_MAIN(TestSearchSettings)

#include "tst_searchsettings.moc"
