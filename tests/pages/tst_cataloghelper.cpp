#include "common/TestMain.h"

#include "LibraryFixture.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "core/GlossaryTreeMngr.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "pages/CatalogHelper.h"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

using KC = KestrovaConstants;
using namespace LibraryFixture;

class TestCatalogHelper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void countsFollowTheLibrary();
    void reloadWithoutALanguageShowsTheError();
    void glossaryTreeChangesPassThrough();

private:
    QTemporaryDir m_dir;
    std::shared_ptr<KestrovaDB> m_db;
    KestrovaEvents m_events;
    std::unique_ptr<GlossaryTreeMngr> m_glossaries;
    QStringList m_errors;
};

void TestCatalogHelper::initTestCase()
{
    KestrovaText::initTextTables();
    createFile(m_dir.filePath(QStringLiteral("template.db")));
    m_db = openCopy(m_dir.filePath(QStringLiteral("template.db")), m_dir.path());
    ApplicationServices::setEvents(&m_events);
    m_glossaries = std::make_unique<GlossaryTreeMngr>(&m_events);
    ApplicationServices::setGlossaryTreeMngr(m_glossaries.get());
    ApplicationServices::setErrorReceiver([this](const QString &title, const QString &message) {
        m_errors << title + QLatin1Char('|') + message;
    });
}

void TestCatalogHelper::cleanupTestCase()
{
    ApplicationServices::setGlossaryTreeMngr(nullptr);
    ApplicationServices::setEvents(nullptr);
}

void TestCatalogHelper::countsFollowTheLibrary()
{
    CatalogHelper helper(m_db, nullptr);
    QSignalSpy language(&helper, &CatalogHelper::languageChanged);
    QSignalSpy count(&helper, &CatalogHelper::bookCountChanged);
    QSignalSpy base(&helper, &CatalogHelper::bookBaseChanged);

    // English: books 100, 101 and the article.
    helper.setLanguage(KC::English);
    helper.setLanguage(KC::English);
    QCOMPARE(language.size(), 1);
    QCOMPARE(count.size(), 1);
    QCOMPARE(helper.bookCount(), 3);

    emit m_events.booksBaseChanged(KC::Russian);
    QCOMPARE(base.size(), 0);
    emit m_events.booksBaseChanged(KC::English);
    QCOMPARE(base.size(), 1);
    QCOMPARE(count.size(), 1);

    addBook(*m_db, 500, KC::English, {QStringLiteral("New")});
    emit m_events.booksBaseChanged(KC::English);
    QCOMPARE(base.size(), 2);
    QCOMPARE(count.size(), 2);
    QCOMPARE(helper.bookCount(), 4);
    QVERIFY(m_errors.isEmpty());
}

void TestCatalogHelper::reloadWithoutALanguageShowsTheError()
{
    CatalogHelper helper(m_db, nullptr);
    m_errors.clear();
    helper.reload();
    QCOMPARE(m_errors, QStringList{"Не удалось обновить каталог|Не удалось обновить каталог: Неизвестный язык"});
    QCOMPARE(helper.bookCount(), 0);
}

void TestCatalogHelper::glossaryTreeChangesPassThrough()
{
    CatalogHelper helper(m_db, nullptr);
    QSignalSpy changed(&helper, &CatalogHelper::glossaryTreeChanged);
    emit m_glossaries->glossaryTreeChanged();
    QCOMPARE(changed.size(), 1);
}

KESTROVA_TEST_MAIN(TestCatalogHelper)
#include "tst_cataloghelper.moc"
