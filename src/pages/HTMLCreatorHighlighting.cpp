// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "Highlighter.h"
#include "NullFragmenter.h"
#include "QueryScorer.h"
#include "SimpleHTMLFormatter.h"
#include "TextFragment.h"

#include "pages/HTMLCreator.h"

#include "core/BookInfo.h"
#include "core/BookPart.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "indexing/EnglishAnalyzer.h"
#include "indexing/QueryCollector.h"
#include "indexing/RussianAnalyzer.h"
#include "indexing/SimpleHTMLFilter.h"
#include "pages/FindTextHelper.h"
#include "pages/HTMLCreatorSRSettings.h"
#include "search/FTSearchStatus.h"
#include "search/HighlightMerger.h"
#include "search/SRItem.h"
#include "search/SRSection.h"
#include "search/SearchResults2.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

using KC = KestrovaConstants;
using Fragments = Lucene::Collection<Lucene::TextFragmentPtr>;

// The formatter writes these tags, the merger takes them and processMarkedUpText searches for the
// opening one, so all three must use the same strings.
const std::wstring HTMLCreator::m_highlightTagOpen = L"<mark class=\"highlight\">";
const std::wstring HTMLCreator::m_highlightTagClose = L"</mark>";
// Built from the wide strings above, so these must stay below them: statics of one source file are
// initialised in the order of their definitions.
const QString HTMLCreator::m_qsHighlightTagOpen = QString::fromStdWString(HTMLCreator::m_highlightTagOpen);
const QString HTMLCreator::m_qsHighlightTagClose = QString::fromStdWString(HTMLCreator::m_highlightTagClose);

namespace {

// The limit holds for each field separately, so a text searched in two fields can yield up to ten
// fragments before merging.
constexpr int g_maxFragments = 5;

// Checks the search type before the downcast, which is valid only for a full-text status. The
// caller's error code goes into the exception. The reference lives no longer than the results that
// own the status.
const FTSearchStatus &fullTextStatus(const SearchResults2 &results, const char *error)
{
    if (!results.status || results.status->searchType() != KC::FullText)
        throw Exception(error);
    return static_cast<const FTSearchStatus &>(*results.status);
}

// Every tag and character reference of the text, listed in the books' tag list or not: a word inside one is
// markup, and a mark inside it would break the page. The index keeps its own analysis.
std::shared_ptr<HTMLTagsPositions> markupPositions(const std::wstring &text)
{
    auto positions = std::make_shared<HTMLTagsPositions>(std::wstring());
    // One flag per wide character, at the same index as in the text. For "a<b>c" the flags are 0 1
    // 1 1 0.
    positions->tagFlags.assign(text.size(), 0);
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::size_t end = std::wstring::npos;
        if (text[i] == L'<') {
            // A "<" with no ">" after it gives npos, so it is left unflagged as plain text.
            end = text.find(L'>', i);
        } else if (text[i] == L'&') {
            // A reference is a name or number ending in ';'; a lone ampersand is text.
            std::size_t j = i + 1;
            if (j < text.size() && text[j] == L'#')
                ++j;
            // At most 32 characters after the ampersand are looked at, the "#" included. In "AT&T"
            // the scan finds no ";" and the ampersand stays text.
            while (j < text.size() && j - i <= 32 && (std::iswalnum(text[j]) || text[j] == L'_'))
                ++j;
            if (j < text.size() && text[j] == L';' && j > i + 1)
                end = j;
        }
        if (end == std::wstring::npos)
            continue;
        std::fill(positions->tagFlags.begin() + std::ptrdiff_t(i), positions->tagFlags.begin() + std::ptrdiff_t(end) + 1,
                  int8_t(1));
        // Continues after the flagged stretch, so a "&" or "<" inside a tag is not examined again.
        i = end;
    }
    return positions;
}

} // namespace

// Over the whole text analysed in one pass: a paragraph is never cut short.
boost::shared_ptr<Lucene::Highlighter> HTMLCreator::makeHighlighter(const FTSearchStatus &status)
{
    // The formatter wraps the words that the scorer matches against the query. No fragmenter is
    // set here: a caller that needs the text in one piece sets its own.
    const auto formatter = Lucene::newLucene<Lucene::SimpleHTMLFormatter>(m_highlightTagOpen, m_highlightTagClose);
    auto highlighter = Lucene::newLucene<Lucene::Highlighter>(formatter, Lucene::newLucene<Lucene::QueryScorer>(status.query));
    highlighter->setMaxDocCharsToAnalyze(std::numeric_limits<int32_t>::max());
    return highlighter;
}

// Returns the analyzer held in the settings, not a new one, after giving it the text whose tags it
// must filter. That changes the shared object's state, so this has to be called again for each
// text, before its token streams are made.
boost::shared_ptr<Lucene::Analyzer> HTMLCreator::getAnalyzer(const std::shared_ptr<const HTMLCreatorSRSettings> &settings,
                                                             const std::wstring &text) const
{
    if (!settings->analyzer)
        throw Exception("ERROR 0x77896521");
    const boost::shared_ptr<Lucene::Analyzer> &analyzer = settings->analyzer;
    const auto russian = boost::dynamic_pointer_cast<kestrova::RussianAnalyzer>(analyzer);
    const auto english = boost::dynamic_pointer_cast<EnglishAnalyzer>(analyzer);
    // Taken when the analyzer's type agrees with the language. If they differ, the actual type
    // decides below: a Russian analyzer with English settings is still used as a Russian one.
    if (settings->language == KC::Russian ? !!russian : !!english) {
        if (russian)
            russian->enableHTMLTagsFilter(text);
        else
            english->enableHTMLTagsFilter(text);
        return analyzer;
    }
    if (russian) {
        russian->enableHTMLTagsFilter(text);
        return analyzer;
    }
    if (english) {
        english->enableHTMLTagsFilter(text);
        return analyzer;
    }
    // An analyzer of neither type cannot be told about the tags, so the build stops here instead
    // of marking text with it.
    qWarning("HTMLCreator::getAnalyzer: Unknown analyzer");
    throw Exception("Unknown analyzer");
}

void HTMLCreator::getTextFragments(std::wstring &merged, Fragments &fragments, bool textOnly,
                                   const boost::shared_ptr<Lucene::Highlighter> &highlighter,
                                   const std::shared_ptr<const HTMLCreatorSRSettings> &settings, const QString &text) const
{
    // Marks the query's words in one text and returns the result through merged. When nothing
    // matches, merged is left as it came, so a caller that reuses the string must clear it first
    // and can then take an empty one as "no match".
    const FTSearchStatus &status = fullTextStatus(*settings->searchResults, "ERROR 0x85462135");
    // The analyzer, the markup flags, the reader and the highlighter all work from this one
    // string, because token offsets and flags are indexes into it.
    const std::wstring wide = text.toStdWString();
    const boost::shared_ptr<Lucene::Analyzer> analyzer = getAnalyzer(settings, wide);
    const std::shared_ptr<HTMLTagsPositions> markup = markupPositions(wide);
    // A fresh collection, so that fragments of an earlier text do not mix with this one's when the
    // caller passes the same variable again.
    fragments = Fragments::newInstance();
    if (status.spanQueries) {
        // Each field is analysed on its own, so the same text can come back several times with
        // different words marked. mergeFragments joins these variants into one.
        for (const std::wstring &field : status.spanQueries->fields) {
            const Lucene::TokenStreamPtr tokens = Lucene::newLucene<SimpleHTMLFilter>(
                markup, analyzer->tokenStream(field, Lucene::newLucene<Lucene::StringReader>(wide)));
            const Fragments found = highlighter->getBestTextFragments(tokens, wide, true, g_maxFragments);
            for (const Lucene::TextFragmentPtr &fragment : found) {
                if (fragment)
                    fragments.add(fragment);
            }
        }
    }
    mergeFragments(merged, fragments, textOnly);
}

void HTMLCreator::mergeFragments(std::wstring &merged, Fragments &fragments, bool textOnly) const
{
    // A single fragment needs no merging: its text is taken as it is and its positions already
    // refer to it.
    if (fragments.size() == 1) {
        if (fragments[0])
            merged = fragments[0]->markedUpText->toString();
        return;
    }
    // One group per marked-up variant, in the order the variants first appear.
    std::vector<Lucene::StringBufferPtr> variants;
    std::vector<std::size_t> groupOf(std::size_t(fragments.size()), 0);
    for (int32_t i = 0; i < fragments.size(); ++i) {
        if (!fragments[i])
            continue;
        // Compares pointers, not contents: fragments cut from one marked-up text share its buffer,
        // and two buffers with equal text remain two variants.
        const auto found = std::find(variants.begin(), variants.end(), fragments[i]->markedUpText);
        // For a new variant this is the list's size before the push, which is the index it is
        // about to get. Two fragments of one buffer followed by one of another give 0, 0, 1.
        groupOf[std::size_t(i)] = std::size_t(found - variants.begin());
        if (found == variants.end())
            variants.push_back(fragments[i]->markedUpText);
    }
    if (variants.empty())
        return;
    std::vector<std::wstring> texts;
    texts.reserve(variants.size());
    for (const Lucene::StringBufferPtr &variant : variants)
        texts.push_back(variant->toString());
    HighlightMerger::MergeResult result = HighlightMerger::merge(texts, m_highlightTagOpen, m_highlightTagClose);
    merged = result.text;
    // With textOnly the merged string is all the caller wants, so the fragments keep positions and
    // buffers of their own variants and must not be read against merged.
    if (!result.merged || textOnly)
        return;

    for (int32_t i = 0; i < fragments.size(); ++i) {
        const Lucene::TextFragmentPtr &fragment = fragments[i];
        if (!fragment)
            continue;
        // Positions move in two steps: from the fragment's own variant to the plain text, then
        // from there to the merged text. The clamp keeps a position at or past the end on the last
        // entry: with 11 entries, 11 becomes 10. The table must not be empty.
        const std::vector<std::size_t> &table = result.variantToPlain[groupOf[std::size_t(i)]];
        const auto move = [&table, &result](int32_t position) {
            const auto clamped = std::size_t(std::clamp<int64_t>(position, 0, int64_t(table.size()) - 1));
            return result.plainToText[table[clamped]];
        };
        fragment->textStartPos = move(fragment->textStartPos);
        fragment->textEndPos = move(fragment->textEndPos);
    }
    // One buffer for all remaining fragments, since after the move their positions refer to the
    // merged text and no longer to their variants.
    const auto buffer = Lucene::newLucene<Lucene::StringBuffer>();
    buffer->append(merged);

    // Puts fragments in text order, so that the pass below need compare only neighbours: 20-30
    // followed by 0-10 is swapped.
    for (int32_t i = 0; i < fragments.size(); ++i) {
        int32_t choice = i;
        for (int32_t j = i + 1; j < fragments.size(); ++j) {
            const Lucene::TextFragmentPtr &candidate = fragments[j];
            const Lucene::TextFragmentPtr &chosen = fragments[choice];
            if (!candidate || !chosen || candidate->textStartPos < chosen->textStartPos
                || candidate->textEndPos < chosen->textEndPos)
                choice = j;
        }
        if (choice != i)
            std::swap(fragments[i], fragments[choice]);
    }
    // Joins fragments that overlap or touch. From 0-10, 8-15 and 20-30 the second becomes 0-15 and
    // the first slot is emptied, while the third stays apart. Emptied slots remain in the
    // collection as null, so its readers must test for them.
    for (int32_t k = 1; k < fragments.size(); ++k) {
        // Held by value, as the slot it comes from may be reset below.
        const Lucene::TextFragmentPtr before = fragments[k - 1];
        const Lucene::TextFragmentPtr &after = fragments[k];
        if (!before || !after)
            continue;
        if (before->textEndPos >= after->textStartPos) {
            after->textStartPos = before->textStartPos;
            fragments[k - 1].reset();
        } else {
            before->markedUpText = buffer;
        }
        after->markedUpText = buffer;
    }
}

// UTF-32 to UTF-16: a character beyond the basic plane becomes its surrogate pair.
QString HTMLCreator::processMarkedUpText(int &count, const std::wstring &marked) const
{
    // Adds to count without resetting it, so callers start from zero. Each opening tag is one
    // match; closing tags are not counted.
    for (std::size_t at = marked.find(m_highlightTagOpen); at != std::wstring::npos;
         at = marked.find(m_highlightTagOpen, at + m_highlightTagOpen.size()))
        ++count;
    return QString::fromStdWString(marked);
}

QString HTMLCreator::getBookSectionSearchResults(const std::shared_ptr<BookInfo> &bookInfo,
                                                 const std::shared_ptr<const BookMngr::Item> &item,
                                                 FavoriteLogic *favoriteLogic,
                                                 const std::shared_ptr<const HTMLCreatorSRSettings> &settings,
                                                 const std::shared_ptr<const SearchResults2> &results,
                                                 const std::shared_ptr<FindTextHelper> &findTextHelper) const
{
    // Without a helper, a section or an entry for its code there is nothing to mark, and the
    // section is built the plain way.
    const std::shared_ptr<FindTextSection> findSection =
        findTextHelper && item->section ? findTextHelper->getSection(item->section->code) : nullptr;
    if (!findSection || !item->part)
        return getBookSection(bookInfo, item, favoriteLogic);
    // Needed only from here on, so a plain section can be built without settings or results.
    if (!settings || !results)
        throw Exception("ERROR 0x85462136");

    // A reference to the slot in the shared settings: the highlighter made for the first section
    // is reused by the later ones. It keeps the query it was made with, so the settings must
    // belong to the same search as results.
    Lucene::HighlighterPtr &highlighter = settings->highlighters->sectionHighlighter;
    if (!highlighter) {
        highlighter = makeHighlighter(static_cast<const FTSearchStatus &>(*results->status));
        // Keeps each paragraph whole, as one fragment, because the marked text replaces the
        // paragraph on the page.
        highlighter->setTextFragmenter(Lucene::newLucene<Lucene::NullFragmenter>());
    }

    // Only the paragraphs the search found hold its words: the others are not analysed, which keeps a batch
    // of sections near the cost of the plain one. The section's first paragraph carries its title.
    std::set<std::pair<unsigned long, unsigned long>> found;
    // A section of another kind leaves the set empty: no text is marked and all counts are zero.
    // Several hits in one paragraph collapse into one entry.
    if (const auto fullText = std::dynamic_pointer_cast<const FTSRSection>(findSection->srSection)) {
        for (const std::shared_ptr<FTSREntity> &entity : fullText->entities) {
            for (const std::shared_ptr<FTSRItem> &hit : entity->items)
                found.emplace(entity->entityIndex, hit->paragraphIndex);
        }
    }

    // 2048 is the starting estimate of the output size, raised below by 1.4 times each paragraph's
    // length: a paragraph of 1000 characters brings it to 3448.
    BookSectionData data(bookInfo, *item, favoriteLogic, 2048);
    std::vector<std::vector<int>> counts;
    counts.reserve(item->part->entities.size());
    int total = 0;
    std::wstring merged;
    Fragments fragments;
    for (unsigned long entityIndex = 0; entityIndex < item->part->entities.size(); ++entityIndex) {
        const BookEntity &entity = *item->part->entities[entityIndex];
        // Every entity gets a row and every paragraph an entry, zeros included, so that counts can
        // be indexed by the same entity and paragraph numbers.
        std::vector<int> &entityCounts = counts.emplace_back();
        entityCounts.reserve(entity.paragraphs.size());
        std::vector<QString> paragraphs;
        paragraphs.reserve(entity.paragraphs.size());
        for (unsigned long paragraphIndex = 0; paragraphIndex < entity.paragraphs.size(); ++paragraphIndex) {
            const QString &paragraph = entity.paragraphs[paragraphIndex];
            // Clears the previous paragraph's result, which would otherwise be shown again in
            // place of a paragraph without matches.
            merged.clear();
            if (found.count({entityIndex, paragraphIndex}) != 0)
                getTextFragments(merged, fragments, true, highlighter, settings, paragraph);
            int count = 0;
            paragraphs.push_back(merged.empty() ? paragraph : processMarkedUpText(count, merged));
            entityCounts.push_back(count);
            data.reserveSize = int(paragraph.size() * 1.4 + data.reserveSize);
            total += count;
        }
        // Marked texts go into a new entity with the same type and attributes; the one in item is
        // left unmarked.
        data.entities.push_back(std::make_shared<const BookEntity>(entity.type, entity.attributes,
                                                                   std::move(paragraphs)));
    }

    // Still holds the last marked paragraph's text, which would otherwise replace the title.
    merged.clear();
    if (found.count({0, 0}) != 0)
        getTextFragments(merged, fragments, true, highlighter, settings, data.title);
    if (!merged.empty()) {
        int titleCount = 0;
        data.title = processMarkedUpText(titleCount, merged);
        // Match numbers follow the marks in document order, the title's first, and the cursor steps through
        // every mark the page shows.
        if (counts.empty())
            counts.push_back({titleCount});
        else if (counts.front().empty())
            counts.front().push_back(titleCount);
        else
            counts.front().front() += titleCount;
        // Keeps the total equal to the sum of the per-paragraph counts. With one mark in the title
        // and two in the first paragraph, the first entry is 3.
        total += titleCount;
    }
    // Replaces what an earlier build left in the helper's section, so the numbers match the page
    // being returned.
    findSection->matchCount = total;
    findSection->paragraphMatchCounts = std::move(counts);
    return getBookSection(data);
}
