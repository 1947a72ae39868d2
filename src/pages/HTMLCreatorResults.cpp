// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "Highlighter.h"
#include "TextFragment.h"

#include "pages/HTMLCreator.h"

#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/KestrovaText.h"
#include "core/Person.h"
#include "pages/ArchiBookInfo.h"
#include "pages/HTMLCreatorSRSettings.h"
#include "pages/SRPage.h"
#include "pages/UrlCreatorImpl.h"
#include "search/SearchSettings.h"
#include "search/FTSearchStatus.h"
#include "search/NameMatches.h"
#include "search/SRItem.h"
#include "search/SRSection.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <array>

using KC = KestrovaConstants;

namespace {

// Builds the HTML of a results page: full-text hits, the blocks for matched authors, book names
// and short names, and the page frame with its sort links. A full-text hit is worked on twice:
// prepareSearchResult computes its marked path and excerpt once and keeps them in an SRElement,
// and getSearchResult later wraps them in markup with a tab's address. The match blocks use the
// same pair of calls, but their prepare step only stores the match and the get step does the work.
// The highlighter lives in the settings object, so hits prepared with the same settings share it.
constexpr qsizetype g_excerptLength = 600;

// Looks texts up in the "HTMLCreator" context, the one getSearchBase marks its sort labels with,
// so those labels are found here at run time.
QString tr(const char *text)
{
    return QCoreApplication::translate("HTMLCreator", text);
}

// An address or another value inside a double-quoted attribute.
QString attribute(const QString &value)
{
    return value.toHtmlEscaped();
}

// A text as a script literal, safe inside a double-quoted attribute once the attribute is escaped.
QString scriptString(const QString &text)
{
    // A JSON document holds an array or an object, not a bare string, so the text travels in a
    // one-element array and the two brackets are cut off again. What stays is the quoted literal
    // with its quotes and backslashes escaped.
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// A language without an entry gives an empty string, not an error.
QString nameIn(const LanguageString &names, KC::Language language)
{
    const auto found = names.find(language);
    return found == names.end() ? QString() : found->second;
}

// A label per book language (English, Russian, Sanskrit); a language without one is warned of and gets empty.
QString languageLabel(KC::Language language, const std::array<QString, 3> &labels, const char *warning)
{
    switch (language) {
    case KC::English:
        return labels[0];
    case KC::Russian:
        return labels[1];
    case KC::Sanskrit:
        return labels[2];
    default:
        qWarning("%s", warning);
        return {};
    }
}

// Unlike languageLabel this has no Sanskrit text: any language but English and Russian is warned
// of and gets an empty caption.
QString switchLabel(KC::Language language)
{
    switch (language) {
    case KC::English:
        return QCoreApplication::translate("HTMLCreator", "Показать на английском языке");
    case KC::Russian:
        return QCoreApplication::translate("HTMLCreator", "Показать на русском языке");
    default:
        qWarning("HTMLCreator::getShortNameMatch: Unknown language");
        return {};
    }
}

// Painted in currentColor, so the icon takes the text colour of the element it is placed in.
const QString g_globeIcon = QStringLiteral(
    "<svg width=\"16\" height=\"16\" viewBox=\"-1 -1 18 18\" xmlns=\"http://www.w3.org/2000/svg\" "
    "class=\"book-info-icon\"><path d=\"M8 0a8 8 0 1 0 0 16A8 8 0 0 0 8 0zm0 1.5c.9 0 2 1.9 2.3 5H5.7C6 3.4 7.1 1.5 "
    "8 1.5zM5.6 8h4.8c-.2 3.3-1.4 6.5-2.4 6.5S5.8 11.3 5.6 8zM1.5 8h2.6c.1 2.3.6 4.4 1.4 5.8A6.5 6.5 0 0 1 1.5 8zm9 "
    "5.8c.8-1.4 1.3-3.5 1.4-5.8h2.6a6.5 6.5 0 0 1-4 5.8zM12 6.5c-.1-2.1-.6-4-1.4-5.3a6.5 6.5 0 0 1 3.9 5.3H12zM4 "
    "6.5H1.5a6.5 6.5 0 0 1 3.9-5.3C4.6 2.5 4.1 4.4 4 6.5z\" fill=\"currentColor\"></path></svg>");
const QString g_bookIcon = QStringLiteral(
    "<svg width=\"14\" height=\"16\" fill=\"none\" xmlns=\"http://www.w3.org/2000/svg\" class=\"book-info-icon\">"
    "<path d=\"M1.5 13.5v-11A1.5 1.5 0 0 1 3 1h9.5v11H3a1.5 1.5 0 0 0 0 3h9.5\" stroke=\"currentColor\" "
    "stroke-linecap=\"round\" stroke-linejoin=\"round\"></path></svg>");

// Where a long excerpt is cut: before a tag or after one that starts or ends near the length, never inside a
// character reference.
qsizetype excerptCut(const QString &excerpt)
{
    // Stays at 600 when the window searched below holds no tag bracket. The caller comes here only
    // with more than 600 characters.
    qsizetype cut = g_excerptLength;
    // The window runs from 590 to 749, so the result is at most 750 long. An opening bracket at
    // 597 gives a cut at 597, before the tag; a closing bracket at 604 gives 605, just after it.
    const qsizetype end = std::min<qsizetype>(excerpt.size(), 750);
    for (qsizetype i = 590; i < end; ++i) {
        if (excerpt.at(i) == u'<') {
            cut = i;
            break;
        }
        if (excerpt.at(i) == u'>') {
            cut = i + 1;
            break;
        }
    }
    // A reference is '&', a name or a number, and ';': one that runs across the cut is left out whole.
    const qsizetype ampersand = excerpt.lastIndexOf(u'&', cut - 1);
    // An ampersand more than 32 characters before the cut is taken as too far away to begin a
    // reference that reaches it.
    if (ampersand < 0 || cut - ampersand > 32)
        return cut;
    // Walks over the letters and digits of a possible reference and accepts '#' only right after
    // the ampersand. A plain ampersand followed by a blank stops the walk at once and leaves the
    // cut alone.
    qsizetype semicolon = ampersand + 1;
    while (semicolon < excerpt.size() && semicolon - ampersand <= 32
           && (excerpt.at(semicolon).isLetterOrNumber() || (semicolon == ampersand + 1 && excerpt.at(semicolon) == u'#')))
        ++semicolon;
    // The cut moves back only when the semicolon lies at or beyond it. With a cut at 600, a
    // six-character nbsp reference starting at 597 has its semicolon at 602, so the cut becomes
    // 597; one starting at 590 ends at 595 and stays in the excerpt.
    if (semicolon < excerpt.size() && excerpt.at(semicolon) == u';' && semicolon > ampersand + 1 && semicolon >= cut)
        cut = ampersand;
    return cut;
}

} // namespace

std::shared_ptr<SRElement> HTMLCreator::prepareSearchResult(const std::shared_ptr<const SRItem> &item,
                                                           const std::shared_ptr<const HTMLCreatorSRSettings> &settings) const
{
    // The static cast to FTSRItem below relies on this check; a null item is refused the same way.
    if (!item || item->searchType() != KC::FullText)
        throw Exception("NOT SUPPORTED ERROR 0x524688521");
    QString path;
    QString excerpt;
    processSearchResult2(path, excerpt, std::static_pointer_cast<const FTSRItem>(item), settings);
    return std::make_shared<SRElement>(item, path, excerpt);
}

void HTMLCreator::processSearchResult2(QString &path, QString &excerpt, const std::shared_ptr<const FTSRItem> &item,
                                       const std::shared_ptr<const HTMLCreatorSRSettings> &settings) const
{
    const std::shared_ptr<const SRSection> section(item->section);
    excerpt.reserve(10000);

    // A reference into the settings, so a highlighter made here is kept for the next hit. The
    // settings are const, but that does not extend to the object behind their unique_ptr.
    Lucene::HighlighterPtr &highlighter = settings->highlighters->itemHighlighter;
    if (!highlighter) {
        const std::shared_ptr<const SearchStatus> status = item->searchStatus();
        // The status is downcast without a run-time check just below, so its type has to be tested
        // first.
        if (status->searchType() != KC::FullText)
            throw Exception("ERROR 0x85462134");
        highlighter = makeHighlighter(static_cast<const FTSearchStatus &>(*status));
    }

    item->createUrl(settings->tabId);
    path = item->readablePath;

    const std::shared_ptr<const FTSREntity> entity(item->entity);
    const std::vector<std::shared_ptr<const BookEntity>> &entities = section->bookPart()->entities;
    std::wstring merged;
    Lucene::Collection<Lucene::TextFragmentPtr> fragments;
    QString text;
    // The first paragraph of a section's first entity also stands for its heading: only there is
    // the path marked, and the section title is put before the paragraph so that words matched in
    // the title can appear in the excerpt.
    if (entity->entityIndex == 0 && item->paragraphIndex == 0) {
        // When nothing comes back in merged, the plain readable path is kept.
        getTextFragments(merged, fragments, true, highlighter, settings, path);
        if (!merged.empty())
            path = QString::fromStdWString(merged);
        text = section->bookSection()->title + QStringLiteral("\n\n") + entities.at(0)->paragraphs.at(0);
    } else {
        // Both indexes come from the hit; an entity index outside the loaded entities makes at()
        // throw std::out_of_range.
        text = entities.at(entity->entityIndex)->paragraphs.at(item->paragraphIndex);
    }

    // May still hold the marked path from the branch above.
    merged.clear();
    getTextFragments(merged, fragments, false, highlighter, settings, text);
    for (const Lucene::TextFragmentPtr &fragment : fragments) {
        if (!fragment)
            continue;
        excerpt += QStringLiteral("...");
        excerpt += QString::fromStdWString(fragment->toString());
        // Tested after a fragment is added, so the last one may run past the limit. Three
        // fragments of 250 characters, each with its dots, give 253, 506 and 759: the loop ends
        // there and the cut below shortens the result.
        if (excerpt.size() >= g_excerptLength)
            break;
    }

    // Done before the length is taken, so the limit applies to the text that is left, including
    // the characters of tags that stay in it.
    KestrovaText::removeTags(excerpt, KestrovaText::m_qsOpenTags, KestrovaText::m_qsAllTags);
    // Kept from before the cut, because the test for an open highlight further down must still
    // know that the excerpt was too long.
    const qsizetype length = excerpt.size();
    if (length > g_excerptLength)
        excerpt.truncate(excerptCut(excerpt));
    // An opening tag left at the end is dropped with what follows it.
    const qsizetype lastTag = excerpt.lastIndexOf(u'<');
    // Runs for excerpts that were not cut as well. When the last tag is a closing one, nothing is
    // dropped and the text after it stays.
    if (lastTag >= 0 && lastTag + 1 < excerpt.size() && excerpt.at(lastTag + 1) != u'/')
        excerpt.truncate(lastTag);
    if (length > g_excerptLength) {
        // The step above removes an opening tag only if it is the last tag. A highlight with
        // another, already closed element inside it can therefore still be open after a cut, and
        // without its closing tag it would spread over the markup that follows.
        const qsizetype open = excerpt.lastIndexOf(m_qsHighlightTagOpen);
        if (open >= 0 && excerpt.indexOf(m_qsHighlightTagClose, open) < 0)
            excerpt += m_qsHighlightTagClose;
    }
    // Added to uncut excerpts too; a hit without fragments ends up as these dots alone.
    excerpt += QStringLiteral("...");
}

QString HTMLCreator::getSearchResult(const std::shared_ptr<const SRElement> &element,
                                     const std::shared_ptr<const HTMLCreatorSRSettings> &settings) const
{
    const SRItem &item = *element->item;
    const std::shared_ptr<const SRSection> section(item.section);
    // Called again because the settings given here need not be those the element was prepared
    // with; item.url is read only after it.
    item.createUrl(settings->tabId);
    QString html;
    html.reserve(element->excerpt.size() + 2560);
    html += QStringLiteral("<div id=\"") + QString::number(item.docNumber) + u'"';
    // A hidden hit is still written in full and only carries the class, so its place and its id
    // remain in the page.
    if (element->hidden)
        html += QStringLiteral(" class=\"hide\"");
    html += QStringLiteral("><a href=\"") + attribute(item.url) + QStringLiteral("\">");
    html += QStringLiteral("<h2 class=\"search-item-title\">") + section->bookInfo()->name + QStringLiteral("</h2>");
    // The path and the excerpt go in as markup: escaping them here would show the highlight tags
    // as text.
    html += QStringLiteral("<div class=\"search-item-path\">") + element->path + QStringLiteral("</div>");
    html += QStringLiteral("<div class=\"search-item-body\">") + element->excerpt + QStringLiteral("</div>");
    html += QStringLiteral("</a></div>");
    return html;
}

std::shared_ptr<AuthorMatchElement> HTMLCreator::prepareAuthorMatch(KC::Language language,
                                                                   const std::shared_ptr<const AuthorMatch> &match) const
{
    return std::make_shared<AuthorMatchElement>(AuthorMatchElement{language, match});
}

std::array<QString, 3> HTMLCreator::editionLabels() const
{
    // The order must match the one languageLabel indexes by: English, Russian, Sanskrit.
    return {QStringLiteral("eng"), m_qsRussianLabel, QStringLiteral("san")};
}

QString HTMLCreator::getAuthorMatch(const std::shared_ptr<const AuthorMatchElement> &element, int tabId) const
{
    const AuthorMatch &match = *element->match;
    // Serves both as the element's id and as the argument of the expand and collapse calls, so the
    // two must stay the same. Person 42 gives authorMatch42.
    const QString id = QStringLiteral("authorMatch") + QString::number(match.person->id);
    QString html;
    html.reserve(50000 + 256 * qsizetype(match.books.size()));
    html += QStringLiteral("<div class=\"priority-author priority-results\" id=\"") + attribute(id) + QStringLiteral("\">");
    html += QStringLiteral("<div class=\"match-title\"><a href=\"") + attribute(match.url.toString(tabId))
            + QStringLiteral("\">") + nameIn(match.person->spiritualName, element->language)
            + QStringLiteral("</a></div>");
    html += QStringLiteral("<div class=\"author-stats\"><div class=\"author-stat\">") + tr("Книги: ")
            + QStringLiteral("<b>") + QString::number(match.booksCount) + QStringLiteral("</b></div>");
    for (const auto &[language, count] : match.booksCountByLanguage) {
        const QString label = languageLabel(
            language, {tr("На английском: "), tr("На русском: "), tr("На санскрите: ")}, "Unknown language 0x54984561");
        // A language without a label is left out, so no count appears without a name beside it.
        if (label.isEmpty())
            continue;
        html += QStringLiteral("<div class=\"author-stat\">") + label + QStringLiteral("<b>") + QString::number(count)
                + QStringLiteral("</b></div>");
    }
    html += QStringLiteral("</div><div class=\"author-books\"><div><div>");
    for (std::size_t work = 0; work < match.books.size(); ++work) {
        const AuthorMatch::BookGroup &group = match.books[work];
        // The first three works are visible and the rest start hidden: with five, those at index 3
        // and 4 carry the class.
        html += QStringLiteral("<div class=\"flex author-book-item") + (work >= 3 ? QStringLiteral(" hide") : QString())
                + QStringLiteral("\">") + group.name + m_qsGroupSeparator;
        for (std::size_t edition = 0; edition < group.items.size(); ++edition) {
            const BookEdition &book = group.items[edition];
            const QString label = languageLabel(book.bookInfo->language, editionLabels(),
                                                "Language not supported(0x59635587)");
            html += QStringLiteral("<div>");
            if (edition != 0)
                html += QStringLiteral("<span>&nbsp;|&nbsp;</span>");
            html += QStringLiteral("<a href=\"") + attribute(book.url.toString(tabId)) + QStringLiteral("\">") + label
                    + QStringLiteral("</a></div>");
        }
        html += QStringLiteral("</div>");
    }
    html += QStringLiteral("</div>");
    // The same threshold of three as for the hide class above; the two have to change together, or
    // works would be hidden with no button to show them.
    if (match.books.size() > 3) {
        // Escaped twice, in this order: first as a script literal, then for the attribute. The
        // browser undoes the attribute escaping before it runs the script, which then sees a
        // quoted string.
        const QString call = attribute(scriptString(id));
        html += QStringLiteral("<div><div><button type=\"button\" data-button-type=\"expand\" class=\"link\" "
                               "onclick=\"authorMatchExpandBooks(")
                + call + QStringLiteral(")\">") + tr("Смотреть весь список") + QStringLiteral("</button></div>");
        // Starts hidden because the list starts collapsed.
        html += QStringLiteral("<div><button type=\"button\" data-button-type=\"collapse\" class=\"link hide\" "
                               "onclick=\"authorMatchCollapseBooks(")
                + call + QStringLiteral(")\">") + tr("Свернуть") + QStringLiteral("</button></div></div>");
    }
    // Closes the wrapper around list and buttons, then the author-books element, then the whole
    // block; the inner list was closed before the buttons.
    html += QStringLiteral("</div></div></div>");
    return html;
}

std::shared_ptr<BookNameMatchElement> HTMLCreator::prepareBookNameMatch(const std::shared_ptr<const BookNameMatch> &match) const
{
    return std::make_shared<BookNameMatchElement>(BookNameMatchElement{match});
}

QString HTMLCreator::getBookNameMatch(const std::shared_ptr<const BookNameMatchElement> &element, int tabId) const
{
    const BookNameMatch &match = *element->match;
    const QString id = QStringLiteral("bookNameMatch") + QString::number(match.bookBase->id);
    QString html;
    html.reserve(5000);
    html += QStringLiteral("<div id=\"") + attribute(id) + QStringLiteral("\" class=\"priority-results\">");
    html += QStringLiteral("<div class=\"match-title\"><a href=\"") + attribute(match.url.toString(tabId))
            + QStringLiteral("\">") + match.bookInfo->name + QStringLiteral("</a></div>");
    QString authors;
    for (const std::shared_ptr<const Person> &person : match.authors) {
        if (!authors.isEmpty())
            authors += QStringLiteral(", ");
        // Takes the first name in the container's order, since this element, unlike the author
        // one, carries no search language.
        authors += person->spiritualName.empty() ? QString() : person->spiritualName.begin()->second;
    }
    html += QStringLiteral("<div class=\"author\">") + authors + QStringLiteral("</div>");
    // The box is written only if it will hold something: an edition in another language or a
    // non-zero count.
    if (!match.otherLanguages.empty() || match.archiBookCount != 0) {
        html += QStringLiteral("<div class=\"book-info\">");
        for (const BookNameMatch::OtherLanguage &edition : match.otherLanguages) {
            html += QStringLiteral("<div class=\"book-info-item\">") + g_globeIcon + QStringLiteral("<a href=\"")
                    + attribute(edition.url.toString(tabId)) + QStringLiteral("\" class=\"book-info-link\">")
                    + languageLabel(edition.language, {tr("На английском"), tr("На русском"), tr("На санскрите")},
                                    "Language not supported(0x59639787)")
                    + QStringLiteral("</a></div>");
        }
        if (match.archiBookCount != 0)
            html += QStringLiteral("<div class=\"book-info-item\">") + g_bookIcon + tr("Связи:")
                    + QStringLiteral("&nbsp;<b>") + QString::number(match.archiBookCount) + QStringLiteral("</b></div>");
        html += QStringLiteral("</div>");
    }
    html += QStringLiteral("</div>");
    return html;
}

std::shared_ptr<ShortNameMatchElement> HTMLCreator::prepareShortNameMatch(const std::shared_ptr<const ShortNameMatch> &match) const
{
    return std::make_shared<ShortNameMatchElement>(ShortNameMatchElement{match});
}

QString HTMLCreator::getShortNameMatch(const std::shared_ptr<const ShortNameMatchElement> &element, int tabId) const
{
    const ShortNameMatch &match = *element->match;
    const std::vector<ShortNameMatch::LanguageSection> &sections = match.sections;
    // A match needs at least one section: at(0) throws std::out_of_range on an empty list.
    const QString id = QStringLiteral("shortNameMatch") + sections.at(0).section->code;
    QString html;
    html.reserve(50000);
    html += QStringLiteral("<div class=\"search-priority-book-section priority-results\" id=\"") + attribute(id)
            + QStringLiteral("\">");
    html += QStringLiteral("<div class=\"match-title\"><a href=\"") + attribute(match.url.toString(tabId))
            + QStringLiteral("\">") + match.title + QStringLiteral("</a></div>");
    html += QStringLiteral("<div class=\"short-name-match-content\">");
    // Tracks whether a text has been written, not the index: sections without a part are skipped,
    // so the first one that has a part is the visible one.
    bool written = false;
    for (const ShortNameMatch::LanguageSection &entry : sections) {
        if (!entry.part)
            continue;
        // Later entities of the same type overwrite earlier ones, so the last one wins. If there
        // is none, the column stays empty.
        const auto lastOf = [&entry](BookEntity::Type type) {
            QString text;
            for (const std::shared_ptr<const BookEntity> &entity : entry.part->entities) {
                if (entity->type == type)
                    text = entity->joinParagraphs();
            }
            KestrovaText::removeTags(text, KestrovaText::m_qsOpenTags, KestrovaText::m_qsTags);
            return text;
        };
        html += QStringLiteral("<div class=\"short-name-match-content-inner") + (written ? QStringLiteral(" hide") : QString())
                + QStringLiteral("\" data-language=\"") + KC::languageToShortString(entry.language) + QStringLiteral("\">");
        html += QStringLiteral("<div class=\"short-name-match-content-left\">") + lastOf(BookEntity::Diacritic)
                + QStringLiteral("</div><div class=\"short-name-match-content-right\">") + lastOf(BookEntity::Literary)
                + QStringLiteral("</div></div>");
        written = true;
    }
    if (sections.size() >= 2) {
        const std::size_t k = sections.size();
        // The caption at i names the language after i, wrapping at the end. With English and
        // Russian, entry 0 offers Russian and entry 1 offers English, so label(0) is the button's
        // first caption.
        const auto label = [&sections, k](std::size_t i) { return switchLabel(sections[(i + 1) % k].language); };
        QString script = QStringLiteral("var array = [ ");
        for (std::size_t i = 0; i < k; ++i) {
            if (i != 0)
                script += QStringLiteral(", ");
            script += QStringLiteral("{ text: ") + scriptString(label(i)) + QStringLiteral(", language: ")
                      + scriptString(KC::languageToShortString(sections[i].language)) + QStringLiteral(" }");
        }
        // The id and the array's strings are already script literals here; the finished script is
        // escaped once more, as a whole, when it goes into the onclick attribute.
        script += QStringLiteral(" ];\nshortNameMatchAnyLangClicked(array, this, ") + scriptString(id) + QStringLiteral(");");
        html += QStringLiteral("<button type=\"button\" class=\"link dashed switch-content-language-button\" "
                               "data-current-index=\"0\" onclick=\"")
                + attribute(script) + QStringLiteral("\">") + label(0) + QStringLiteral("</button>");
    }
    html += QStringLiteral("</div>");
    if (match.archiBookInfo && !match.archiBookInfo->items.empty()) {
        const std::vector<ArchiBookInfoItem> &items = match.archiBookInfo->items;
        html += QStringLiteral("<div class=\"short-name-match-translations\"><div class=\"short-name-match-translations-title\">"
                               "<b>")
                + tr("Этот стих в других книгах") + QStringLiteral("</b>&nbsp;<span class=\"gray-text-color\">(")
                + QString::number(items.size()) + QStringLiteral(")</span></div><div><div>");
        for (const ArchiBookInfoItem &item : items) {
            html += QStringLiteral("<div class=\"flex\">") + item.bookInfo->shortName + m_qsGroupSeparator
                    + QStringLiteral("<div>");
            // A copy, because setLanguage changes it for each link while the item is const; an
            // item without an address starts from a default one.
            UrlCreatorImpl address = item.url ? *item.url : UrlCreatorImpl();
            for (std::size_t i = 0; i < item.languages.size(); ++i) {
                const KC::Language language = item.languages[i];
                address.setLanguage(language);
                QString label = languageLabel(language, editionLabels(), "Language not supported(0x78592787)");
                // The link keeps a visible text for an unknown language, though languageLabel has
                // already logged the warning.
                if (label.isEmpty())
                    label = tr("Неизвестный язык");
                if (i != 0)
                    html += QStringLiteral(" | ");
                html += QStringLiteral("<a href=\"") + attribute(address.toString(tabId)) + QStringLiteral("\">") + label
                        + QStringLiteral("</a>");
            }
            html += QStringLiteral("</div></div>");
        }
        html += QStringLiteral("</div></div></div>");
    }
    html += QStringLiteral("</div>");
    return html;
}

QByteArray HTMLCreator::getSearchBase(const UrlCreatorImpl &url, const std::shared_ptr<const SRPage> &page) const
{
    if (!url.searchSettings())
        throw Exception("ERROR 0x77492350");
    UrlCreatorImpl copy(url);
    if (!copy.searchSettings())
        throw Exception("ERROR 0x77492350");
    // Read into a local before the loop, so the comparisons do not depend on what setSearchSort
    // does to the copy.
    const KC::SearchSort current = url.searchSettings()->searchSort;

    QByteArray html;
    initPage(html, InitPageSetitngs());
    html += "<div class=\"flex search-sort\">" + tr("Сортировать по:").toUtf8() + "&nbsp;";
    // The macro only marks the labels for extraction; the translation itself happens in the tr
    // call in the loop.
    const std::pair<KC::SearchSort, const char *> orders[] = {
        {KC::ByRelevance, QT_TRANSLATE_NOOP("HTMLCreator", "релевантности")},
        {KC::ByCatalog, QT_TRANSLATE_NOOP("HTMLCreator", "каталогу")},
        {KC::ByMatch, QT_TRANSLATE_NOOP("HTMLCreator", "совпадениям")}};
    for (std::size_t i = 0; i < std::size(orders); ++i) {
        const auto &[order, label] = orders[i];
        if (i != 0)
            html += "&nbsp;|&nbsp;";
        // Has to come before toString, as one copy serves all the links and takes each order in
        // turn.
        copy.setSearchSort(order);
        if (order == current) {
            // The order in use gets no address, so it is not a working link, and is announced as
            // current.
            html += "<a aria-current=\"true\">";
        } else {
            // The address carries the query as typed.
            html += "<a href=\"" + attribute(copy.toString()).toUtf8() + "\" class=\"search-sort-no-active\">";
        }
        html += tr(label).toUtf8() + "</a>";
    }
    html += "</div><div id=\"content\">\n";
    // Without a page only the sort bar and an empty content element are written; otherwise the
    // priority blocks come before the hits.
    if (page) {
        page->appendPriorityContent(html);
        page->appendContent(html);
    }
    // The first closing tag ends the content element. The others close elements not opened in this
    // method, so they must stay in step with what initPage writes.
    html += "</div>\n</div>\n</body>\n</html>\n";
    return html;
}
