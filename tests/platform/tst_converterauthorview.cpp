// The converter and the author page as their user meets them, in the whole program against the stand-in service
// with the demo library, on the real engine: the left menu's entry opens the converter, IAST typed into its source
// area shows in Cyrillic at once, each list and the "ṃ" box convert again, the paste link and the copy button go
// through the clipboard, and the letters of the private-use face are drawn from it; an author row of the catalogue
// opens the author's page with photo, counts and sections, an edition link opens its cover page, an unknown author
// ends in the load-failure panel, and a book page still refuses the conversion. A picture of each step is kept.

#include "ProgramSession.h"

#include "SampleLibrary.h"

#include "core/BookInfo.h"
#include "core/KestrovaConstants.h"
#include "core/Person.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "models/TreeViewProxyModel.h"
#include "pages/UrlCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/ConverterPageStatus.h"
#include "tabs/PageStatus.h"
#include "tabs/TabStatus.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJSValue>
#include <QJsonDocument>
#include <QQuickItem>
#include <QScreen>
#include <QSet>

#include <map>
#include <memory>

using KC = KestrovaConstants;
using kestrova::test::app;
using kestrova::test::findItem;
using kestrova::test::jsString;
using kestrova::test::pageAnswer;
using kestrova::test::rowItem;

namespace {

QObject *objectOf(const QVariant &value)
{
    if (value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>().toQObject();
    return value.value<QObject *>();
}

QString json(const QVariant &value)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
}

// The text with every code point outside printable ASCII spelled out, so that a failed comparison of
// transliterated text says which letter differs.
QString spelled(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            out += c;
        else
            out += QStringLiteral("<U+%1>").arg(c.unicode(), 4, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

// What the converter page shows: its lists, the "ṃ" box, both areas and the element with the focus.
const char *const g_converterScript = R"(
(function() {
    var source = document.getElementById("textSource");
    var result = document.getElementById("textResult");
    var from = document.getElementById("comboBoxSource");
    var to = document.getElementById("comboBoxTarget");
    var useM = document.getElementById("checkBoxUseM");
    if (!source || !result || !from || !to || !useM)
        return null;
    return {
        fresh: window.acceptanceShownBefore === undefined,
        shown: !document.querySelector("div.invisible"),
        channel: typeof g_tabWebChannel !== "undefined" && g_tabWebChannel !== null,
        source: source.value,
        result: result.value,
        from: from.value,
        fromText: from.options[from.selectedIndex].text,
        to: to.value,
        toText: to.options[to.selectedIndex].text,
        useM: useM.checked,
        focus: document.activeElement ? document.activeElement.id : "",
        title: document.querySelector(".converter-title").textContent
    };
})()
)";

// The inside of an element in the view's coordinates, brought into the view first.
const char *const g_innerBoxScript = R"(
(function(id) {
    var element = document.getElementById(id);
    if (!element)
        return null;
    var box = element.getBoundingClientRect();
    if (box.top < 0 || box.bottom > window.innerHeight) {
        element.scrollIntoView({ block: "center" });
        box = element.getBoundingClientRect();
    }
    // Clear of the rounded border's edge and of the resize grip in the corner.
    return { x: box.left + element.clientLeft + 2, y: box.top + element.clientTop + 2,
             width: element.clientWidth - 24, height: element.clientHeight - 24 };
})(%1)
)";

// The faces of the document, as the engine lists them.
const char *const g_facesScript = R"(
(function() {
    var faces = [];
    document.fonts.forEach(function(face) {
        faces.push({ family: face.family.replace(/\x22/g, ""), range: face.unicodeRange, style: face.style,
                     weight: String(face.weight), status: face.status });
    });
    return faces;
})()
)";

// What the author page shows.
const char *const g_authorScript = R"(
(function() {
    var page = document.querySelector("div.page.author");
    if (!page)
        return null;
    var image = page.querySelector("img.author-image");
    var name = page.querySelector("h1.author-name");
    return {
        fresh: window.acceptanceShownBefore === undefined,
        shown: !document.querySelector("div.invisible"),
        name: name ? name.textContent : null,
        photo: image ? { complete: image.complete, width: image.naturalWidth, height: image.naturalHeight,
                         drawn: image.getBoundingClientRect().width } : null,
        statistics: Array.from(page.querySelectorAll(".author-statistics-one")).map(function(line) {
            return line.textContent;
        }),
        sections: Array.from(page.querySelectorAll(".author-section")).map(function(section) {
            var title = section.querySelector("h2.author-section-title");
            return {
                title: title ? title.textContent : "",
                groups: section.querySelectorAll("div.flex").length,
                links: Array.from(section.querySelectorAll("a")).map(function(link) {
                    return { href: link.getAttribute("href"), text: link.textContent };
                })
            };
        })
    };
})()
)";

// What the cover page shows.
const char *const g_coverScript = R"(
(function() {
    var name = document.querySelector(".cover-book h1.book-name");
    var read = document.querySelector("a.cover-book-read-link");
    if (!name)
        return null;
    return {
        fresh: window.acceptanceShownBefore === undefined,
        shown: !document.querySelector("div.invisible"),
        name: name.textContent,
        read: read ? read.getAttribute("href") : ""
    };
})()
)";

bool blank(const QImage &picture)
{
    if (picture.isNull())
        return true;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) != first)
                return false;
        }
    }
    return true;
}

int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y);
    }
    return count;
}

// An author of the catalogue with what the author page is to show of them.
struct Author
{
    int id = 0;
    QString name;
    QChar letter;
    bool photo = false;
    int total = 0;
    std::map<KC::Language, int> perLanguage;
    QSet<int> written;
    QSet<int> commented;
};

QString languageLine(KC::Language language)
{
    switch (language) {
    case KC::English:
        return QStringLiteral("На английском:");
    case KC::Russian:
        return QStringLiteral("На русском:");
    case KC::Sanskrit:
        return QStringLiteral("На санскрите:");
    default:
        return QStringLiteral("Неизвестный язык:");
    }
}

} // namespace

class TestConverterAuthorView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();

    void leftMenuOpensTheConverter();
    void typedTextConvertsAtOnce();
    void privateLettersAreDrawnFromTheBookFace();
    void listsAndBoxConvertAgain();
    void lowerListOpensInsideTheWindow();
    void clipboardLinkAndButton();
    void authorRowOpensTheAuthorPage();
    void editionLinkOpensItsCoverPage();
    void bookPageRefusesTheConversion();
    void unknownAuthorEndsInTheFailurePanel();

private:
    QQuickItem *item(const char *name) const { return m_program.tabItem(name); }
    QQuickItem *webView() const { return m_program.webView(); }
    void keepPicture(const QString &name, bool viewVisible = true)
    {
        // A view shown again keeps its last frame until the engine draws the next one: without a frame drawn since,
        // the picture may show the page before. The engine runs frame callbacks only for a view it draws.
        if (viewVisible) {
            pageAnswer(webView(), QStringLiteral("window.acceptanceFrames = 0; requestAnimationFrame(function() {"
                                                 "    requestAnimationFrame(function() { window.acceptanceFrames = 2 })"
                                                 "}); true"));
            QTRY_VERIFY(pageAnswer(webView(), QStringLiteral("window.acceptanceFrames === 2")).toBool());
        }
        m_program.keepPicture(webView(), QStringLiteral("converterauthorview-") + name + QStringLiteral(".png"),
                              viewVisible);
    }
    QString pictureDir() const { return QStringLiteral(KESTROVA_ARTEFACT_DIR); }

    QVariantMap converter() const
    {
        return pageAnswer(webView(), QString::fromLatin1(g_converterScript)).toMap();
    }
    // Until the result area holds the text, with the lists and the box as given.
    void waitForResult(const QString &expected, const QString &from, const QString &to, bool useM);
    // The keyboard's way to an element: a click into the source area, then Tab until the element has the focus.
    void tabTo(const QString &id);
    // Nothing drawn in the area, something drawn, or either.
    enum class Ink { None, Some, Any };
    // The inside of the element as the window draws it, once it holds the text, the ink asked for is drawn in it, and
    // two grabs in a row agree; null when that never comes.
    QImage drawnText(const QString &id, const QString &text, Ink ink);
    // The title the tab's button in the tab bar shows.
    QString tabButtonTitle() const;
    QString pageTitle() const
    {
        return m_program.tabStatus->pageStatus() ? m_program.tabStatus->pageStatus()->tabTitle() : QString();
    }
    void showBookCatalogue();
    // The author of the catalogue language with the most to show: a photo, books written and commented, editions in
    // several languages.
    void chooseAuthor(KC::Language language);

    kestrova::test::ProgramSession m_program;
    KC::Catalog m_catalog = KC::InvalidCatalog;
    // Real Sanskrit: "prajñānaṁ brahma" (Aitareya Upaniṣad 3.3) and the twelve-syllable mantra, the first typed, the
    // second pasted.
    const QString m_typed = QStringLiteral("prajñānaṁ brahma");
    const QString m_pasted = QStringLiteral("oṁ namo bhagavate vāsudevāya");
    Author m_author;
    KC::Language m_authorLanguage = KC::InvalidLanguage;
    QString m_editionLink;
};

// --- signed in, updated and indexed ----------------------------------------------------------------------------

void TestConverterAuthorView::initTestCase()
{
    CHECKED(m_program.startWithDemoLibrary(SampleLibraryOptions().seed));
    m_program.window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_program.window));
    m_catalog = m_program.tabStatus->catalog();
    QTRY_VERIFY_WITH_TIMEOUT(m_program.pageIdle(), 30000);
}

void TestConverterAuthorView::cleanup()
{
    QVERIFY2(m_program.warnings.isEmpty(), qPrintable(m_program.warnings.text()));
    QVERIFY2(m_program.errors.isEmpty(), qPrintable(m_program.errors.join(QLatin1Char('\n'))));
    m_program.warnings.clear();
    m_program.errors.clear();
}

void TestConverterAuthorView::cleanupTestCase()
{
    m_program.finish();
}

// --- helpers -----------------------------------------------------------------------------------------------------

void TestConverterAuthorView::waitForResult(const QString &expected, const QString &from, const QString &to, bool useM)
{
    QVariantMap page;
    const bool shown = QTest::qWaitFor([&] {
        page = converter();
        return page.value(QStringLiteral("result")).toString() == expected
               && page.value(QStringLiteral("from")).toString() == from
               && page.value(QStringLiteral("to")).toString() == to
               && page.value(QStringLiteral("useM")).toBool() == useM;
    }, 10000);
    QVERIFY2(shown, qPrintable(QStringLiteral("expected %1 from %2 to %3%4; the page shows %5, %6")
                                   .arg(spelled(expected), from, to, useM ? QStringLiteral(" with ṃ") : QString(),
                                        spelled(page.value(QStringLiteral("result")).toString()), json(page))));
}

void TestConverterAuthorView::tabTo(const QString &id)
{
    CHECKED(m_program.clickInPage(QStringLiteral("#textSource"), QStringLiteral("the source area")));
    QTRY_COMPARE(converter().value(QStringLiteral("focus")).toString(), QStringLiteral("textSource"));
    QString focus = QStringLiteral("textSource");
    // Past the source area the page has five places to stop at; more presses would leave the page for the window's
    // own controls.
    for (int presses = 0; presses < 5 && focus != id; ++presses) {
        const QString before = focus;
        QTest::keyClick(m_program.window, Qt::Key_Tab);
        QTRY_VERIFY((focus = converter().value(QStringLiteral("focus")).toString()) != before);
    }
    QCOMPARE(focus, id);
}

QImage TestConverterAuthorView::drawnText(const QString &id, const QString &text, Ink ink)
{
    pageAnswer(webView(),
               QStringLiteral("document.getElementById(%1).value = %2; true").arg(jsString(id), jsString(text)));
    QImage last;
    QImage now;
    const bool settled = QTest::qWaitFor([&] {
        const QVariantMap box =
            pageAnswer(webView(), QString::fromLatin1(g_innerBoxScript).arg(jsString(id))).toMap();
        if (box.isEmpty() || pageAnswer(webView(), QStringLiteral("document.getElementById(%1).value")
                                                       .arg(jsString(id))).toString() != text)
            return false;
        const QRectF inView(box.value(QStringLiteral("x")).toDouble(), box.value(QStringLiteral("y")).toDouble(),
                            box.value(QStringLiteral("width")).toDouble(),
                            box.value(QStringLiteral("height")).toDouble());
        const QImage window = m_program.window->grabWindow();
        const qreal ratio = window.devicePixelRatio();
        const QRectF inScene = webView()->mapRectToScene(inView);
        const QRect area = QRectF(inScene.topLeft() * ratio, inScene.size() * ratio).toAlignedRect().intersected(
            window.rect());
        const QImage previous = last;
        now = window.copy(area);
        last = now;
        return (ink == Ink::Any || blank(now) == (ink == Ink::None)) && now == previous;
    }, 10000);
    return settled ? now : QImage();
}

QString TestConverterAuthorView::tabButtonTitle() const
{
    QList<QQuickItem *> items{m_program.window->contentItem()};
    while (!items.isEmpty()) {
        QQuickItem *candidate = items.takeFirst();
        const QVariant tab = candidate->property("tabItem");
        if (tab.isValid() && candidate->property("tabTitle").isValid()
            && tab.value<QObject *>() == m_program.tab.data())
            return candidate->property("tabTitle").toString();
        items += candidate->childItems();
    }
    return QStringLiteral("<no tab button>");
}

void TestConverterAuthorView::showBookCatalogue()
{
    static const std::map<KC::Catalog, const char *> buttons{{KC::RussianCatalog, "rusCatalogButton"},
                                                             {KC::EnglishCatalog, "engCatalogButton"},
                                                             {KC::SanskritCatalog, "sanCatalogButton"}};
    QVERIFY(buttons.count(m_catalog));
    if (m_program.tabStatus->catalog() != m_catalog) {
        CHECKED(m_program.click(findItem(m_program.window, buttons.at(m_catalog)),
                                QStringLiteral("the catalogue's entry of the left menu")));
        QTRY_COMPARE(m_program.tabStatus->catalog(), m_catalog);
    }
    QTRY_VERIFY(item("bookCatalog") && item("bookCatalog")->isVisible());
    QTRY_VERIFY(m_program.tab->property("presentationCatalogReady").toBool());
}

void TestConverterAuthorView::chooseAuthor(KC::Language language)
{
    const std::shared_ptr<KestrovaDB> &db = app()->db();
    // The authors the catalogue lists, letter by letter, as the tree reads them.
    std::vector<std::shared_ptr<Person>> authors;
    for (const QChar letter : db->selectPersonSpiritalNameFirstLetters(language, g_authorRole)) {
        for (const std::shared_ptr<Person> &person : db->selectPersonSpiritalNames(language, letter, g_authorRole))
            authors.push_back(person);
    }
    int bestScore = -1;
    for (const std::shared_ptr<Person> &listed : authors) {
        Author candidate;
        candidate.id = listed->id;
        const std::shared_ptr<Person> person = db->selectPerson(language, listed->id);
        candidate.name = person->spiritualName.empty() ? QString() : person->spiritualName.begin()->second;
        candidate.photo = !person->photo.isEmpty();
        // Both lists count in the totals, each edition once per list it stands in.
        const auto count = [&](const std::vector<std::shared_ptr<BookInfo>> &books, QSet<int> &ids,
                               KC::Language edition) {
            for (const std::shared_ptr<BookInfo> &book : books)
                ids.insert(book->id);
            if (!books.empty()) {
                candidate.total += int(books.size());
                candidate.perLanguage[edition] += int(books.size());
            }
        };
        for (const KC::Language edition : KC::getAllLanguages()) {
            count(db->selectBooksInfoByAuthor(listed->id, edition), candidate.written, edition);
            count(db->selectBooksInfoByCommentator(listed->id, edition), candidate.commented, edition);
        }
        const int score = (candidate.photo ? 8 : 0) + (candidate.commented.isEmpty() ? 0 : 4)
                          + int(candidate.perLanguage.size());
        if (candidate.name.isEmpty() || candidate.written.isEmpty() || score <= bestScore)
            continue;
        bestScore = score;
        m_author = candidate;
    }
    QVERIFY2(m_author.id > 0, "the catalogue lists no author with a book");
    m_author.letter = db->selectPersonSpiritalNameFirstLetter(m_author.id, language);
    qInfo("Author %d \"%s\": photo %s, %d editions, %lld written, %lld commented", m_author.id,
          qUtf8Printable(m_author.name), m_author.photo ? "yes" : "no", m_author.total,
          qlonglong(m_author.written.size()), qlonglong(m_author.commented.size()));
}

// --- the converter -------------------------------------------------------------------------------------------------

// The left menu's entry opens the converter in the tab: the page titled "Конвертер", the first encodings chosen, both
// areas empty.
void TestConverterAuthorView::leftMenuOpensTheConverter()
{
    QQuickItem *button = findItem(m_program.window, "converterButton");
    QVERIFY(button);
    QCOMPARE(button->property("accessibleName").toString(), QStringLiteral("Конвертер кодировок"));
    m_program.markDocument();
    CHECKED(m_program.click(button, QStringLiteral("the converter's entry of the left menu")));

    QVariantMap page;
    QVERIFY2(QTest::qWaitFor([&] {
        if (m_program.tabStatus->pageType() != UrlCreator::Converter
            || !qobject_cast<ConverterPageStatus *>(m_program.tabStatus->pageStatus()) || !m_program.pageIdle()
            || !webView()->isVisible())
            return false;
        page = converter();
        return page.value(QStringLiteral("fresh")).toBool() && page.value(QStringLiteral("shown")).toBool()
               && page.value(QStringLiteral("channel")).toBool();
    }, 30000), qPrintable(QStringLiteral("no converter page; the tab shows %1, the page %2")
                              .arg(m_program.tabStatus->url().toString(), json(page))));
    QCOMPARE(int(m_program.tabStatus->catalog()), int(KC::ConverterCatalog));
    QVERIFY(button->property("checked").toBool());
    QTRY_COMPARE(pageTitle(), QStringLiteral("Конвертер"));
    QTRY_COMPARE(tabButtonTitle(), QStringLiteral("Конвертер"));
    QCOMPARE(page.value(QStringLiteral("title")).toString(), QStringLiteral("Конвертер"));
    QCOMPARE(page.value(QStringLiteral("fromText")).toString(), QStringLiteral("IAST"));
    QCOMPARE(page.value(QStringLiteral("from")).toString(), QStringLiteral("4"));
    QCOMPARE(page.value(QStringLiteral("toText")).toString(), QStringLiteral("Cyrillic (Russian)"));
    QCOMPARE(page.value(QStringLiteral("to")).toString(), QStringLiteral("5"));
    QCOMPARE(page.value(QStringLiteral("useM")).toBool(), false);
    QCOMPARE(page.value(QStringLiteral("source")).toString(), QString());
    QCOMPARE(page.value(QStringLiteral("result")).toString(), QString());
    CHECKED(keepPicture(QStringLiteral("01-converter")));
}

// Key by key into the source area the pointer put the focus in; the result area follows from the first key on and
// ends in the Cyrillic (Russian) form, whose marked letters are the private-use ones.
void TestConverterAuthorView::typedTextConvertsAtOnce()
{
    CHECKED(m_program.clickInPage(QStringLiteral("#textSource"), QStringLiteral("the source area")));
    QTRY_COMPARE(converter().value(QStringLiteral("focus")).toString(), QStringLiteral("textSource"));
    QTRY_VERIFY(webView()->hasActiveFocus());

    // After the first letter already: the result is not waiting for the whole text.
    m_program.typeKeys(m_typed.left(1));
    CHECKED(waitForResult(QStringLiteral("п"), QStringLiteral("4"), QStringLiteral("5"), false));
    m_program.typeKeys(m_typed.mid(1));
    QTRY_COMPARE(converter().value(QStringLiteral("source")).toString(), m_typed);
    // ñ, ā and ṁ are the private letters U+F113, U+F101 and U+F109; j is two letters.
    CHECKED(waitForResult(QStringLiteral("прадж\uF113\uF101на\uF109 брахма"), QStringLiteral("4"),
                          QStringLiteral("5"), false));
    CHECKED(keepPicture(QStringLiteral("02-typed")));
}

// U+F101 in the result area is drawn by the private-use face joined to "Kestrova Serif": its picture is not that of
// U+F1FF, a code point no face of the page has, and the face with the private range is loaded.
void TestConverterAuthorView::privateLettersAreDrawnFromTheBookFace()
{
    const QString id = QStringLiteral("textResult");
    // From an empty area, so that ink in it can only be the letter's.
    QVERIFY2(!drawnText(id, QString(), Ink::None).isNull(), "the emptied result area is never drawn empty");
    const QImage own = drawnText(id, QStringLiteral("\uF101"), Ink::Some);
    QVERIFY2(!own.isNull(), "U+F101 is never drawn in the result area");
    QImage missing;
    // The window may still show the letter before for a frame or two: the picture is taken once it changed.
    QVERIFY2(QTest::qWaitFor([&] {
        missing = drawnText(id, QStringLiteral("\uF1FF"), Ink::Any);
        return !missing.isNull() && missing != own;
    }, 10000), "U+F101 is drawn as U+F1FF is, which no face of the page has: the private-use face is not used");
    // The control: in the interface face, which has no private letters, U+F101 is drawn as U+F1FF is, so the pictures
    // above differ by the face and not by the code point.
    const QString setFace = QStringLiteral("document.getElementById(%1).style.fontFamily = %2; true").arg(jsString(id));
    QVERIFY(pageAnswer(webView(), setFace.arg(jsString(QStringLiteral("var(--interface-font)")))).toBool());
    QVERIFY(!drawnText(id, QString(), Ink::None).isNull());
    const QImage missingInInterface = drawnText(id, QStringLiteral("\uF1FF"), Ink::Any);
    QVERIFY(!missingInInterface.isNull());
    QVERIFY(!drawnText(id, QStringLiteral("x"), Ink::Some).isNull());
    QImage ownInInterface;
    const bool sameAsMissing = QTest::qWaitFor([&] {
        ownInInterface = drawnText(id, QStringLiteral("\uF101"), Ink::Any);
        return ownInInterface == missingInInterface;
    }, 10000);
    QVERIFY(pageAnswer(webView(), setFace.arg(jsString(QString()))).toBool());
    QVERIFY2(sameAsMissing, "in a face without private letters U+F101 is not drawn as U+F1FF is: the comparison above "
                            "tells nothing");

    QVERIFY(QDir().mkpath(pictureDir()));
    // Four times as large, to be looked at.
    const auto keep = [&](const QImage &picture, const QString &name) {
        QVERIFY(picture.scaled(picture.size() * 4)
                    .save(pictureDir() + QStringLiteral("/converterauthorview-") + name + QStringLiteral(".png")));
    };
    CHECKED(keep(own, QStringLiteral("03-glyph-F101")));
    CHECKED(keep(missing, QStringLiteral("04-glyph-F1FF")));
    qInfo("U+F101 and U+F1FF differ in %d of %d pixels", differingPixels(own, missing), own.width() * own.height());

    // The face of the private range is the one loaded for it, under the book face's name.
    QVariantList faces;
    const auto privateFaceLoaded = [&] {
        faces = pageAnswer(webView(), QString::fromLatin1(g_facesScript)).toList();
        for (const QVariant &value : faces) {
            const QVariantMap face = value.toMap();
            if (face.value(QStringLiteral("family")).toString() == QStringLiteral("Kestrova Serif")
                && face.value(QStringLiteral("range")).toString().contains(QStringLiteral("U+F101"),
                                                                           Qt::CaseInsensitive)
                && face.value(QStringLiteral("style")).toString() == QStringLiteral("normal")
                && face.value(QStringLiteral("status")).toString() == QStringLiteral("loaded"))
                return true;
        }
        return false;
    };
    QVERIFY2(QTest::qWaitFor(privateFaceLoaded, 10000), qPrintable(json(faces)));
}

// The target list, then the "ṃ" box, then the source list: each change converts the source again at once.
void TestConverterAuthorView::listsAndBoxConvertAgain()
{
    // The lists are chosen from the keyboard, as a user may: Tab to the closed list, then the arrow key, which
    // changes the choice at once. The pop-up a click opens is drawn by the engine apart from the page and is not
    // used here.
    CHECKED(tabTo(QStringLiteral("comboBoxTarget")));
    QTest::keyClick(m_program.window, Qt::Key_Down);
    QTRY_COMPARE(converter().value(QStringLiteral("toText")).toString(), QStringLiteral("Cyrillic IAST (Russian)"));
    CHECKED(waitForResult(QStringLiteral("праджн\u0303а\u0304нам\u0307 брахма"), QStringLiteral("4"),
                          QStringLiteral("7"), false));
    CHECKED(keepPicture(QStringLiteral("05-target-cyrillic-iast")));

    CHECKED(m_program.clickInPage(QStringLiteral("#checkBoxUseM"), QStringLiteral("the \"ṃ\" box")));
    CHECKED(waitForResult(QStringLiteral("праджн\u0303а\u0304нам\u0323 брахма"), QStringLiteral("4"),
                          QStringLiteral("7"), true));
    CHECKED(keepPicture(QStringLiteral("06-use-m")));

    // Read as Balaram, ñ is ṣ.
    CHECKED(tabTo(QStringLiteral("comboBoxSource")));
    QTest::keyClick(m_program.window, Qt::Key_Down);
    QTRY_COMPARE(converter().value(QStringLiteral("fromText")).toString(), QStringLiteral("Balaram"));
    CHECKED(waitForResult(QStringLiteral("праджш\u0323а\u0304нам\u0323 брахма"), QStringLiteral("1"),
                          QStringLiteral("7"), true));
    QCOMPARE(converter().value(QStringLiteral("source")).toString(), m_typed);
    CHECKED(keepPicture(QStringLiteral("07-source-balaram")));
}

// The lower list clicked in the window's first size: its choices open inside the page, above the list when there is
// no room for them below, and none of them leaves the window; a click on a choice takes it and closes them.
void TestConverterAuthorView::lowerListOpensInsideTheWindow()
{
    static const char *const listScript = R"(
(function() {
    var select = document.getElementById("comboBoxTarget");
    var list = document.querySelector(".converter-list");
    var box = select.getBoundingClientRect();
    var result = { open: Boolean(list), selectTop: box.top, selectBottom: box.bottom, viewHeight: window.innerHeight,
                   viewWidth: window.innerWidth };
    if (list) {
        var shown = list.getBoundingClientRect();
        result.top = shown.top;
        result.bottom = shown.bottom;
        result.left = shown.left;
        result.right = shown.right;
        result.rows = list.children.length;
        result.wholeHeight = list.scrollHeight + list.offsetHeight - list.clientHeight;
        result.current = list.querySelector(".converter-list-current")
            ? list.querySelector(".converter-list-current").textContent : "";
    }
    return result;
})()
)";
    // The window keeps the size it opens with.
    QCOMPARE(m_program.window->width(), qMin(qRound(m_program.window->property("dp").toReal() * 1248),
                                             m_program.window->screen()->availableGeometry().width()));
    CHECKED(m_program.clickInPage(QStringLiteral("#comboBoxTarget"), QStringLiteral("the lower list")));
    QVariantMap list;
    QTRY_VERIFY((list = pageAnswer(webView(), QString::fromLatin1(listScript)).toMap())
                    .value(QStringLiteral("open")).toBool());
    const auto number = [&list](const char *key) { return list.value(QString::fromLatin1(key)).toDouble(); };
    QCOMPARE(int(number("rows")), 7);
    QCOMPARE(list.value(QStringLiteral("current")).toString(), QStringLiteral("Cyrillic IAST (Russian)"));
    QVERIFY2(number("top") >= 0 && number("bottom") <= number("viewHeight") && number("left") >= 0
                 && number("right") <= number("viewWidth"),
             qPrintable(json(list)));
    // In this size the page has no room for the seven choices below the list: they open above it, whole.
    QVERIFY2(number("viewHeight") - number("selectBottom") < number("wholeHeight"), qPrintable(json(list)));
    QVERIFY2(number("bottom") <= number("selectTop") + 0.5, qPrintable(json(list)));
    QVERIFY2(number("bottom") - number("top") >= number("wholeHeight") - 0.5, qPrintable(json(list)));
    // And inside the window as it is drawn: the view lies inside the window.
    const QRectF view = webView()->mapRectToScene(QRectF(0, 0, webView()->width(), webView()->height()));
    QVERIFY(QRectF(QPointF(0, 0), m_program.window->size()).contains(view));
    CHECKED(keepPicture(QStringLiteral("07b-lower-list-open")));

    CHECKED(m_program.clickInPage(QStringLiteral(".converter-list-option[data-index=\"5\"]"),
                                  QStringLiteral("the choice \"HK\"")));
    QTRY_VERIFY(!pageAnswer(webView(), QString::fromLatin1(listScript)).toMap().value(QStringLiteral("open")).toBool());
    QTRY_COMPARE(converter().value(QStringLiteral("toText")).toString(), QStringLiteral("HK"));
    QCOMPARE(converter().value(QStringLiteral("to")).toString(), QStringLiteral("3"));
    // The choice converts again, as the engine's own list would.
    QTRY_VERIFY(converter().value(QStringLiteral("result")).toString()
                != QStringLiteral("праджш\u0323а\u0304нам\u0323 брахма"));

    // Back to the choice before, from the keyboard: Enter opens the choices, the arrow moves, Enter takes.
    QTest::keyClick(m_program.window, Qt::Key_Return);
    QTRY_VERIFY(pageAnswer(webView(), QString::fromLatin1(listScript)).toMap().value(QStringLiteral("open")).toBool());
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(m_program.window, Qt::Key_Up);
    QTest::keyClick(m_program.window, Qt::Key_Return);
    QTRY_VERIFY(!pageAnswer(webView(), QString::fromLatin1(listScript)).toMap().value(QStringLiteral("open")).toBool());
    CHECKED(waitForResult(QStringLiteral("праджш\u0323а\u0304нам\u0323 брахма"), QStringLiteral("1"),
                          QStringLiteral("7"), true));
}

// The link of the intro puts the clipboard's text into the source area and converts it; the copy button puts the
// result on the clipboard.
void TestConverterAuthorView::clipboardLinkAndButton()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    QVERIFY(clipboard);
    clipboard->setText(m_pasted);
    // The page reads the clipboard through the channel's property, which follows the clipboard's changes.
    QTRY_COMPARE(pageAnswer(webView(), QStringLiteral("g_tabWebChannel.clipboardText")).toString(), m_pasted);
    CHECKED(m_program.clickInPage(QStringLiteral("a[onclick^=\"return converterInsertFromClipboard\"]"),
                                  QStringLiteral("the link that pastes from the clipboard")));
    QTRY_COMPARE(converter().value(QStringLiteral("source")).toString(), m_pasted);
    const QString expected = QStringLiteral("ом\u0323 намо бхагавате ва\u0304судева\u0304йа");
    CHECKED(waitForResult(expected, QStringLiteral("1"), QStringLiteral("7"), true));
    // The link leads nowhere: the page stays.
    QVERIFY(converter().value(QStringLiteral("fresh")).toBool());
    CHECKED(keepPicture(QStringLiteral("08-pasted")));

    clipboard->setText(QStringLiteral("something else"));
    QTRY_COMPARE(pageAnswer(webView(), QStringLiteral("g_tabWebChannel.clipboardText")).toString(),
                 QStringLiteral("something else"));
    CHECKED(m_program.clickInPage(QStringLiteral("button.converter-copy-button"), QStringLiteral("the copy button")));
    QTRY_COMPARE(spelled(clipboard->text()), spelled(expected));
    QCOMPARE(converter().value(QStringLiteral("source")).toString(), m_pasted);
    CHECKED(keepPicture(QStringLiteral("09-copied")));
}

// --- the author page -----------------------------------------------------------------------------------------------

// The author's row under its letter in the catalogue's authors opens the page: the spiritual name as the heading and
// the tab's title, the photo loaded, the editions counted in all and per language, and a section per list.
void TestConverterAuthorView::authorRowOpensTheAuthorPage()
{
    CHECKED(showBookCatalogue());
    QQuickItem *panel = item("bookCatalog");
    QQuickItem *authorsTab = nullptr;
    QList<QQuickItem *> items{panel};
    while (!items.isEmpty() && !authorsTab) {
        QQuickItem *candidate = items.takeFirst();
        if (candidate->objectName().startsWith(QLatin1String("catalogTab"))
            && candidate->property("text").toString() == QStringLiteral("АВТОРЫ"))
            authorsTab = candidate;
        items += candidate->childItems();
    }
    CHECKED(m_program.click(authorsTab, QStringLiteral("the authors' tab of the catalogue")));
    QTRY_COMPARE(m_program.tabStatus->catalogTab(), KC::Authors);
    QQuickItem *tree = nullptr;
    QTRY_VERIFY((tree = findItem(panel, QStringLiteral("authorsTree"))) && tree->isVisible());
    auto *rows = qobject_cast<TreeViewProxyModel *>(tree->property("proxyModel").value<QObject *>());
    QVERIFY(rows);
    QTRY_VERIFY(rows->rowCount() > 0);
    QTRY_VERIFY(m_program.tab->property("presentationCatalogReady").toBool());

    m_authorLanguage = KC::Language(tree->property("language").toInt());
    CHECKED(chooseAuthor(m_authorLanguage));
    if (m_author.photo) {
        // Photos come after the library, one person after another.
        QVERIFY2(QTest::qWaitFor([&] {
            try {
                return !app()->db()->selectPersonPhoto(m_author.id).second.isEmpty();
            } catch (const DBNotFound &) {
                return false;
            }
        }, 120000), "the author's photo never reaches the library");
    }

    const auto rowOf = [&](int type, const QString &id) {
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QModelIndex index = rows->index(row, 0);
            if (rows->getData(index, QStringLiteral("type")).toInt() == type
                && rows->getData(index, QStringLiteral("id")).toString().compare(id, Qt::CaseInsensitive) == 0)
                return row;
        }
        return -1;
    };
    int row = rowOf(KC::Letter, QString(m_author.letter));
    QVERIFY2(row >= 0, qPrintable(QStringLiteral("no letter row %1").arg(m_author.letter)));
    QQuickItem *letterRow = nullptr;
    QTRY_VERIFY((letterRow = rowItem(tree, row)) && letterRow->isVisible());
    CHECKED(m_program.click(letterRow, QStringLiteral("the letter row of the author")));
    QTRY_VERIFY((row = rowOf(KC::Author, QString::number(m_author.id))) >= 0);
    QQuickItem *authorRow = nullptr;
    QTRY_VERIFY((authorRow = rowItem(tree, row)) && authorRow->isVisible());
    m_program.markDocument();
    CHECKED(m_program.click(authorRow, QStringLiteral("the author's row")));

    QVariantMap page;
    QVERIFY2(QTest::qWaitFor([&] {
        if (m_program.tabStatus->pageType() != UrlCreator::OpenAuthor || m_program.tabStatus->authorId() != m_author.id
            || !m_program.pageIdle() || !webView()->isVisible())
            return false;
        page = pageAnswer(webView(), QString::fromLatin1(g_authorScript)).toMap();
        const QVariantMap photo = page.value(QStringLiteral("photo")).toMap();
        return page.value(QStringLiteral("fresh")).toBool() && page.value(QStringLiteral("shown")).toBool()
               && (!m_author.photo || photo.value(QStringLiteral("complete")).toBool());
    }, 30000), qPrintable(QStringLiteral("no author page; the tab shows %1, the page %2")
                              .arg(m_program.tabStatus->url().toString(), json(page))));
    qInfo("Author page: %s", qUtf8Printable(json(page)));
    QCOMPARE(UrlCreatorImpl::fromUrl(m_program.tabStatus->url()).queryType, UrlCreator::OpenAuthor);
    QCOMPARE(m_program.tabStatus->pageLanguage(), m_authorLanguage);

    QCOMPARE(page.value(QStringLiteral("name")).toString(), m_author.name);
    QTRY_COMPARE(pageTitle(), m_author.name);
    QTRY_COMPARE(tabButtonTitle(), m_author.name);

    const QVariantMap photo = page.value(QStringLiteral("photo")).toMap();
    QCOMPARE(!photo.isEmpty(), m_author.photo);
    if (m_author.photo) {
        QVERIFY2(photo.value(QStringLiteral("width")).toInt() > 0 && photo.value(QStringLiteral("height")).toInt() > 0,
                 qPrintable(json(photo)));
        QVERIFY(photo.value(QStringLiteral("drawn")).toDouble() > 0);
    }

    QStringList statistics{QStringLiteral("Книги: %1").arg(m_author.total)};
    for (const auto &[language, count] : m_author.perLanguage)
        statistics << languageLine(language) + QStringLiteral(" %1").arg(count);
    QStringList shownStatistics;
    for (const QVariant &line : page.value(QStringLiteral("statistics")).toList())
        shownStatistics << line.toString();
    QCOMPARE(shownStatistics, statistics);

    QStringList sections{QStringLiteral("Книги (%1)").arg(m_author.written.size())};
    if (!m_author.commented.isEmpty())
        sections << QStringLiteral("Комментарии (%1)").arg(m_author.commented.size());
    QStringList shownSections;
    for (const QVariant &value : page.value(QStringLiteral("sections")).toList()) {
        const QVariantMap section = value.toMap();
        shownSections << section.value(QStringLiteral("title")).toString();
        const QVariantList links = section.value(QStringLiteral("links")).toList();
        QVERIFY(links.size() >= section.value(QStringLiteral("groups")).toInt());
        for (const QVariant &link : links) {
            const QString text = link.toMap().value(QStringLiteral("text")).toString();
            QVERIFY2(text == QStringLiteral("eng") || text == QStringLiteral("рус") || text == QStringLiteral("san"),
                     qPrintable(text));
        }
    }
    QCOMPARE(shownSections, sections);
    m_editionLink = page.value(QStringLiteral("sections")).toList().first().toMap().value(QStringLiteral("links"))
                        .toList().first().toMap().value(QStringLiteral("href")).toString();
    CHECKED(keepPicture(QStringLiteral("10-author-page")));
}

// The first edition link of the written books opens that edition's cover page, titled with its name.
void TestConverterAuthorView::editionLinkOpensItsCoverPage()
{
    QVERIFY2(!m_editionLink.isEmpty(), "no author page with an edition link");
    const UrlCreatorImpl link = UrlCreatorImpl::fromString(m_editionLink);
    QCOMPARE(link.queryType, UrlCreator::OpenBookCover);
    const int bookId = link.getBookId();
    QVERIFY(m_author.written.contains(bookId));
    const std::shared_ptr<BookInfo> book = app()->db()->selectBookInfo(bookId, link.language());

    m_program.markDocument();
    CHECKED(m_program.clickInPage(QStringLiteral(".author-section a"), QStringLiteral("the first edition link")));
    QVariantMap page;
    QVERIFY2(QTest::qWaitFor([&] {
        if (m_program.tabStatus->pageType() != UrlCreator::OpenBookCover || m_program.tabStatus->bookId() != bookId
            || !m_program.pageIdle() || !webView()->isVisible())
            return false;
        page = pageAnswer(webView(), QString::fromLatin1(g_coverScript)).toMap();
        return page.value(QStringLiteral("fresh")).toBool() && page.value(QStringLiteral("shown")).toBool();
    }, 30000), qPrintable(QStringLiteral("no cover page of book %1; the tab shows %2, the page %3")
                              .arg(bookId)
                              .arg(m_program.tabStatus->url().toString(), json(page))));
    QCOMPARE(m_program.tabStatus->url().toString(), m_editionLink);
    QCOMPARE(m_program.tabStatus->pageLanguage(), link.language());
    QCOMPARE(page.value(QStringLiteral("name")).toString(), book->name);
    QTRY_COMPARE(pageTitle(), book->name);
    QTRY_COMPARE(tabButtonTitle(), book->name);
    CHECKED(keepPicture(QStringLiteral("11-cover-page")));
}

// On a book page, reached through the cover page's read link, the page's channel still refuses to convert, and says
// so among the program's error messages.
void TestConverterAuthorView::bookPageRefusesTheConversion()
{
    QVERIFY2(m_program.tabStatus->pageType() == UrlCreator::OpenBookCover, "no cover page to read the book from");
    m_program.markDocument();
    CHECKED(m_program.clickInPage(QStringLiteral("a.cover-book-read-link"),
                                  QStringLiteral("the cover page's read link")));
    QVERIFY2(QTest::qWaitFor([&] {
        return m_program.tabStatus->pageType() == UrlCreator::OpenBook && m_program.pageIdle() && webView()->isVisible()
               && pageAnswer(webView(), QStringLiteral("window.acceptanceShownBefore === undefined"
                                                       " && !document.querySelector('div.invisible')"
                                                       " && typeof g_tabWebChannel !== 'undefined'"
                                                       " && g_tabWebChannel !== null"))
                      .toBool();
    }, 30000), qPrintable(QStringLiteral("no book page; the tab shows %1").arg(m_program.tabStatus->url().toString())));
    QVERIFY(m_program.errors.isEmpty());

    pageAnswer(webView(), QStringLiteral("window.acceptanceConverted = undefined;"
                                         " g_tabWebChannel.convertText(\"ātmā\", \"4\", \"5\", false,"
                                         " function(result) { window.acceptanceConverted = result }); true"));
    QVariant answer;
    QTRY_VERIFY((answer = pageAnswer(webView(), QStringLiteral("window.acceptanceConverted === undefined ? null"
                                                               " : [window.acceptanceConverted]")))
                    .isValid()
                && !answer.isNull());
    QCOMPARE(answer.toList().value(0).toString(), QString());
    QTRY_COMPARE(m_program.errors.size(), 1);
    QVERIFY2(m_program.errors.first().contains(QStringLiteral("ERROR 0x58578221")),
             qPrintable(m_program.errors.first()));
    m_program.errors.clear();
    // The user sees it in the program's message box, over the book.
    QObject *logic = m_program.window->property("logic").value<QObject *>();
    QVERIFY(logic);
    QObject *box = nullptr;
    QTRY_VERIFY((box = objectOf(logic->property("messageBox"))) && box->property("visible").toBool());
    QCOMPARE(box->property("text").toString(), QStringLiteral("ERROR 0x58578221"));
    CHECKED(keepPicture(QStringLiteral("12-book-page-refuses")));
    QMetaObject::invokeMethod(box, "accept");
    QTRY_VERIFY(!logic->property("msgBoxActive").toBool());
}

// The address of an author the library does not hold, opened in the tab from a cover page, ends in the load-failure
// panel in place of the page; the panel then gives way to the next page opened, the one shown before included.
void TestConverterAuthorView::unknownAuthorEndsInTheFailurePanel()
{
    QVERIFY(m_authorLanguage != KC::InvalidLanguage);
    QVERIFY2(!m_editionLink.isEmpty(), "no cover page to start from");
    const auto coverShown = [&] {
        return m_program.tabStatus->pageType() == UrlCreator::OpenBookCover && m_program.pageIdle()
               && webView()->isVisible() && m_program.contentView()->property("loadErrorText").toString().isEmpty()
               && pageAnswer(webView(), QString::fromLatin1(g_coverScript))
                      .toMap()
                      .value(QStringLiteral("shown"))
                      .toBool();
    };
    QVERIFY(QMetaObject::invokeMethod(m_program.tab, "openUrl", Q_ARG(QVariant, QUrl(m_editionLink))));
    QTRY_VERIFY_WITH_TIMEOUT(coverShown(), 30000);
    // The document stays when the next one fails; what the page logic runs in it from then on is counted.
    m_program.markDocument();
    QVERIFY(pageAnswer(webView(), QStringLiteral("window.acceptanceShowCalls = 0;"
                                                 " showPage = showPageDelay = function() {"
                                                 "     ++window.acceptanceShowCalls"
                                                 " }; true"))
                .toBool());

    const int unknown = 987654321;
    QVERIFY_THROWS_EXCEPTION(DBNotFound, app()->db()->selectPerson(m_authorLanguage, unknown));
    UrlCreatorImpl address;
    address.queryType = UrlCreator::OpenAuthor;
    address.setLanguage(m_authorLanguage);
    address.catalogTab = KC::Authors;
    address.setItemPath(std::vector<ParentHierarchyItem>{{KC::Author, unknown}});
    QVERIFY(QMetaObject::invokeMethod(m_program.tab, "openUrl", Q_ARG(QVariant, address.toUrl())));

    QObject *view = m_program.contentView();
    QVERIFY2(QTest::qWaitFor([&] {
        return view->property("loadErrorText").toString() == QStringLiteral("Не удалось открыть страницу.")
               && !webView()->isVisible();
    }, 30000), qPrintable(QStringLiteral("no failure panel; the tab shows %1, the content view says \"%2\"")
                              .arg(m_program.tabStatus->url().toString(),
                                   view->property("loadErrorText").toString())));
    // The panel's text is drawn in the view's place.
    QQuickItem *text = nullptr;
    QList<QQuickItem *> items{qobject_cast<QQuickItem *>(view)};
    while (!items.isEmpty() && !text) {
        QQuickItem *candidate = items.takeFirst();
        if (candidate->property("text").toString().startsWith(QStringLiteral("Не удалось открыть страницу.")))
            text = candidate;
        items += candidate->childItems();
    }
    QVERIFY(text);
    QTRY_VERIFY(text->isVisible());
    qInfo("Failure panel: %s", qUtf8Printable(text->property("text").toString()));
    CHECKED(keepPicture(QStringLiteral("13-unknown-author"), false));

    QTRY_VERIFY(m_program.pageIdle());
    // The document kept from the page before is not taken for a page of its own: its show script is not run.
    const QVariantMap left = pageAnswer(webView(), QStringLiteral("({ kept: window.acceptanceShownBefore === true,"
                                                                  " calls: window.acceptanceShowCalls })"))
                                 .toMap();
    QVERIFY2(left.value(QStringLiteral("kept")).toBool(), qPrintable(json(left)));
    QCOMPARE(left.value(QStringLiteral("calls")).toInt(), 0);

    // The page shown before opens again, as a catalogue row or a link opens it: through the tab's address.
    QVERIFY(QMetaObject::invokeMethod(m_program.tab, "openUrl", Q_ARG(QVariant, QUrl(m_editionLink))));
    QVERIFY2(QTest::qWaitFor(coverShown, 30000),
             qPrintable(QStringLiteral("the cover page does not come back; the tab shows %1")
                            .arg(m_program.tabStatus->url().toString())));
    CHECKED(keepPicture(QStringLiteral("14-after-failure")));
}

int main(int argc, char **argv)
{
    return kestrova::test::runProgramTest<TestConverterAuthorView>(argc, argv);
}

#include "tst_converterauthorview.moc"
