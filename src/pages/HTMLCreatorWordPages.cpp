#include "pages/HTMLCreator.h"

#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryWord.h"
#include "core/ParentHierarchyItem.h"
#include "database/KestrovaDB.h"
#include "indexing/SearchStop.h"
#include "pages/UrlCreatorImpl.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/HiddenSearchResults.h"
#include "search/SRBook.h"
#include "search/SRItem.h"
#include "search/SRSection.h"
#include "search/SearchSettings.h"
#include "search/SearchStatus.h"
#include "search/WBWSearchResults.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <limits>
#include <set>

using KC = KestrovaConstants;

namespace {

QByteArray tr(const char *text)
{
    return QCoreApplication::translate("HTMLCreator", text).toUtf8();
}

// Addresses and other values inside a double-quoted attribute.
QByteArray attribute(const QString &value)
{
    return value.toHtmlEscaped().toUtf8();
}

// Russian counts take one of three forms: 1, 21, 101 one; 2-4, 22-24 another; 0, 5-20, 25-30 the third.
const char *definitionsWord(qint64 count)
{
    const qint64 lastTwo = count % 100;
    const qint64 last = count % 10;
    if (lastTwo >= 11 && lastTwo <= 19)
        return "определений";
    if (last >= 2 && last <= 4)
        return "определения";
    if (last == 1)
        return "определение";
    return "определений";
}

// The count with its word: an interface catalogue gives the plural forms of its own language; without one the
// source text would have a single form for every count, so the Russian forms are chosen here.
QByteArray definitionsCount(qint64 count)
{
    static const char source[] = QT_TRANSLATE_N_NOOP("HTMLCreator", "%n определение");
    const int n = int(std::min<qint64>(count, std::numeric_limits<int>::max()));
    const QString translated = QCoreApplication::translate("HTMLCreator", source, nullptr, n);
    if (translated != QString::fromUtf8(source).replace(QLatin1String("%n"), QString::number(n)))
        return translated.toUtf8();
    return QByteArray::number(count) + ' ' + definitionsWord(count);
}

// The glossary page's texts are English whatever the interface language.
QByteArray englishDefinitions(qint64 count)
{
    return QByteArray::number(count) + (count < 2 ? " definition" : " definitions");
}

// A definition links to its own notes by bare fragments. The results page is served under a search address,
// so such a link would resolve against the page's base; each one is made absolute to the page's own address.
// Only a double-quoted href after a blank is taken for such a link; any other form is left as it is.
void appendDefinition(QByteArray &page, const QByteArray &definition, const QByteArray &anchorPrefix)
{
    static const QByteArray marker = QByteArrayLiteral(" href=\"#");
    qsizetype position = 0;
    for (;;) {
        const qsizetype found = definition.indexOf(marker, position);
        if (found < 0)
            break;
        const qsizetype nameStart = found + marker.size();
        const qsizetype quote = definition.indexOf('"', nameStart);
        if (quote < 0) {
            qWarning("ERROR 0x87412435");
            break;
        }
        page += QByteArrayView(definition).sliced(position, nameStart - 1 - position);
        page += anchorPrefix;
        page += QByteArrayView(definition).sliced(nameStart, quote - nameStart);
        position = quote;
    }
    page += QByteArrayView(definition).sliced(position);
}

struct LocaleLess
{
    bool operator()(const QString &a, const QString &b) const { return QString::localeAwareCompare(a, b) < 0; }
};

} // namespace

// --- word-by-word results ----------------------------------------------------------------------------------

QByteArray HTMLCreator::getWBWSearchPage(const std::shared_ptr<const WBWSearchResults> &results, int tabId,
                                         const std::shared_ptr<const HiddenSearchResults> &hidden) const
{
    QByteArray page;
    InitPageSetitngs settings;
    settings.scripts = {QByteArrayLiteral("wbwsearch.js")};
    initPage(page, settings);
    openDivContent(page);

    // Why the page may not hold every pair: it shows the first ones only, or the search ran out of time.
    if (results && results->totalHits > WBWSearchResults::maxShownHits) {
        page += "<p class=\"search-notice\">"
                + QCoreApplication::translate("HTMLCreator", "Найдено пар: %1. Показаны первые %2; уточните запрос, "
                                                             "чтобы увидеть остальные.")
                      .arg(QLocale().toString(results->totalHits))
                      .arg(QLocale().toString(WBWSearchResults::maxShownHits))
                      .toUtf8()
                + "</p>";
    }
    if (results && results->stoppedEarly) {
        page += "<p class=\"search-notice\">"
                + tr("Поиск шёл слишком долго и был остановлен: показано найденное до остановки. Уточните запрос.")
                + "</p>";
    }

    if (!results || results->origins.empty()) {
        page += "<h2>" + tr("Ничего не найдено!") + "</h2>";
    } else {
        const std::shared_ptr<KestrovaDB> db = getDB();
        const KC::Language language = results->status->language();
        UrlCreatorImpl address;
        address.tabId = tabId;
        qInfo("Writing the word-by-word page of %d pairs", results->totalHits);
        for (const std::shared_ptr<WBWSROrigin> &origin : results->origins) {
            // The words and their glosses are written as the library stores them, as the reader writes the
            // same gloss: the library's own markup (a bold gloss) shows as markup, not as tag text.
            page += "<div class=\"wbw-search-item\"><div class=\"search-item-title wbw-search-item-title\">"
                    + origin->text.toUtf8() + "</div>";
            for (const std::shared_ptr<WBWSRTranslate> &translate : origin->translates) {
                page += "<div class=\"wbw-search-item-body\">" + translate->text.toUtf8() + m_groupSeparator;
                const std::size_t count = translate->items.size();
                for (std::size_t i = 0; i < count; ++i) {
                    // Each hit reads the library for its address; a page of many hits takes a second or more,
                    // which sign-out does not wait for.
                    if (SearchStop::allStopped())
                        throw Exception("Search rejected");
                    const WBWSRItem &item = *translate->items[i];
                    const std::shared_ptr<const SRSection> section(item.section);
                    const std::shared_ptr<const SRBook> book(section->book);
                    address.tryCreateCategorySRItemPath(db, language, section->sectionCode, item.docNumber);
                    page += "<span id=\"" + QByteArray::number(item.docNumber) + '"';
                    if (hidden && hidden->isHidden(item.docNumber))
                        page += " class=\"hide\"";
                    page += "><a href=\"" + attribute(address.toString()) + "\">" + book->bookInfo()->shortName.toUtf8()
                            + "&nbsp;" + section->bookSection()->numberCodesToString().toUtf8() + "</a>";
                    // Written after every hit but the last whatever is hidden: the page script moves the
                    // separators when the hidden set changes.
                    if (i + 1 < count)
                        page += ",&nbsp;";
                    page += "</span>";
                }
                page += "</div>";
            }
            page += "</div>";
        }
    }

    closeDivContent(page);
    endPage(page);
    return page;
}

// --- glossary ----------------------------------------------------------------------------------------------

QByteArray HTMLCreator::getGlossaryPage(const UrlCreatorImpl &url) const
{
    const std::shared_ptr<KestrovaDB> db = getDB();
    std::shared_ptr<const Glossary> glossary;
    int categoryId = 0;
    int glossaryId = 0;
    QChar letter;
    UrlCreatorImpl::parseGlossaryQuery(glossary, categoryId, glossaryId, letter, url.parentHierarchyItems());

    QByteArray page;
    InitPageSetitngs settings;
    settings.pageClass = QByteArrayLiteral("glossary-base");
    initPage(page, settings);
    openDivContent(page);

    const QByteArray shortName = glossary->shortName.toUtf8();
    page += "<div class=\"glossary-base-header\">" + shortName + "</div>";

    // A letter link replaces the letter shown rather than adding a second one; everything else the address
    // carries (tab, search id) goes with it.
    UrlCreatorImpl letterAddress(url);
    std::vector<ParentHierarchyItem> path = letterAddress.parentHierarchyItems();
    if (!letter.isNull()) {
        if (path.empty() || path.back().type != KC::Letter || path.back().id.toChar() != letter)
            throw Exception("ERROR 0x58796321");
        path.pop_back();
    }
    page += "<div class=\"glossary-base-alphabet\">";
    for (char16_t c = u'a'; c <= u'z'; ++c) {
        const QChar lower(c);
        const QByteArray upper = QString(lower.toUpper()).toUtf8();
        if (db->glossaryWordsFirstLetterExists(categoryId, glossaryId, lower)) {
            path.emplace_back(KC::Letter, QVariant(lower));
            letterAddress.setItemPath(path);
            path.pop_back();
            page += "<a href=\"" + attribute(letterAddress.toString()) + "\">" + upper + "</a>";
        } else {
            page += upper;
        }
        if (c != u'z')
            page += "<div class=\"dot\"></div>";
    }
    page += "</div>";

    if (letter.isNull()) {
        const qint64 count = db->selectGlossaryWordsCount(categoryId, glossaryId, QChar());
        page += "<div class=\"glossary-base-text1\">The " + shortName + " glossary, contains "
                + englishDefinitions(count) + "</div>";
    } else {
        const std::vector<std::shared_ptr<const GlossaryWord>> words =
            db->selectGlossaryWords(categoryId, glossaryId, letter);
        page += "<div class=\"glossary-base-text1\">The " + shortName
                + " glossary, starting with the letter \xe2\x80\x9c" + QString(letter.toUpper()).toUtf8()
                + "\xe2\x80\x9d, contains " + englishDefinitions(qint64(words.size()))
                + ", select a phrase below for the definitions and references</div>";

        // Several words may share a form; the phrase is offered once and its search finds them all.
        std::set<QString, LocaleLess> phrases;
        for (const std::shared_ptr<const GlossaryWord> &word : words)
            phrases.insert(word->words.begin(), word->words.end());
        if (!phrases.empty()) {
            const auto request = std::make_shared<GlossarySearchSettings>(url.language());
            request->glossaries = {glossary->id};
            UrlCreatorImpl search;
            search.setSearch(request);
            page += "<div class=\"glossay-base-table\">";
            for (const QString &phrase : phrases) {
                request->query = phrase;
                page += "<a class=\"glossary-base-word\" href=\"" + attribute(search.toString()) + "\">"
                        + phrase.toUtf8() + "</a>";
            }
            page += "</div>";
        }
    }

    closeDivContent(page);
    endPage(page);
    return page;
}

QByteArray HTMLCreator::getGlossarySearchPage(const std::shared_ptr<const GlossarySearchResults> &results,
                                              QUrl url) const
{
    const std::shared_ptr<KestrovaDB> db = getDB();
    url.setFragment(QString());
    const QByteArray anchorPrefix = attribute(url.toString() + u'#');

    QByteArray page;
    InitPageSetitngs settings;
    settings.pageClass = QByteArrayLiteral("glossary-page");
    settings.scripts = {QByteArrayLiteral("glossary.js")};
    initPage(page, settings);
    openDivContent(page);

    if (!results || !results->word) {
        page += "<h2>" + tr("Слово не найдено!") + "</h2>";
        closeDivContent(page);
        endPage(page);
        return page;
    }

    page += "<div class=\"glossary-pageHeader\">";
    bool first = true;
    for (const QString &form : results->word->words) {
        if (!first)
            page += ", ";
        page += form.toUtf8();
        first = false;
    }
    page += "</div>";

    const qint64 count = qint64(results->glossaries.size());
    page += "<div class=\"glossary-definitions\">" + definitionsCount(count) + "</div>";

    const GlossarySearchResultsPrepared prepared(results);
    page += "<div class=\"glossary-categories\"><div>" + tr("Слово найдено в категориях:") + "</div>";
    first = true;
    const auto link = [&page, &first, &anchorPrefix](int target, const QByteArray &text) {
        if (!first)
            page += ", ";
        page += "<a href=\"" + anchorPrefix + QByteArray::number(target) + "\">" + text + "</a>";
        first = false;
    };
    // A category with sub-categories is reached through them; its own glossaries follow theirs on the page.
    for (const auto &[category, node] : prepared.rootCategories) {
        const QByteArray name = category->name.toUtf8();
        if (!node.subcategories.empty()) {
            for (const auto &[child, glossaries] : node.subcategories)
                link(child->id, name + ": " + child->name.toUtf8());
        } else if (!node.glossaries.empty()) {
            link(category->id, name);
        }
    }
    page += "</div>";

    using Glossaries = GlossarySearchResultsPrepared::Glossaries;
    const auto block = [&](int id, const QByteArray &name, const Glossaries &glossaries) {
        page += "<div id=\"" + QByteArray::number(id)
                + "\" class=\"glossary-category\"><div class=\"glossary-category-name\">" + name + "</div>";
        for (const auto &[glossary, definition] : glossaries) {
            UrlCreatorImpl address;
            address.tryCreateGlossariesPath(db, KC::English, glossary);
            page += "<div id=\"" + glossary->getCategoryPairId() + "\" class=\"glossary-glossary\">"
                    + "<a class=\"glossary-glossary-name\" href=\"" + attribute(address.toString()) + "\">"
                    + glossary->name.toUtf8() + "</a>";
            appendDefinition(page, definition, anchorPrefix);
            page += "</div>";
        }
        page += "</div>";
    };
    for (const auto &[category, node] : prepared.rootCategories) {
        const QByteArray name = category->name.toUtf8();
        for (const auto &[child, glossaries] : node.subcategories)
            block(child->id, name + ": " + child->name.toUtf8(), glossaries);
        if (!node.glossaries.empty())
            block(category->id, name, node.glossaries);
    }

    closeDivContent(page);
    endPage(page);
    return page;
}
