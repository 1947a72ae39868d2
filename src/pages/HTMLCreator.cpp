/*
 * Builds the HTML the reader shows: whole pages as UTF-8 bytes (the empty book frame, the new tab,
 * the book cover) and single book sections as text fragments. A page is opened by initPage, filled
 * by its caller and closed by endPage, which must come in that order because each leaves or
 * expects open elements. A section is written first without its favourites; applyFavorites then
 * inserts their marks into the finished text, as their positions are looked up in that text.
 * Library data is read through the calling thread's connection.
 */
#include "pages/HTMLCreator.h"

#include "app/ApplicationServices.h"
#include "app/Settings.h"
#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/Favorite.h"
#include "core/KestrovaText.h"
#include "core/Person.h"
#include "core/Publisher.h"
#include "database/DBException.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteLogic.h"
#include "pages/UrlCreatorImpl.h"

#include <QCoreApplication>

#include <algorithm>
#include <stdexcept>
#include <tuple>

using KC = KestrovaConstants;

// Shared by all instances and filled by the first constructor that runs; until then
// entityTypeLabel finds no label and gives an empty string.
std::map<KC::Language, std::map<BookEntity::Type, QString>> HTMLCreator::m_entityTypeLabels;

const QString HTMLCreator::commentAuthorSlug = QStringLiteral("gopala-dasa-acharyas");
const QString HTMLCreator::commentAuthorShortSlug = QStringLiteral("gopala-dasa");

namespace {

// The escaped bytes are a dash in UTF-8. The last hex escape ends at the ampersand because that is
// no hex digit; a following letter from a to f would be read into it.
const QByteArray g_groupSeparator = QByteArrayLiteral("&nbsp;\xe2\x80\x94&nbsp;");

// The context must stay the one named in the QT_TRANSLATE_NOOP labels below, since addRow looks
// those up through this function. A text without a translation comes back unchanged.
QString tr(const char *text)
{
    return QCoreApplication::translate("HTMLCreator", text);
}

// The result is appended to the class attribute of the paragraph's element, so a type without a
// style of its own gives an empty string, never null.
const char *typeClass(BookEntity::Type type)
{
    switch (type) {
    case BookEntity::Sanskrit:
    case BookEntity::QuoteSanskrit:
        return "paragraph--type-sanskrit";
    case BookEntity::Diacritic:
        return "paragraph--type-diacritic";
    case BookEntity::WordByWord:
        return "paragraph--type-word-by-word";
    case BookEntity::Literary:
        return "paragraph--type-literary";
    case BookEntity::Comment:
        return "paragraph--type-comment";
    case BookEntity::CommentPlus:
        return "paragraph--type-comment-plus";
    case BookEntity::Text:
        return "paragraph--type-text";
    case BookEntity::QuoteSanskritTranslate:
        return "paragraph--type-quote-sanskrit-translate";
    default:
        return "";
    }
}

// Written without braces so that the same text can stand inside an element id and inside the
// quoted argument of the button's click handler.
QString uuidText(const Favorite &favorite)
{
    return favorite.uuid().toString(QUuid::WithoutBraces);
}

// The favourite's button refers to its first span by this id, so both sides have to take it from
// here.
QString spanId(const Favorite &favorite)
{
    return QStringLiteral("favorite_") + uuidText(favorite) + QStringLiteral("_span_1");
}

} // namespace

// The title is read from the parameter and not from the member, so it does not depend on the order
// of the members. A missing section gives an empty title here and is refused later, in
// getBookSection.
HTMLCreator::BookSectionData::BookSectionData(const std::shared_ptr<BookInfo> &bookInfo, const BookMngr::Item &item,
                                              FavoriteLogic *favoriteLogic, int reserveSize)
    : bookInfo(bookInfo)
    , item(item)
    , favoriteLogic(favoriteLogic)
    , title(item.section ? item.section->title : QString())
    , reserveSize(reserveSize)
{
}

// m_russianLabel is made from m_qsRussianLabel, so the latter has to be declared earlier in the
// class: members are initialised in the order of declaration, not in the order written here.
HTMLCreator::HTMLCreator()
    : m_groupSeparator(g_groupSeparator)
    , m_qsGroupSeparator(QString::fromUtf8(g_groupSeparator))
    , m_qsRussianLabel(tr("рус"))
    , m_russianLabel(m_qsRussianLabel.toUtf8())
{
    // These labels follow the language of the book and not that of the interface, which is why
    // they do not go through tr. The two CommentPlus texts end in a space because commentPlusLabel
    // puts the author's link right behind them.
    if (m_entityTypeLabels.empty()) {
        m_entityTypeLabels[KC::English] = {{BookEntity::WordByWord, QStringLiteral("Word-for-word translation:")},
                                           {BookEntity::Literary, QStringLiteral("Translation:")},
                                           {BookEntity::Comment, QStringLiteral("Purport:")},
                                           {BookEntity::CommentPlus, QStringLiteral("Purport by ")}};
        m_entityTypeLabels[KC::Russian] = {{BookEntity::WordByWord, QStringLiteral("Пословный перевод:")},
                                           {BookEntity::Literary, QStringLiteral("Перевод:")},
                                           {BookEntity::Comment, QStringLiteral("Комментарий:")},
                                           {BookEntity::CommentPlus, QStringLiteral("Комментарий. Автор ")}};
    }
}

// Asked for anew on each call instead of being kept, so that the connection is that of the thread
// doing the work.
std::shared_ptr<KestrovaDB> HTMLCreator::getDB() const
{
    return KestrovaDB::getThreadDB();
}

// Every language but Russian gets the English labels, so a Sanskrit edition shows "Translation:".
// A type without a label gives an empty string, for which getBookSection writes no note.
QString HTMLCreator::entityTypeLabel(KC::Language bookLanguage, BookEntity::Type type)
{
    const auto labels = m_entityTypeLabels.find(bookLanguage == KC::Russian ? KC::Russian : KC::English);
    if (labels == m_entityTypeLabels.end())
        return QString();
    const auto label = labels->second.find(type);
    return label == labels->second.end() ? QString() : label->second;
}

// --- frame ---------------------------------------------------------------------------------------------

// Named in the page rather than put in by the view: a page process the engine starts again after the last one died
// gets them too, and so does every page a link opens.
QByteArray HTMLCreator::commonScriptElements()
{
    return scriptElement("qwebchannel.js") + '\n' + scriptElement("myscript.js") + '\n';
}

// The path starts at the root, so it resolves the same way whatever path the page's own address
// has.
QByteArray HTMLCreator::scriptElement(const QByteArray &file)
{
    return "  <script type=\"application/javascript\" src=\"/resource/web/js/" + file + "\"></script>";
}

// Writes everything up to and including the opening tag of the page element. The body and that
// element stay open for the caller's content until endPage.
void HTMLCreator::initPage(QByteArray &page, const InitPageSetitngs &settings) const
{
    // Reserves 256 bytes for each unit of the setting, so a value of 1024 gives 262144 bytes. It
    // only saves reallocations; the page may grow beyond it.
    page.reserve(qsizetype(settings.reserveSize) * 256);
    page += "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"utf-8\">\n"
            "    <link href=\"/resource/web/css/app.css\" rel=\"preload\" as=\"style\">\n"
            "    <link href=\"/resource/web/css/app.css\" rel=\"stylesheet\">\n";
    page += commonScriptElements();
    for (const QByteArray &script : settings.scripts)
        page += scriptElement(script);
    page += "</head>\n";

    // The style is left out at the neutral factor. Otherwise the number is written with six
    // decimals and a point whatever the locale, as CSS needs it: 1.25 becomes 1.250000.
    const double zoom = ApplicationServices::zoomFactor();
    if (zoom == 1.0)
        page += "<body>\n";
    else
        page += "<body style=\"zoom: " + QByteArray::number(zoom, 'f', 6) + ";\">\n";

    // The class attribute stays open until the closing quote further down, so everything appended
    // in between has to start with a space.
    page += "<div id=\"page\" class=\"invisible";
    if (settings.contentInner) {
        page += " content-inner";
        // An unknown mode is only logged, and the page then carries no colour class.
        switch (ApplicationServices::colorMode()) {
        case KC::Light:
            page += " light";
            break;
        case KC::Dark:
            page += " dark";
            break;
        case KC::Mixed:
            page += " mixed";
            break;
        default:
            qWarning("Invalid color mode");
            break;
        }
        const Settings *appSettings = ApplicationServices::settings();
        // The classes only name what is to be hidden, so without application settings nothing is
        // hidden.
        if (settings.displayToggles && appSettings) {
            if (!appSettings->showSanskrit())
                page += " hide-sanskrit";
            if (!appSettings->showDiacritic())
                page += " hide-diacritic";
            if (!appSettings->showWordByWord())
                page += " hide-word-by-word";
            if (!appSettings->showTranslate())
                page += " hide-translate";
            if (!appSettings->showComment())
                page += " hide-comment";
        }
    }
    if (!settings.pageClass.isEmpty())
        page += ' ' + settings.pageClass;
    page += '"';
    // The setting holds just a function name; the arguments are added here, so contentClicked
    // becomes a call of contentClicked(this, event).
    if (!settings.onClick.isEmpty())
        page += " onclick=\"" + settings.onClick + "(this, event)\"";
    page += ">\n";
}

void HTMLCreator::openDivContent(QByteArray &page) const
{
    page += "<div id=\"content\">\n";
}

void HTMLCreator::closeDivContent(QByteArray &page) const
{
    page += "</div>\n";
}

// Closes the page element, the body and the document opened by initPage. The content element must
// have been closed before, or the closing tags pair up wrongly.
void HTMLCreator::endPage(QByteArray &page) const
{
    page += "</div>\n</body>\n</html>\n";
}

// The content element is left empty on purpose of the frame: the sections come separately from
// getBookSection. This page asks for the display toggles, so it is written with the user's hidden
// parts already marked as such.
QByteArray HTMLCreator::getBookBase() const
{
    QByteArray page;
    InitPageSetitngs settings;
    settings.reserveSize = 1024;
    settings.displayToggles = true;
    settings.scripts = {QByteArrayLiteral("book.js")};
    settings.onClick = QByteArrayLiteral("contentClicked");
    initPage(page, settings);
    openDivContent(page);
    closeDivContent(page);
    endPage(page);
    return page;
}

QByteArray HTMLCreator::getNewTabPage(const UrlCreatorImpl &) const
{
    QByteArray page;
    InitPageSetitngs settings;
    // Without contentInner the page gets neither a colour class nor any of the hiding classes.
    settings.contentInner = false;
    initPage(page, settings);
    page += "<div class=\"new-tab\"><h2>" + tr("Новая вкладка").toUtf8() + "</h2><div>"
            + tr("Воспользуйтесь поиском ").toUtf8() + "<span class=\"gray-text-color\">" + tr("(сверху)").toUtf8()
            + "</span><br>" + tr("или откройте любую книгу из каталога").toUtf8()
            + " <span class=\"gray-text-color\">" + tr("(слева)").toUtf8() + "</span></div></div>";
    endPage(page);
    return page;
}

// --- cover page ----------------------------------------------------------------------------------------

namespace {

// Does not fall back to another language: a person or publisher without a name in this one gives
// empty text.
QByteArray nameIn(const LanguageString &names, KC::Language language)
{
    const auto found = names.find(language);
    return found == names.end() ? QByteArray() : found->second.toUtf8();
}

// The label is a source text of the interface catalogue (marked where it is written).
void addRow(QByteArray &page, const char *label, const QByteArray &value)
{
    page += "<tr><td>" + tr(label).toUtf8() + "</td><td>" + value + "</td></tr>";
}

} // namespace

// Puts the page together from top to bottom: cover image, names, first author, annotation and
// reading link, then the other books of the same work, then the table of edition data. A failure
// to read the book itself passes to the caller, while missing related editions or a missing
// publisher are just left out.
QByteArray HTMLCreator::getBookCoverPage(const UrlCreatorImpl &url) const
{
    const std::vector<ParentHierarchyItem> &path = url.parentHierarchyItems();
    // The emptiness test has to come before back(), which is undefined on an empty path. The path
    // must end in a book, as the book's number is taken from the address below.
    if (url.queryType != UrlCreator::OpenBookCover || path.empty() || path.back().type != KC::Book)
        throw std::invalid_argument("Invalid arguments(0x08963458)");
    const std::shared_ptr<KestrovaDB> db = getDB();
    // The image and the reading link point at the same book and differ from this page's address
    // only in the query type, so one copy is changed for each in turn.
    UrlCreatorImpl copy(url);
    const KC::Language language = url.language();
    const int bookId = url.getBookId();
    const std::shared_ptr<BookBase> bookBase = db->selectBookBase(bookId);
    const std::shared_ptr<BookInfo> bookInfo = db->selectBookInfo(bookId, language);

    QByteArray page;
    InitPageSetitngs settings;
    settings.scripts = {QByteArrayLiteral("coverbook.js")};
    initPage(page, settings);
    openDivContent(page);
    page += "<div class=\"page cover-book\"><div class=\"cover-book-top\"><div>";
    // A cover of either the edition or the original is enough to show the image; the address does
    // not say which of them it is.
    if (!bookInfo->cover.isEmpty() || !bookBase->cover.isEmpty()) {
        copy.queryType = UrlCreator::GetBookCover;
        page += "<img class=\"cover-book-image\" src=\"" + copy.toString().toHtmlEscaped().toUtf8() + "\">";
    }
    page += "</div><div><h1 class=\"book-name\">" + bookInfo->name.toUtf8() + "</h1><div class=\"book-original-name\">"
            + bookBase->name.toUtf8() + "</div>";

    // The author listed last comes first.
    std::vector<std::shared_ptr<Person>> authors;
    if (!bookBase->authors.empty())
        authors = db->selectPersonSpiritalNames(language, bookBase->authors);
    // The place of a person in the book's own list, because the query's result need not keep that
    // order. For authors 7, 3, 9 the places are 0, 1, 2, and the descending sort gives 9, 3, 7, so
    // person 9 is named under the title.
    const auto position = [&bookBase](const std::shared_ptr<Person> &person) {
        return std::find(bookBase->authors.begin(), bookBase->authors.end(), person->id) - bookBase->authors.begin();
    };
    std::sort(authors.begin(), authors.end(),
              [&position](const auto &a, const auto &b) { return position(a) > position(b); });
    if (!authors.empty())
        page += "<div class=\"cover-book-author\">" + nameIn(authors.front()->spiritualName, language) + "</div>";
    page += "<div class=\"book-description\">" + bookInfo->annotation.toUtf8() + "</div>";
    copy.queryType = UrlCreator::OpenBook;
    page += "<a class=\"button cover-book-read-link\" href=\"" + copy.toString().toHtmlEscaped().toUtf8() + "\">"
            + tr("Читать").toUtf8() + "</a></div></div>";

    // The other books of the work, each with its editions.
    using Edition = PersonBookEdition;
    std::vector<std::tuple<std::shared_ptr<BookBase>, QString, std::vector<Edition>>> related;
    std::vector<std::shared_ptr<BookBase>> books = db->selectBookBaseByArchiBook(bookBase->archiBookId, false);
    // The list of the work's books may hold the book of this page too, which must not be offered
    // as related to itself.
    const auto self = std::find_if(books.begin(), books.end(), [bookId](const auto &book) { return book->id == bookId; });
    if (self != books.end())
        books.erase(self);
    for (const std::shared_ptr<BookBase> &book : books) {
        std::vector<Edition> editions;
        QString name;
        for (const KC::Language edition : book->languages) {
            // An edition that is not found, or whose category path is not, is skipped alone and
            // the book's other editions stay. Other failures are not caught and end the page.
            try {
                const std::shared_ptr<BookInfo> info = db->selectBookInfo(book->id, edition);
                UrlCreatorImpl address;
                address.tryCreateCategoryPath(db, edition, book->id, KC::Book);
                // The name in the page's language is preferred; when no such edition is found, the
                // name from the book's base record is used below.
                if (edition == language)
                    name = info->name;
                editions.emplace_back(info, std::move(address));
            } catch (const DBNotFound &) {
            }
        }
        // Books left without an edition are dropped here, so the number in the heading counts only
        // books that have a link.
        if (!editions.empty())
            related.emplace_back(book, name.isEmpty() ? book->name : name, std::move(editions));
    }
    if (!related.empty()) {
        page += "<div class=\"cover-book-section\"><h2 class=\"cover-book-section-title\">" + tr("Связанные книги").toUtf8()
                + "&nbsp;<span class=\"gray-text-color cover-book-section-title-ex-info\">("
                + QByteArray::number(qsizetype(related.size())) + ")</span></h2><div>";
        for (size_t i = 0; i < related.size(); ++i) {
            const auto &[book, name, editions] = related[i];
            // The first three books are visible and the rest start hidden. With five books those
            // at index 3 and 4 are hidden, and the expand button below appears because 5 is more
            // than 3; both places must use the same limit.
            page += "<div class=\"flex cover-book-book-item" + QByteArray(i >= 3 ? " hide" : "") + "\">" + name.toUtf8()
                    + m_groupSeparator;
            writeEditionLinks(page, editions, "Language not supported(0x57885246)");
            page += "</div>";
        }
        page += "</div>";
        if (related.size() > 3)
            page += "<div><div><button type=\"button\" data-button-type=\"expand\" class=\"link\" "
                    "onclick=\"coverBookExpandBooks()\">"
                    + tr("Смотреть весь список").toUtf8()
                    + "</button></div><div><button type=\"button\" data-button-type=\"collapse\" class=\"link hide\" "
                      "onclick=\"coverBookCollapseBooks()\">"
                    + tr("Свернуть").toUtf8() + "</button></div></div>";
        page += "</div>";
    }

    page += "<div class=\"cover-book-section\"><h2 class=\"cover-book-section-title\">" + tr("Выходные данные").toUtf8()
            + "</h2><table class=\"cover-book-issue-data\"><tbody>";
    if (!bookInfo->name.isEmpty())
        addRow(page, QT_TRANSLATE_NOOP("HTMLCreator", "Название:"), bookInfo->name.toUtf8());
    if (!bookBase->name.isEmpty())
        addRow(page, QT_TRANSLATE_NOOP("HTMLCreator", "Оригинальное название:"), bookBase->name.toUtf8());
    // Each name is followed by a space, the last one too. The persons keep the order of the list
    // given, so the authors appear as sorted above.
    const auto names = [language](const std::vector<std::shared_ptr<Person>> &persons) {
        QByteArray text;
        for (const std::shared_ptr<Person> &person : persons)
            text += nameIn(person->spiritualName, language) + ' ';
        return text;
    };
    // Singular or plural goes by the persons the query returned, not by the number of ids in the
    // book's record. The commentators below are treated the same way.
    if (!authors.empty())
        addRow(page,
               authors.size() == 1 ? QT_TRANSLATE_NOOP("HTMLCreator", "Автор:")
                                   : QT_TRANSLATE_NOOP("HTMLCreator", "Авторы:"),
               names(authors));
    if (!bookBase->commentators.empty()) {
        const std::vector<std::shared_ptr<Person>> commentators =
            db->selectPersonSpiritalNames(language, bookBase->commentators);
        if (!commentators.empty())
            addRow(page,
                   commentators.size() == 1 ? QT_TRANSLATE_NOOP("HTMLCreator", "Комментатор:")
                                            : QT_TRANSLATE_NOOP("HTMLCreator", "Комментаторы:"),
                   names(commentators));
    }
    addRow(page, QT_TRANSLATE_NOOP("HTMLCreator", "Язык перевода:"), KC::languageToStringTr(language).toUtf8());
    if (bookInfo->publisherId != 0) {
        // The publisher is looked up while the arguments are evaluated, before addRow starts to
        // write. When it is not found the row is therefore missing as a whole and never half
        // written.
        try {
            addRow(page, QT_TRANSLATE_NOOP("HTMLCreator", "Издательство:"),
                   nameIn(db->selectPublisher(bookInfo->publisherId, language)->name, language));
        } catch (const DBNotFound &) {
        }
    }
    // Zero means that the value is not known, and the row is left out; the same holds for the
    // pages and copies below.
    if (bookInfo->publishingYear != 0)
        addRow(page, QT_TRANSLATE_NOOP("HTMLCreator", "Год издания:"), QByteArray::number(bookInfo->publishingYear));
    if (!bookInfo->ISBN.isEmpty())
        addRow(page, QT_TRANSLATE_NOOP("HTMLCreator", "ISBN:"), bookInfo->ISBN.toUtf8());
    if (bookInfo->pagesCount != 0)
        addRow(page, QT_TRANSLATE_NOOP("HTMLCreator", "Количество страниц:"),
               QByteArray::number(bookInfo->pagesCount));
    if (bookInfo->bookCopies != 0)
        addRow(page, QT_TRANSLATE_NOOP("HTMLCreator", "Тираж:"), QByteArray::number(bookInfo->bookCopies));
    page += "</tbody></table></div></div>";
    closeDivContent(page);
    endPage(page);
    return page;
}

// --- book section --------------------------------------------------------------------------------------

QString HTMLCreator::getBookSection(const std::shared_ptr<BookInfo> &bookInfo,
                                    const std::shared_ptr<const BookMngr::Item> &item, FavoriteLogic *favoriteLogic) const
{
    // An estimate for the output buffer: entities of 1000 and 2000 give 2048 + 1300 + 2600 = 5948.
    // It affects only the number of reallocations, not the result.
    int reserveSize = 2048;
    if (item->part) {
        for (const std::shared_ptr<const BookEntity> &entity : item->part->entities)
            reserveSize = int(reserveSize + 1.3 * entity->paragraphsDataSize());
    }
    BookSectionData data(bookInfo, *item, favoriteLogic, reserveSize);
    // Without a part the entities stay empty, and the section is shown with its headings only.
    if (item->part)
        data.entities = item->part->entities;
    return getBookSection(data);
}

// Writes the section in a fixed order: favourite buttons, headings, entities, closing tag, and the
// favourites' marks last. The two content bounds are noted on the way, so that the marks stay
// between the buttons and the closing tag.
QString HTMLCreator::getBookSection(const BookSectionData &data) const
{
    const quint64 sectionIndex = data.item.sectionIndex;
    std::vector<std::shared_ptr<Favorite>> favorites;
    // Without the logic the list stays empty, which is what lets applyFavorites use the pointer
    // without a test.
    if (data.favoriteLogic)
        favorites = data.favoriteLogic->getFavorites(size_t(sectionIndex));
    // A favourite may run over several sections. Only the one where it begins gets its button and
    // the span with its id, so neither appears twice in the book.
    const auto startsHere = [sectionIndex](const Favorite &favorite) {
        return favorite.startSelectedPosition().sectionIndex() == std::optional<quint64>(sectionIndex);
    };

    qint64 capacity = data.reserveSize;
    for (const std::shared_ptr<Favorite> &favorite : favorites) {
        if (!startsHere(*favorite))
            continue;
        // A favourite within the section reserves by its length: offsets 100 to 300 give 1.5 * 200
        // + 384 = 684. One that ends elsewhere has no length to go by here and gets a flat 1024.
        if (favorite->endSelectedPosition().sectionIndex() == std::optional<quint64>(sectionIndex))
            capacity += qint64(1.5 * (favorite->endSelectedPosition().offset() - favorite->startSelectedPosition().offset())
                               + 384);
        else
            capacity += 1024;
    }
    QString output;
    // An end offset before the start offset makes a favourite's share negative, so the sum is kept
    // from going below zero.
    output.reserve(qsizetype(std::max<qint64>(capacity, 0)));

    if (!data.item.section)
        throw Exception("ERROR 0x52349785");
    const BookSection &section = *data.item.section;
    output += QStringLiteral("<div id=\"") + section.code.toHtmlEscaped()
              + QStringLiteral("\" class=\"book-page\" data-section-index=\"") + QString::number(sectionIndex)
              + QStringLiteral("\">");
    for (const std::shared_ptr<Favorite> &favorite : favorites) {
        if (!startsHere(*favorite))
            continue;
        output += QStringLiteral("<button type=\"button\" class=\"favorite-button\" favorite-span-id=\"")
                  + spanId(*favorite) + QStringLiteral("\" onclick=\"g_tabWebChannel.favoriteMessageButtonClicked('")
                  + uuidText(*favorite)
                  + QStringLiteral("')\"><img src=\"/resource/web/images/favorite_message.svg\" width=\"16\" "
                                   "height=\"16\"></button>");
    }
    // Taken after the buttons, so that a favourite covering the section from its beginning does
    // not enclose them.
    const int contentStart = int(output.size());
    // The book's name stands above its first section only.
    if (sectionIndex == 0)
        output += QStringLiteral("<h1 class=\"book-title\">") + data.bookInfo->name + QStringLiteral("</h1>");
    output += QStringLiteral("<h1 class=\"book-page-title\">") + data.title + QStringLiteral("</h1>");

    if (!data.entities.empty()) {
        output += QStringLiteral("<div>");
        for (const std::shared_ptr<const BookEntity> &entity : data.entities) {
            BookEntity::Type type = entity->type;
            // The range test relies on the order of the enum's values. A type outside it is logged
            // and shown as Unallocated, so its text still appears, without a class of its own.
            if (type < BookEntity::Unallocated || type > BookEntity::QuoteSanskritTranslate) {
                qWarning("getBookSection: Unknown type");
                type = BookEntity::Unallocated;
            }
            // CommentPlus needs the entity itself, because the author's slug is among its
            // attributes; the other labels depend on language and type alone.
            const QString label = type == BookEntity::CommentPlus ? commentPlusLabel(data, *entity)
                                                                  : entityTypeLabel(data.bookInfo->language, type);
            output += QStringLiteral("<div class=\"paragraph ") + QLatin1String(typeClass(type)) + QStringLiteral("\">");
            if (!label.isEmpty())
                output += QStringLiteral("<div class=\"note\">") + label + QStringLiteral("</div>");
            output += QStringLiteral("<div>");
            for (const QString &paragraph : entity->paragraphs)
                output += paragraph;
            output += QStringLiteral("</div></div>");
        }
        output += QStringLiteral("</div>");
    }
    // Taken before the last closing tag, so that a favourite running on into the next section ends
    // inside this one's element.
    int contentEnd = int(output.size());
    output += QStringLiteral("</div>");
    // Has to come last: the marks lengthen the text, and bounds taken earlier would no longer fit
    // anything written afterwards.
    applyFavorites(data, favorites, output, contentStart, contentEnd);
    return output;
}

// Finds the commentary's author by slug and gives the label with a link to the author's page. A
// missing slug and an unknown author both end in the plain commentary label with a warning, so the
// section is shown either way.
QString HTMLCreator::commentPlusLabel(const BookSectionData &data, const BookEntity &entity) const
{
    const auto found = entity.attributes.find(QStringLiteral("author-id"));
    const QString slug = found == entity.attributes.end() ? QString() : found->second;
    const KC::Language language = data.bookInfo->language;
    std::shared_ptr<Person> person;
    if (!slug.isEmpty()) {
        const std::shared_ptr<KestrovaDB> db = getDB();
        try {
            person = db->selectPersonSpiritalName(language, slug);
        } catch (const DBNotFound &) {
            // The library knows this author under a shorter slug as well.
            if (slug == commentAuthorSlug) {
                // The second lookup needs its own try, since an exception thrown inside a handler
                // is not caught by the handlers beside it.
                try {
                    person = db->selectPersonSpiritalName(language, commentAuthorShortSlug);
                } catch (const DBNotFound &) {
                }
            }
        }
    }
    if (!person) {
        qWarning("getBookSection: Commentary author unavailable: book=%d section=%s slug=%s", data.bookInfo->id,
                 qUtf8Printable(data.item.section->code), qUtf8Printable(slug));
        return entityTypeLabel(language, BookEntity::Comment);
    }
    UrlCreatorImpl url;
    // The link leads to the author's entry under the authors' category, in the language of the
    // book.
    url.createPath(getDB(), language, KC::Authors, person->id, KC::Author);
    // The person was asked for in one language, so the first name held is taken without a search
    // by language.
    const QString name = person->spiritualName.empty() ? QString() : person->spiritualName.begin()->second;
    return entityTypeLabel(language, BookEntity::CommentPlus) + QStringLiteral("<a href=\"")
           + url.toString().toHtmlEscaped() + QStringLiteral("\">") + name.toHtmlEscaped() + QStringLiteral(":</a>");
}

namespace {

// Where a favourite's marks begin and end in the section written so far; the failure's tag when its
// positions do not fit the section.
const char *favoriteRange(const std::shared_ptr<const Favorite> &favorite, quint64 sectionIndex, const QString &output,
                          int &start, int &end)
{
    const int type = FavoriteLogic::getSelectedType(favorite, size_t(sectionIndex));
    if (type == 0)
        return "ERROR 0x84F13B64";
    // For this type the bounds stay as the caller set them, so the whole content of the section is
    // marked.
    if (type == 1)
        return nullptr;
    const SelectedPosition &first = favorite->startSelectedPosition();
    const SelectedPosition &last = favorite->endSelectedPosition();
    // A start in this section at offset 0 keeps the caller's bound, the start of the content;
    // other offsets are turned into a position in the text. A start elsewhere must lie in an
    // earlier section. For section 5, a favourite from section 3 to section 7 passes both checks
    // and keeps both bounds.
    if (first.sectionIndex() == std::optional<quint64>(sectionIndex)) {
        if (first.offset() != 0) {
            start = KestrovaText::getPosition(output, first.offset(), KestrovaText::ZeroIsInvalid);
            if (start == -1)
                return "ERROR 0x858f9F50";
        }
    } else if (!first.sectionIndex() || *first.sectionIndex() >= sectionIndex) {
        return "ERROR 0x84F13B65";
    }
    // The mirror of the start: an end in this section is looked up, and an end elsewhere must lie
    // in a later section, which leaves the bound at the end of the content.
    if (last.sectionIndex() == std::optional<quint64>(sectionIndex)) {
        end = KestrovaText::getPosition(output, last.offset(), KestrovaText::ZeroIsInvalid);
        if (end == -1)
            return "ERROR 0x858f9F51";
    } else if (!last.sectionIndex() || *last.sectionIndex() <= sectionIndex) {
        return "ERROR 0x84F13B66";
    }
    return nullptr;
}

} // namespace

// Each favourite is marked on its own: one whose positions no longer fit the section (the book changed
// since it was made) is left out, and the section is still shown.
void HTMLCreator::applyFavorites(const BookSectionData &data, const std::vector<std::shared_ptr<Favorite>> &favorites,
                                 QString &output, int contentStart, int &contentEnd) const
{
    const quint64 sectionIndex = data.item.sectionIndex;
    for (const std::shared_ptr<Favorite> &favorite : favorites) {
        // Fresh copies for each favourite, because favoriteRange may already have changed the
        // start when it finds that the end does not fit. The positions are looked up in the text
        // as the previous favourites left it, with their spans included.
        int start = contentStart;
        int end = contentEnd;
        const char *inconsistent = favoriteRange(favorite, sectionIndex, output, start, end);
        if (inconsistent) {
            qWarning("%s", inconsistent);
            data.favoriteLogic->reportMarkupFailure();
            continue;
        }
        try {
            // The id goes to the first span only, and only in the section where the favourite
            // begins. The opening function clears the flag when it is called, so further spans of
            // the same favourite carry just the class.
            bool firstSpan = favorite->startSelectedPosition().sectionIndex() == std::optional<quint64>(sectionIndex);
            const QString id = spanId(*favorite);
            const auto open = [&firstSpan, &id] {
                if (firstSpan) {
                    firstSpan = false;
                    return QStringLiteral("<span id=\"") + id + QStringLiteral("\" class=\"favorite\">");
                }
                return QStringLiteral("<span class=\"favorite\">");
            };
            const auto close = [] { return QStringLiteral("</span>"); };
            // The result goes into a separate string, so an exception leaves both the text and its
            // end bound as they were and the next favourite can go on from there.
            const QString marked = KestrovaText::enclose(output, open, close, start, end);
            // Must be computed before the text is replaced. A single span without an id adds 23
            // characters for its opening tag and 7 for its closing tag, moving the end by 30.
            contentEnd += int(marked.size() - output.size());
            output = marked;
        } catch (const std::exception &e) {
            qWarning("Skipping invalid favorite markup for section '%s', favorite '%s': %s",
                     qUtf8Printable(data.item.section->code), qUtf8Printable(uuidText(*favorite)), e.what());
        }
    }
}

// Writes one link per edition, labelled by its language. The tag appears only in the log, where it
// tells which caller met an unknown language.
void HTMLCreator::writeEditionLinks(QByteArray &page, const std::vector<PersonBookEdition> &editions,
                                    const char *unknownTag) const
{
    for (size_t i = 0; i < editions.size(); ++i) {
        const auto &[info, address] = editions[i];
        page += "<div>";
        // The separator goes before every edition but the first, so none is left hanging at the
        // end of the row.
        if (i > 0)
            page += "<span>&nbsp;|&nbsp;</span>";
        page += "<a href=\"" + address.toString().toHtmlEscaped().toUtf8() + "\">";
        switch (info->language) {
        case KC::English:
            page += "eng";
            break;
        case KC::Russian:
            page += m_russianLabel;
            break;
        case KC::Sanskrit:
            page += "san";
            break;
        default:
            qWarning("%s", unknownTag);
            break;
        }
        page += "</a></div>";
    }
}
