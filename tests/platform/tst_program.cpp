// The whole program in this process, started as its main starts it, against the stand-in service with a small
// generated library: the login page, the first update and indexing, then a book opened from the catalogue and
// read on the real engine, and a cross-reference followed there and back.

#include "ProgramSession.h"

#include "core/BookEntity.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreator.h"
#include "tabs/PageStatus.h"
#include "tabs/TabStatus.h"

#include "SampleLibrary.h"

#include <QPointer>
#include <QQuickItem>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSet>

#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::findItem;
using kestrova::test::jsString;
using kestrova::test::pageAnswer;

namespace {

// The start of the section's reading text as the page shows it: the first paragraph of its translation or
// text, without markup.
QString openingWords(const BookPart &part)
{
    for (const std::shared_ptr<const BookEntity> &entity : part.entities) {
        if ((entity->type != BookEntity::Literary && entity->type != BookEntity::Text) || entity->paragraphs.empty())
            continue;
        static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
        const QStringList words = QString(entity->paragraphs.front()).remove(tag).simplified().split(QLatin1Char(' '));
        return words.mid(0, 8).join(QLatin1Char(' '));
    }
    return {};
}

} // namespace

class TestProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signInUpdateAndReadABook();
    void aNewTabSharesThePageProcess_data();
    void aNewTabSharesThePageProcess();

private:
    // The section the tab shows, with its text in the page and its name in the tab's title.
    void verifyShownSection(const QString &code, KC::Language language);
    QQuickItem *settledRow(QQuickItem *tree, int row);
    // The engine's page process that draws the tab's pages; 0 before its first page.
    static qint64 pageProcessOf(QObject *tab);

    kestrova::test::ProgramSession m_program;
};

void TestProgram::initTestCase()
{
    m_program.serve(kestrova::test::tinySampleLibrary(5, kestrova::test::applicationPort()));
}

void TestProgram::cleanupTestCase()
{
    m_program.finish();
}

QQuickItem *TestProgram::settledRow(QQuickItem *tree, int row)
{
    // The catalogue glides to a row it shows; a click must wait until the row stands still.
    QQuickItem *item = nullptr;
    QPointF last(-1, -1);
    const auto settled = [&] {
        QMetaObject::invokeMethod(tree, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, row));
        if (!item || !item->isVisible())
            return false;
        const QPointF place = item->mapToItem(tree, QPointF(0, 0));
        const bool still = place == last && place.y() >= 0 && place.y() + item->height() <= tree->height();
        last = place;
        return still;
    };
    return QTest::qWaitFor(settled, 10000) ? item : nullptr;
}

void TestProgram::verifyShownSection(const QString &code, KC::Language language)
{
    QTRY_COMPARE_WITH_TIMEOUT(m_program.tabStatus->sectionCode(), code, 20000);
    QCOMPARE(m_program.tabStatus->pageType(), UrlCreator::OpenBook);
    QCOMPARE(m_program.tabStatus->pageLanguage(), language);
    auto *view = m_program.tab->property("webView").value<QQuickItem *>();
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(!view->property("loading").toBool() && view->isVisible(), 20000);

    // The section stands at the top of the page, with the text the library holds for it.
    const std::shared_ptr<BookPart> part = app()->db()->selectBookPart(code, language, true);
    const QString words = openingWords(*part);
    QVERIFY(!words.isEmpty());
    const QString script = QStringLiteral(
        "(function() {\n"
        "    var section = document.getElementById(%1);\n"
        "    var shown = getSectionCodeByCoords(window.innerWidth * 0.15, window.innerHeight * 0.15);\n"
        "    return {\n"
        "        text: section ? section.textContent.replace(/\\s+/g, ' ') : '',\n"
        "        top: shown ? shown.sectionCode : ''\n"
        "    };\n"
        "})()")
                               .arg(jsString(code));
    QVariantMap answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer = pageAnswer(view, script).toMap()).value(QStringLiteral("top")) == code, 20000);
    QVERIFY2(answer.value(QStringLiteral("text")).toString().contains(words),
             qPrintable(words + QStringLiteral(" not in: ") + answer.value(QStringLiteral("text")).toString()));

    // The tab is named after the book and the section.
    const auto section = app()->db()->selectBookSection(code, language).first;
    const QString title = app()->db()->selectBookInfo(m_program.tabStatus->bookId(), language)->shortName
                          + QStringLiteral(" - ") + section->name;
    QTRY_COMPARE(m_program.tabStatus->pageStatus() ? m_program.tabStatus->pageStatus()->tabTitle() : QString(), title);
    auto *tabBar = m_program.tabControl->property("tabBar").value<QObject *>();
    QQuickItem *button = nullptr;
    QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, button), Q_ARG(int, 0));
    QVERIFY(button);
    QTRY_COMPARE(button->property("tabTitle").toString(), title);
}

void TestProgram::signInUpdateAndReadABook()
{
    // Signed in through the login page.
    CHECKED(m_program.signIn());

    // The first update runs to its end in its dialog, then the indexing dialog shows until the index is written.
    QStringList dialogsShown;
    CHECKED(m_program.followFirstUpdate(&dialogsShown));
    QCOMPARE(dialogsShown, (QStringList{QStringLiteral("DatabaseUpdateDlg.qml"), QStringLiteral("IndexingDlg.qml")}));

    // A section with a cross-reference to another book, both in the language the catalogue starts in.
    CHECKED(m_program.takeCurrentTab());
    const KC::Language language = m_program.tabStatus->catalogLanguage();
    const QString languageCode = KC::languageToShortString(language);
    QHash<int, QStringList> languagesOf;
    for (const SampleBook &book : m_program.library->books())
        languagesOf.insert(book.id, book.languages);
    SampleCrossReference reference;
    for (const SampleCrossReference &candidate : m_program.library->crossReferences()) {
        if (candidate.bookId != candidate.targetBookId && languagesOf.value(candidate.bookId).contains(languageCode)
            && languagesOf.value(candidate.targetBookId).contains(languageCode)) {
            reference = candidate;
            break;
        }
    }
    QVERIFY(!reference.sectionCode.isEmpty());

    // Its row in the categories, clicked.
    QQuickItem *tree = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((tree = findItem(m_program.tab, "categoriesTree")) && tree->property("count").toInt() > 0,
                             30000);
    QVariantList path;
    QMetaObject::invokeMethod(tree->property("treeModel").value<QObject *>(), "getParentHierarchy",
                              Q_RETURN_ARG(QVariantList, path), Q_ARG(QVariant, reference.sectionCode),
                              Q_ARG(KestrovaConstants::CatalogItemType, KC::Section));
    QVERIFY(!path.isEmpty());
    QVariant row;
    QMetaObject::invokeMethod(tree, "showItem", Q_RETURN_ARG(QVariant, row), Q_ARG(QVariant, QVariant(path)));
    QVERIFY(row.toInt() >= 0);
    QQuickItem *rowItem = settledRow(tree, row.toInt());
    QVERIFY(rowItem);
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, kestrova::test::centreInWindow(rowItem));
    CHECKED(verifyShownSection(reference.sectionCode, language));
    const QUrl sourceUrl = m_program.tabStatus->url();

    // What the reader sees, kept for people to look at.
    auto *view = m_program.tab->property("webView").value<QQuickItem *>();
    CHECKED(m_program.keepPicture(view, QStringLiteral("program-reader.png")));

    // The cross-reference, clicked where the page shows it, opens the section it names.
    const QString linkScript = QStringLiteral(
        "(function() {\n"
        "    var link = document.getElementById(%1).querySelector('a.link-to-poem');\n"
        "    if (!link)\n"
        "        return null;\n"
        "    link.scrollIntoView({ block: 'center' });\n"
        "    var box = link.getClientRects()[0];\n"
        "    return { book: link.dataset.bookId, poem: link.dataset.poemId, href: link.getAttribute('href'),\n"
        "             x: (box.left + Math.min(box.right, box.left + 20)) / 2, y: (box.top + box.bottom) / 2 };\n"
        "})()")
                                   .arg(jsString(reference.sectionCode));
    const QVariantMap link = pageAnswer(view, linkScript).toMap();
    QCOMPARE(link.value(QStringLiteral("book")).toString(), reference.targetBookSlug);
    QCOMPARE(link.value(QStringLiteral("poem")).toString(), reference.targetSectionSlug);
    QVERIFY(link.value(QStringLiteral("href")).toString().startsWith(QStringLiteral("kestrova://openbookslug.")));
    const QPointF inPage(link.value(QStringLiteral("x")).toDouble(), link.value(QStringLiteral("y")).toDouble());
    // The page may still be scrolling the link into view; it is clicked once it stands where it was measured.
    QTRY_COMPARE(pageAnswer(view, QStringLiteral("document.elementFromPoint(%1, %2).closest('a.link-to-poem') !== null")
                                      .arg(inPage.x()).arg(inPage.y())).toBool(), true);
    QTest::mouseClick(m_program.window, Qt::LeftButton, {}, view->mapToScene(inPage).toPoint());
    CHECKED(verifyShownSection(reference.targetSectionCode, language));
    QCOMPARE(m_program.tabStatus->bookId(), reference.targetBookId);
    CHECKED(m_program.keepPicture(view, QStringLiteral("program-cross-reference.png")));
    QVERIFY(view->property("canGoBack").toBool());

    // Back and forward go between the two.
    QMetaObject::invokeMethod(view, "goBack");
    CHECKED(verifyShownSection(reference.sectionCode, language));
    QCOMPARE(m_program.tabStatus->url(), sourceUrl);
    QTRY_VERIFY(view->property("canGoForward").toBool());
    QMetaObject::invokeMethod(view, "goForward");
    CHECKED(verifyShownSection(reference.targetSectionCode, language));
    QCOMPARE(m_program.tabStatus->bookId(), reference.targetBookId);

    QVERIFY2(m_program.warnings.isEmpty(), qPrintable(m_program.warnings.text()));
}

qint64 TestProgram::pageProcessOf(QObject *tab)
{
    auto *view = tab ? tab->property("webView").value<QQuickItem *>() : nullptr;
    if (!view)
        return 0;
    const auto children = view->findChildren<QQuickItem *>();
    for (QQuickItem *child : children) {
        if (child->metaObject()->indexOfProperty("renderProcessPid") >= 0)
            return child->property("renderProcessPid").toLongLong();
    }
    return 0;
}

void TestProgram::aNewTabSharesThePageProcess_data()
{
    QTest::addColumn<bool>("sameBook");

    QTest::newRow("the book the first tab shows") << true;
    QTest::newRow("its new-tab page") << false;
}

// A new tab shows its pages in the page process of the tabs before it, whatever kind of page it shows: it starts
// no process of its own.
void TestProgram::aNewTabSharesThePageProcess()
{
    QFETCH(bool, sameBook);

    QVERIFY2(m_program.tab && m_program.tabStatus->pageType() == UrlCreator::OpenBook, "no book shown in a tab");
    const qint64 first = pageProcessOf(m_program.tab);
    QVERIFY(first > 0);

    QVariant made;
    QMetaObject::invokeMethod(m_program.tabControl, "addTab", Q_RETURN_ARG(QVariant, made));
    QPointer<QObject> tab = made.value<QObject *>();
    QVERIFY(tab);
    const auto closeTab = qScopeGuard([&] {
        auto *tabBar = m_program.tabControl->property("tabBar").value<QObject *>();
        const int count = tabBar->property("count").toInt();
        if (tab && count > 1)
            QMetaObject::invokeMethod(m_program.tabControl, "closeTab", Q_ARG(QVariant, count - 1));
    });
    auto *status = tab->property("tabStatus").value<TabStatus *>();
    QVERIFY(status);
    if (sameBook) {
        QMetaObject::invokeMethod(tab, "openUrl", Q_ARG(QVariant, m_program.tabStatus->url()));
        QTRY_VERIFY_WITH_TIMEOUT(status->pageType() == UrlCreator::OpenBook
                                     && status->bookId() == m_program.tabStatus->bookId(),
                                 20000);
    } else {
        // As the tab bar's plus button opens it.
        status->openBasePage();
        QTRY_VERIFY_WITH_TIMEOUT(status->pageType() == UrlCreator::NewTab, 20000);
    }
    auto *view = tab->property("webView").value<QQuickItem *>();
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(!view->property("loading").toBool() && pageProcessOf(tab) > 0, 20000);
    QCOMPARE(pageProcessOf(tab), first);
    QCOMPARE(pageProcessOf(m_program.tab), first);
}

int main(int argc, char **argv)
{
    return kestrova::test::runProgramTest<TestProgram>(argc, argv);
}

#include "tst_program.moc"
