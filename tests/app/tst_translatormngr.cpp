/*
 * Builds a TranslatorMngr over real settings and a chosen system locale, then checks the language
 * it picks, the texts shown, the default locale and what it saves. The texts are read through
 * QCoreApplication::translate(), as the interface gets them. Translators and the default locale
 * belong to the whole process, and the settings outlast a single test, so init() clears the saved
 * language before each one.
 */
#include "common/TestMain.h"

#include "app/Settings.h"
#include "app/TranslatorMngr.h"

#include <QDir>
#include <QScopeGuard>
#include <QSignalSpy>

#include <memory>

using KC = KestrovaConstants;

namespace {

// A text of the program's own catalogue and one of Qt's, as the interface would show them.
QString programText()
{
    // The program's source texts are Russian, so this one comes back unchanged when no catalogue
    // translates it.
    return QCoreApplication::translate("QCoreApplication", "Ошибка базы данных");
}

QString qtText()
{
    // Qt's source texts are English, the reverse of the program's: without a catalogue this shows
    // "Cancel" whatever the language.
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

} // namespace

// Runs from a folder of its own: one case takes the catalogues beside the program away for a while.
class TestTranslatorMngr : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void languageAtStart_data();
    void languageAtStart();
    void switchingLanguage();
    void missingCataloguesLeaveTheSourceTexts();

private:
    std::unique_ptr<Settings> m_settings;
};

void TestTranslatorMngr::init()
{
    m_settings = std::make_unique<Settings>();
    // Removes what the test before may have saved, for instance the "ru" left by a row of
    // languageAtStart(), which would otherwise decide the language here.
    m_settings->remove(QStringLiteral("Language"));
}

void TestTranslatorMngr::cleanup()
{
    m_settings.reset();
}

void TestTranslatorMngr::languageAtStart_data()
{
    QTest::addColumn<QString>("stored"); // empty: no choice saved
    QTest::addColumn<QLocale::Language>("system");
    QTest::addColumn<KC::Language>("language");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QLocale::Language>("locale");
    QTest::addColumn<QString>("shownText");

    const QStringList none;
    QTest::newRow("no choice, English system")
        << "" << QLocale::English << KC::English << none << QLocale::English << "Database error";
    QTest::newRow("no choice, Russian system")
        << "" << QLocale::Russian << KC::Russian << none << QLocale::Russian << "Ошибка базы данных";
    // A system language that is not supported falls back to English and says so in a warning.
    QTest::newRow("no choice, German system") << "" << QLocale::German << KC::English
                                              << QStringList{"Unknown system locale"} << QLocale::English
                                              << "Database error";
    QTest::newRow("saved choice wins")
        << "ru" << QLocale::English << KC::Russian << none << QLocale::Russian << "Ошибка базы данных";
    // An unknown saved code does not lead to English: the system language decides, here Russian,
    // as if nothing had been saved.
    QTest::newRow("saved code unknown") << "de" << QLocale::Russian << KC::Russian
                                        << QStringList{"languageFromShortString: Not found"} << QLocale::Russian
                                        << "Ошибка базы данных";
    // Sanskrit has no locale of its own: it keeps the default locale set first, English.
    QTest::newRow("saved Sanskrit") << "st" << QLocale::Russian << KC::Sanskrit
                                    << QStringList{"languageToLocale: Invalid language"} << QLocale::English
                                    << "Database error";
}

void TestTranslatorMngr::languageAtStart()
{
    QFETCH(QString, stored);
    QFETCH(QLocale::Language, system);
    QFETCH(KC::Language, language);
    QFETCH(QStringList, warnings);
    QFETCH(QLocale::Language, locale);
    QFETCH(QString, shownText);
    if (!stored.isEmpty())
        m_settings->setValue(QStringLiteral("Language"), stored);
    // Expected warnings must be registered before the constructor below emits them. A registered
    // message that never comes fails the test, so this also proves that the warning was given.
    for (const QString &warning : std::as_const(warnings))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));

    TranslatorMngr translator(m_settings.get(), nullptr, QLocale(system));
    QCOMPARE(translator.language(), language);
    QCOMPARE(programText(), shownText);
    // A default-constructed QLocale is a copy of the application's default locale, so this reads
    // what the translator set.
    QCOMPARE(QLocale().language(), locale);
    // Only the user's own choice is saved.
    QCOMPARE(m_settings->value(QStringLiteral("Language")).toString(), stored);
}

void TestTranslatorMngr::switchingLanguage()
{
    TranslatorMngr translator(m_settings.get(), nullptr, QLocale(QLocale::English));
    // Created after the translator, so the language chosen during construction is not counted.
    QSignalSpy changed(&translator, &TranslatorMngr::languageChanged);
    QCOMPARE(qtText(), QStringLiteral("Cancel"));

    // Choosing the language already in use is no change: no signal comes and nothing is saved.
    translator.setLanguage(KC::English);
    QCOMPARE(changed.count(), 0);
    QVERIFY(!m_settings->contains(QStringLiteral("Language")));

    translator.setLanguage(KC::Russian);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(m_settings->value(QStringLiteral("Language")).toString(), QStringLiteral("ru"));
    QCOMPARE(qtText(), QStringLiteral("Отмена"));
    QCOMPARE(programText(), QStringLiteral("Ошибка базы данных"));
    QCOMPARE(QLocale().language(), QLocale::Russian);

    // Going back must also undo Qt's own Russian texts, hence the second look at "Cancel".
    translator.setLanguage(KC::English);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(qtText(), QStringLiteral("Cancel"));
    QCOMPARE(programText(), QStringLiteral("Database error"));
}

void TestTranslatorMngr::missingCataloguesLeaveTheSourceTexts()
{
    const QString directory = TranslatorMngr::translationsDirectory();
    const QString aside = directory + QStringLiteral(".aside");
    QVERIFY2(QDir().rename(directory, aside), qPrintable(directory));
    // Set up only after the rename has succeeded. A failing check returns from the function early,
    // and the guard still puts the folder back for the tests that follow.
    const auto restore = qScopeGuard([&] { QDir().rename(aside, directory); });

    // Each registration covers one message. Both catalogues fail to load twice: when the
    // translator is constructed and again at setLanguage().
    for (int i = 0; i < 2; ++i) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Qt translations load error")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Kestrova translation load error")));
    }
    TranslatorMngr translator(m_settings.get(), nullptr, QLocale(QLocale::English));
    // English is selected, yet the Russian source text shows, because nothing is there to
    // translate it.
    QCOMPARE(programText(), QStringLiteral("Ошибка базы данных"));
    translator.setLanguage(KC::Russian);
    QCOMPARE(qtText(), QStringLiteral("Cancel"));
}

KESTROVA_TEST_MAIN(TestTranslatorMngr)
#include "tst_translatormngr.moc"
