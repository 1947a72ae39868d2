// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "LuceneHeaders.h"
#include "Highlighter.h"

#include "pages/HTMLCreatorSRSettings.h"

#include "core/Exception.h"
#include "search/FTSearchStatus.h"
#include "search/SRItem.h"
#include "search/SearchResults2.h"

// Gathers what rendering a result set needs and holds the prepared form of a hit. create takes the
// language from the result set's status, clones the analyzer for a full-text search and hands both
// to the constructor, which adds an empty Highlighters for the renderer to fill.
HTMLCreatorSRSettings::HTMLCreatorSRSettings(int tabId, KestrovaConstants::Language language,
                                             const std::shared_ptr<const SearchResults2> &searchResults,
                                             const boost::shared_ptr<Lucene::Analyzer> &analyzer)
    : tabId(tabId)
    , language(language)
    , searchResults(searchResults)
    , analyzer(analyzer)
    , highlighters(std::make_unique<Highlighters>())
{
}

HTMLCreatorSRSettings::~HTMLCreatorSRSettings() = default;

std::shared_ptr<const HTMLCreatorSRSettings> HTMLCreatorSRSettings::create(
    int tabId, const std::shared_ptr<const SearchResults2> &searchResults)
{
    const std::shared_ptr<const SearchStatus> &status = searchResults->status;
    boost::shared_ptr<Lucene::Analyzer> analyzer;
    // The tag filter is set per rendered text: the search's own analyzer must not see it.
    if (status->searchType() == KestrovaConstants::FullText) {
        // The downcast rests on the search type tested just above.
        const auto &ftStatus = static_cast<const FTSearchStatus &>(*status);
        if (ftStatus.analyzer)
            analyzer = boost::dynamic_pointer_cast<Lucene::Analyzer>(ftStatus.analyzer->clone());
        // Catches both a status without an analyzer and a clone that is not an Analyzer, so create
        // does not return full-text settings with a null one.
        if (!analyzer)
            throw Exception("ERROR 0x58852132");
    }
    return std::make_shared<const HTMLCreatorSRSettings>(tabId, status->language(), searchResults, analyzer);
}

SRElement::SRElement(const std::shared_ptr<const SRItem> &item, const QString &path, const QString &excerpt)
    : item(item)
    , path(path)
    , excerpt(excerpt)
{
}
