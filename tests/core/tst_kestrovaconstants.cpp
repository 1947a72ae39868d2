/*
 * Checks how KestrovaConstants turns its enumerations into text and back, and what it gives for
 * input that matches nothing. Qt Test calls the private slots one after another, and a slot whose
 * name ends in _data first fills the table from which the slot of the same name is run once per
 * row. The slots keep no state in the test object, so none relies on another having run. The last
 * slot repeats some conversions on two threads at once.
 */
#include "common/TestMain.h"

#include "core/KestrovaConstants.h"

#include <QThread>

#include <memory>

using KC = KestrovaConstants;

class TestKestrovaConstants : public QObject
{
    Q_OBJECT

private slots:
    void shortCodes_data();
    void shortCodes();
    void languageNames();
    void localeOfLanguage();
    void allLanguagesOrder();
    void enumTexts();
    void enumFromText_data();
    void enumFromText();
    void tablesPerThread();
};

void TestKestrovaConstants::shortCodes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("language");
    QTest::addColumn<bool>("warns");
    // The enumeration value travels as int, so the column needs no metatype for the enumeration
    // itself.
    QTest::newRow("en") << "en" << int(KC::English) << false;
    QTest::newRow("ru") << "ru" << int(KC::Russian) << false;
    QTest::newRow("st is Sanskrit") << "st" << int(KC::Sanskrit) << false;
    // Sanskrit answers to "st" alone, so "sa" has to give InvalidLanguage together with a warning.
    QTest::newRow("sa is not") << "sa" << int(KC::InvalidLanguage) << true;
    QTest::newRow("case-sensitive") << "EN" << int(KC::InvalidLanguage) << true;
}

void TestKestrovaConstants::shortCodes()
{
    QFETCH(QString, code);
    QFETCH(int, language);
    QFETCH(bool, warns);
    // The message must be announced before the call that prints it, and the row fails if it never
    // comes. The expression only looks for the function name, so the rest of the wording may
    // change.
    if (warns)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("languageFromShortString")));
    QCOMPARE(int(KC::languageFromShortString(code)), language);
    // Only the rows without a warning hold a real language, so only they can be taken back: "st"
    // becomes Sanskrit and Sanskrit becomes "st" again.
    if (!warns)
        QCOMPARE(KC::languageToShortString(KC::Language(language)), code);
}

void TestKestrovaConstants::languageNames()
{
    QCOMPARE(KC::languageToString(KC::Sanskrit), QStringLiteral("Sanskrit"));
    QCOMPARE(KC::languageFromString(QStringLiteral("Russian")), KC::Russian);
    // The convert... methods are called on an object, while the other conversions here are static.
    QCOMPARE(KC().convertLanguageToString(KC::English), QStringLiteral("English"));
    QCOMPARE(KC::languageToStringTr(KC::Russian), QStringLiteral("Русский"));

    QTest::ignoreMessage(QtWarningMsg, "languageFromString: Not found");
    // Names are matched with their case: "Russian" is found above, "russian" is not.
    QCOMPARE(KC::languageFromString(QStringLiteral("russian")), KC::InvalidLanguage);
    QTest::ignoreMessage(QtWarningMsg, "languageToString: Invalid language");
    QVERIFY(KC::languageToString(KC::InvalidLanguage).isEmpty());
    QTest::ignoreMessage(QtWarningMsg, "languageToStringTr: Invalid language");
    // 7 names no language, so the translated lookup must warn and return an empty string instead
    // of reading past its entries.
    QVERIFY(KC::languageToStringTr(KC::Language(7)).isEmpty());
}

void TestKestrovaConstants::localeOfLanguage()
{
    QCOMPARE(KC::languageToLocale(KC::English).language(), QLocale::English);
    QCOMPARE(KC::languageToLocale(KC::Russian).language(), QLocale::Russian);
    QTest::ignoreMessage(QtWarningMsg, "languageToLocale: Invalid language");
    // Sanskrit is a valid language without a locale of its own: the call warns and falls back to
    // AnyLanguage.
    QCOMPARE(KC::languageToLocale(KC::Sanskrit), QLocale(QLocale::AnyLanguage));
}

void TestKestrovaConstants::allLanguagesOrder()
{
    // Comparing whole vectors fixes the order as well as the content, so reordering the languages
    // breaks this case.
    const std::vector<KC::Language> expected{KC::Russian, KC::English, KC::Sanskrit};
    QVERIFY(KC::getAllLanguages() == expected);
}

void TestKestrovaConstants::enumTexts()
{
    QCOMPARE(KC::catalogTabToString(KC::Categories), QStringLiteral("Categories"));
    QCOMPARE(KC::catalogTabToString(KC::FavoritesByBooks), QStringLiteral("FavoritesByBooks"));
    QVERIFY(KC::catalogTabToString(KC::InvalidCatalogTab).isEmpty());
    QCOMPARE(KC::catalogItemTypeToString(KC::SRItemId), QStringLiteral("SRItemId"));
    QVERIFY(KC::catalogItemTypeToString(KC::InvalidCatalogItemType).isEmpty());
    QCOMPARE(KC::colorModeToString(KC::Mixed), QStringLiteral("mixed"));
    QCOMPARE(KC().convertColorModeToString(KC::Dark), QStringLiteral("dark"));
    QCOMPARE(KC::searchSortToString(KC::ByMatch), QStringLiteral("ByMatch"));
    QCOMPARE(KC::searchTypeToString(KC::GlossarySearch), QStringLiteral("glossarysearch"));
    QCOMPARE(KC::originalChoiseToString(KC::WordStartsWith), QStringLiteral("wordstartswith"));
    // Within what the enumeration can hold, yet no key of it.
    QVERIFY(KC::searchTypeToString(KC::SearchType(7)).isEmpty());
}

void TestKestrovaConstants::enumFromText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("tab") << "tab" << "Glossaries" << int(KC::Glossaries);
    QTest::newRow("tab unknown") << "tab" << "Unknown" << int(KC::InvalidCatalogTab);
    QTest::newRow("tab last") << "tab" << "FavoritesByBooks" << int(KC::FavoritesByBooks);
    QTest::newRow("item type") << "item" << "FavoriteItemId" << int(KC::FavoriteItemId);
    QTest::newRow("sort") << "sort" << "ByMatch" << int(KC::ByMatch);
    // No invalid sort of its own: an unmatched text reads as ByRelevance.
    QTest::newRow("sort lower case") << "sort" << "bycatalog" << int(KC::ByRelevance);
    QTest::newRow("type") << "type" << "fulltext" << int(KC::FullText);
    QTest::newRow("type wrong case") << "type" << "GlossarySearch" << int(KC::InvalidSearchType);
    QTest::newRow("choice") << "choice" << "contains" << int(KC::Contains);
    QTest::newRow("choice empty") << "choice" << "" << int(KC::InvalidOriginalChoise);
}

void TestKestrovaConstants::enumFromText()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(int, value);
    // If no branch below knows the kind, -100 is what gets compared, which makes a mistyped row
    // easy to recognise in the output.
    int actual = -100;
    if (kind == QLatin1String("tab"))
        actual = KC::catalogTabFromString(text);
    else if (kind == QLatin1String("item"))
        actual = KC::catalogItemTypeFromString(text);
    else if (kind == QLatin1String("sort"))
        actual = KC::searchSortFromString(text);
    else if (kind == QLatin1String("type"))
        actual = KC::searchTypeFromString(text);
    else if (kind == QLatin1String("choice"))
        actual = KC::originalChoiseFromString(text);
    QCOMPARE(actual, value);
}

void TestKestrovaConstants::tablesPerThread()
{
    // Gives six texts: one for each search type from 0 to 4, then the number of the item type read
    // from "Glossary".
    auto convert = [] {
        QStringList texts;
        for (int v = 0; v <= 4; ++v)
            texts << KC::searchTypeToString(KC::SearchType(v));
        texts << QString::number(KC::catalogItemTypeFromString(QStringLiteral("Glossary")));
        return texts;
    };
    // Each list is written by one thread and read only after that thread has been waited for, so
    // no lock is needed.
    QStringList a;
    QStringList b;
    std::unique_ptr<QThread> first(QThread::create([&] { a = convert(); }));
    std::unique_ptr<QThread> second(QThread::create([&] { b = convert(); }));
    // Both threads are started before either is waited for, so that their conversions can overlap.
    first->start();
    second->start();
    // The waits must come before the function ends: the threads use its local variables by
    // reference, and a QThread must not be destroyed while it runs.
    first->wait();
    second->wait();
    // Search type 0 has no text, hence the empty first entry.
    const QStringList expected{QString(), "fulltext", "wordbyword", "glossarysearch", "favoritessearch", "7"};
    QCOMPARE(a, expected);
    QCOMPARE(b, expected);
}

KESTROVA_TEST_MAIN(TestKestrovaConstants)
#include "tst_kestrovaconstants.moc"
