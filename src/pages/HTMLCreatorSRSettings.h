#pragma once

#include "core/KestrovaConstants.h"

#include <QString>

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Lucene {
class Analyzer;
class Highlighter;
} // namespace Lucene

class SRItem;
class SearchResults2;
struct AuthorMatch;
struct BookNameMatch;
struct ShortNameMatch;

// What rendering one tab's full-text results needs: the tab, the search's language and result set, a private
// copy of the search's analyzer and the highlighters built from its query. Shared read-only by everything that
// renders the page, yet the analyzer's tag filter and the highlighters change as it renders: one settings
// object is used by one thread at a time.
struct HTMLCreatorSRSettings
{
    struct Highlighters
    {
        boost::shared_ptr<Lucene::Highlighter> itemHighlighter;
        boost::shared_ptr<Lucene::Highlighter> sectionHighlighter;
    };

    HTMLCreatorSRSettings(int tabId, KestrovaConstants::Language language,
                          const std::shared_ptr<const SearchResults2> &searchResults,
                          const boost::shared_ptr<Lucene::Analyzer> &analyzer);
    ~HTMLCreatorSRSettings();

    // The settings of a result set, with an analyzer of their own for full-text results. Throws Exception
    // when the search's analyzer does not clone into an analyzer.
    static std::shared_ptr<const HTMLCreatorSRSettings> create(int tabId,
                                                               const std::shared_ptr<const SearchResults2> &searchResults);

    const int tabId;
    const KestrovaConstants::Language language;
    const std::shared_ptr<const SearchResults2> searchResults;
    // Null when the results are not full-text results.
    const boost::shared_ptr<Lucene::Analyzer> analyzer;
    // Built on first use.
    const std::unique_ptr<Highlighters> highlighters;
};

// One full-text hit prepared for display.
struct SRElement
{
    SRElement(const std::shared_ptr<const SRItem> &item, const QString &path, const QString &excerpt);

    // Whether the tab's page hides it; the only field that changes after construction.
    bool hidden = false;
    const std::shared_ptr<const SRItem> item;
    // The readable catalogue path; marked where the query matches it for the first paragraph of a section.
    const QString path;
    // The marked fragments of the hit's paragraph, each after "...", cut near 600 characters.
    const QString excerpt;
};

// The priority blocks of a results page: what the query named besides the text hits.
struct AuthorMatchElement
{
    // The search language, in which the author's name is shown.
    KestrovaConstants::Language language = KestrovaConstants::InvalidLanguage;
    std::shared_ptr<const AuthorMatch> match;
};

struct BookNameMatchElement
{
    std::shared_ptr<const BookNameMatch> match;
};

struct ShortNameMatchElement
{
    std::shared_ptr<const ShortNameMatch> match;
};
