/*
 * Builds the page of one person: photo, name, book counts by language and two lists of books,
 * those written and those commented on. One overload of processPersonBooks runs twice to gather
 * the groups, adding to the same total and per-language counts, so the statistics cover both
 * roles. They can be written only after both runs, though they stand above the lists. The other
 * overload then turns each set of groups into HTML. The page is one UTF-8 byte array, appended to
 * in document order.
 */
#include "pages/HTMLCreator.h"

#include "app/OverrideCursor.h"
#include "core/BookInfo.h"
#include "core/Person.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreatorImpl.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

using KC = KestrovaConstants;

namespace {

QByteArray tr(const char *text)
{
    // The context must stay "HTMLCreator", since a translation is looked up by context and source
    // text together.
    return QCoreApplication::translate("HTMLCreator", text).toUtf8();
}

// Addresses inside a double-quoted attribute.
QByteArray attribute(const QString &value)
{
    // Escaping turns the "&" between query parameters into "&amp;" and a quote into "&quot;", so
    // the value cannot end the attribute early.
    return value.toHtmlEscaped().toUtf8();
}

// The select fills the page language only; whichever language it is, the first text is the one.
QByteArray firstText(const LanguageString &texts)
{
    return texts.empty() ? QByteArray() : texts.begin()->second.toUtf8();
}

bool onGuiThread()
{
    // The cast gives null when there is no application object or it is not a GUI one, and the
    // answer is then false.
    const QCoreApplication *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

QByteArray languageLabel(KC::Language language)
{
    switch (language) {
    case KC::English:
        return QCoreApplication::translate("HTMLCreator", "На английском:").toUtf8();
    case KC::Russian:
        return QCoreApplication::translate("HTMLCreator", "На русском:").toUtf8();
    case KC::Sanskrit:
        return QCoreApplication::translate("HTMLCreator", "На санскрите:").toUtf8();
    // An unlisted language still gets a label, so its count stays on the page; the warning leaves
    // a trace in the log.
    default:
        qWarning("Language not supported(0x87259787)");
        return QCoreApplication::translate("HTMLCreator", "Неизвестный язык:").toUtf8();
    }
}

} // namespace

QByteArray HTMLCreator::getAuthorPage(const UrlCreatorImpl &url) const
{
    // The page jobs build this page on pool threads, whose load the content view shows with its own busy
    // indicator; the application cursor belongs to the GUI thread, so only a build there shows it busy.
    const OverrideCursor cursor(onGuiThread(), Qt::BusyCursor);

    const std::shared_ptr<KestrovaDB> db = getDB();
    const KC::Language language = url.language();
    const std::shared_ptr<const Person> person = db->selectPerson(language, url.getAuthorId());

    QString photo;
    if (!person->photo.isEmpty()) {
        // A copy of the page's own address with just the query type changed, so the photo is asked
        // for with the same author id.
        UrlCreatorImpl photoUrl(url);
        photoUrl.queryType = UrlCreator::GetPersonPhoto;
        photo = photoUrl.toString();
    }

    // Shared by both runs below. A book the person both wrote and commented on is counted once in
    // each.
    int total = 0;
    std::map<KC::Language, int> perLanguage;
    std::vector<PersonBookGroup> written;
    std::vector<PersonBookGroup> commented;
    processPersonBooks(written, total, perLanguage, language, [db, person](KC::Language edition) {
        return db->selectBooksInfoByAuthor(person->id, edition);
    });
    processPersonBooks(commented, total, perLanguage, language, [db, person](KC::Language edition) {
        return db->selectBooksInfoByCommentator(person->id, edition);
    });

    QByteArray page;
    initPage(page, InitPageSetitngs());
    openDivContent(page);
    page += "<div class=\"page author\"><div class=\"author-top\">";
    if (!photo.isEmpty())
        page += "<div><img class=\"author-image\" src=\"" + attribute(photo) + "\"></div>";
    page += "<div><h1 class=\"author-name\">" + firstText(person->spiritualName)
            + "</h1><div class=\"author-statistics\"><div class=\"author-statistics-one\">" + tr("Книги:") + " <b>"
            + QByteArray::number(total) + "</b></div>";
    for (const auto &[edition, count] : perLanguage)
        page += "<div class=\"author-statistics-one\">" + languageLabel(edition) + " <b>" + QByteArray::number(count)
                + "</b></div>";
    page += "</div><div class=\"author-description\">" + firstText(person->description) + "</div></div></div>";
    processPersonBooks(page, QCoreApplication::translate("HTMLCreator", "Книги"), written);
    processPersonBooks(page, QCoreApplication::translate("HTMLCreator", "Комментарии"), commented);
    page += "</div>";
    closeDivContent(page);
    endPage(page);
    return page;
}

// Asks fetch for the editions in each language, regroups them by book and appends one group per
// book. The counters are added to, not reset, so the caller sets them to zero first.
void HTMLCreator::processPersonBooks(
    std::vector<PersonBookGroup> &groups, int &total, std::map<KC::Language, int> &perLanguage,
    KC::Language pageLanguage,
    const std::function<std::vector<std::shared_ptr<BookInfo>>(KC::Language)> &fetch) const
{
    // By book id, then by edition language: the groups stand in id order whatever order the fetch keeps.
    std::map<int, std::map<KC::Language, std::shared_ptr<BookInfo>>> books;
    for (const KC::Language language : KC::getAllLanguages()) {
        const std::vector<std::shared_ptr<BookInfo>> editions = fetch(language);
        // Skipping here keeps a language without books out of perLanguage, so the statistics show
        // no line with a zero.
        if (editions.empty())
            continue;
        // These count editions, not books: one book held in three languages adds 3 to the total
        // but makes a single group.
        total += int(editions.size());
        perLanguage[language] += int(editions.size());
        for (const std::shared_ptr<BookInfo> &edition : editions)
            books[edition->id][edition->language] = edition;
    }

    for (const auto &[bookId, editions] : books) {
        QString title;
        std::vector<PersonBookEdition> links;
        for (const auto &[language, edition] : editions) {
            // The page language wins over English, English over the others.
            if (language == pageLanguage || (language == KC::English && title.isEmpty()))
                title = edition->name;
            UrlCreatorImpl link;
            link.tryCreateCategoryPath(getDB(), language, bookId, KC::Book);
            links.emplace_back(edition, std::move(link));
        }
        // Reached when no edition in the page language or English gave a name; the first edition
        // in enum order does. The inner map is never empty, as it is created by storing an
        // edition.
        if (title.isEmpty())
            title = editions.begin()->second->name;
        groups.emplace_back(std::move(title), std::move(links));
    }
}

void HTMLCreator::processPersonBooks(QByteArray &page, const QString &title,
                                     const std::vector<PersonBookGroup> &groups) const
{
    // A person with no books in this role gets no heading at all, rather than one with "(0)".
    if (groups.empty())
        return;
    page += "<div class=\"author-section\"><h2 class=\"author-section-title\">" + title.toUtf8()
            + " <span class=\"author-section-title-note\">(" + QByteArray::number(qsizetype(groups.size()))
            + ")</span></h2><div><div>";
    for (const auto &[name, editions] : groups) {
        page += "<div class=\"flex\">" + name.toUtf8() + m_groupSeparator;
        writeEditionLinks(page, editions, "Language not supported(0x45856523)");
        page += "</div>";
    }
    page += "</div></div></div>";
}
