// The helpers behind the search bar and the trees beside the catalogue and the result pages, on a generated
// library brought in by the program's own update and indexed by its own writers.
//
//   bench_searchcontrols [tiny|demo|large] [seed] [runs]      (default large, seed 1, 5 runs)
//
// Before any clock runs, in a private temporary directory (the process's home points into it too): the library
// is generated and served by the stand-in service in this process; the demo account signs in and the
// DatabaseUpdater facade runs the first full update into a fresh data directory (the library file, the
// word-by-word index and the glossary index); then the program's three full-text writers index the books the
// update queued, and stay registered for the searches. The second worker thread of the account runtime, the
// glossary tree holder and the favourites service are started and registered as after a sign-in; the account
// gets one favourites folder per book name (every tenth a top-level folder holding the next nine), since the
// generated library has none.
//
// Completion (AutocompletHelper, driven through a SearchSettingsCreator as the suggestion box drives it): for
// the helper's three sources of words (the full-text index's exact field, the word-by-word index's origin
// field, the glossary index) and every script a source holds (Latin for English, Cyrillic for Russian, for
// Sanskrit its own full-text index's main script), prefixes of 1, 2 and 3 letters: the prefix with the most
// words of the script in the field, and the start of the field's most frequent word. Timed from setPrefix
// until the helper's finished() arrives on this thread with the list. Goal 50 ms.
// Counts (NumberOccurrencesHelper): words of the language's full-text exact field picked by their documents
// (at least three letters of the language's script, each read by the search's analysis as itself): rare
// (nearest 10 documents), middling (nearest a hundredth of the documents), the most frequent; the two and the
// three most frequent together. Each for the whole library and with the catalogue's largest category ticked in
// a categories tree bound to the form with its filter on, as the window reads the scope. Timed from the form's
// query change until finished() arrives with the counts. Goal 50 ms. Beside it, in the same run, raw Lucene++
// reading the same postings over the same reader: the term documents with their frequencies of every word
// and, for several words, every position of them (what a phrase total has to read).
// Typing: three words (the three most frequent, and three middling ones) typed one key every 80 ms; each key
// sets the form's query and the completion prefix (the text after the last blank), as the bar does. Timed
// from the last key until both the last counts and the last completions have arrived. Goal 50 ms.
// Trees: a full-text search of the language's most frequent searchable word through a searcher of the
// program's pool, its first page read as the page reads it; then a BooksSearchResultsModel takes the results
// from a result page's state under a TreeViewProxyModel, and the found book with the most found sections is
// expanded with everything below it (fresh results, model and proxy each run). Goal 20 ms. The glossary
// result tree of the word found in the most glossaries is reported beside it, without a goal.
// Filter search: FilterSearchThread per mode, one letter and the start of a word of a real name per mode
// and language, from search() until searchFinished arrives on this thread. Goal 50 ms.
// Every figure is the median of `runs` runs after one unmeasured run. For a missed goal the report shows where
// the time goes: the helpers' own log lines (caught with the moment they arrive) and the steps made again
// outside the helpers, each timed apart.

// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include <lucene++/LuceneHeaders.h>
#include <lucene++/PrefixTermEnum.h>
#include <lucene++/TermPositions.h>

#include "app/ApplicationServices.h"
#include "app/SecondThread.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Category.h"
#include "core/Exception.h"
#include "core/FavoriteFolder.h"
#include "core/Glossary.h"
#include "core/GlossaryCategory.h"
#include "core/GlossaryTree.h"
#include "core/GlossaryTreeMngr.h"
#include "core/GlossaryWord.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "core/Person.h"
#include "database/DBNormalizedText.h"
#include "database/KestrovaDB.h"
#include "favorites/FavoriteHelper.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/WordByWordIndex.h"
#include "models/BooksSearchResultsModel.h"
#include "models/CatalogCategoriesModel.h"
#include "models/CatalogTreeCheckerMngr.h"
#include "models/CatalogTreeHelper.h"
#include "models/FilterSearchThread.h"
#include "models/GlossarySearchResultsModel.h"
#include "models/SearchResultsModel.h"
#include "models/TreeViewProxyModel.h"
#include "search/AutocompletHelper.h"
#include "search/ContentType.h"
#include "search/FTSearchResults.h"
#include "search/FTSearchSettings.h"
#include "search/FTSearchThread.h"
#include "search/FTSearchThreadManager.h"
#include "search/GlossarySearchResults.h"
#include "search/GlossarySearchSettings.h"
#include "search/GlossarySearcher.h"
#include "search/HiddenSearchResults.h"
#include "search/BaseQueryCreator.h"
#include "search/NumberOccurrencesHelper.h"
#include "search/ResultCollector.h"
#include "search/SRBook.h"
#include "search/SRItemsContainer.h"
#include "search/SRSection.h"
#include "search/SearchAnalysis.h"
#include "search/SearchSettingsCreator.h"
#include "tabs/SearchPageStatus.h"
#include "update/DatabaseUpdater.h"

#include "libraryservice/LibraryService.h"

#include "BenchCommon.h"
#include "BenchSample.h"
#include "BenchSearch.h"
#include "BenchSignIn.h"
#include "BenchTree.h"
#include "BenchUpdate.h"
#include "SampleAccountLibrary.h"
#include "SampleLibrary.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace {

using kestrova::bench::elapsedMs;
using kestrova::bench::fixed;
using kestrova::bench::loadAverage;
using kestrova::bench::median;
using kestrova::bench::nowMs;
using kestrova::bench::say;

using KC = KestrovaConstants;

// The index writers are given this same list in benchmark, so fullTextReader finds a registered
// writer for each entry. A language added to the reports but not indexed there would end in that
// function's exception.
const std::vector<KC::Language> g_languages = {KC::English, KC::Russian, KC::Sanskrit};
// The goals are inclusive upper bounds in milliseconds: meets compares the median of the measured
// runs with them, so a single slow run does not by itself miss a goal.
constexpr double g_completionGoalMs = 50.0;
constexpr double g_countsGoalMs = 50.0;
constexpr double g_typingGoalMs = 50.0;
constexpr double g_treeGoalMs = 20.0;
constexpr double g_filterGoalMs = 50.0;
// Paces the keys in typeQuery and also lengthens its time limit, so a slower pace does not eat
// into the time left for the answers.
constexpr int g_keyIntervalMs = 80;
// Bounds the waits of timeToSignal, typeQuery and measureFilter. A run that reaches it is reported
// as a failure of its row, so one lost answer cannot hang the whole benchmark.
constexpr int g_waitLimitMs = 60 * 1000;
// Shorter than the general limit because a prefix without suggestions sends no finished() at all,
// and such a row always waits out the full limit before it is reported.
constexpr int g_completionLimitMs = 10 * 1000;
constexpr int g_pageSize = 50;
constexpr int g_tabId = 1;
// Postings read at once by the anchor, as the helper reads them.
constexpr int32_t g_batch = 1024;
// A script counts as held by a field from this many words of it.
constexpr int g_scriptWords = 100;

QString ms(double value)
{
    if (value < 0)
        return QStringLiteral("-");
    return QString::number(value, 'f', value < 10 ? 2 : (value < 1000 ? 1 : 0)) + QStringLiteral(" ms");
}

// Starts with a comma because it is placed straight after the goal inside the parentheses of a
// report line, as in "(goal 50.0 ms, MISSED)"; a met goal adds nothing.
QString missedMark(bool met)
{
    return met ? QString() : QStringLiteral(", MISSED");
}

// The lower bound matters: -1 means no measurement, and without it an unmeasured value would pass
// as a very fast one. 50.0 against a goal of 50 is met, 50.01 is not.
bool meets(double value, double goal)
{
    return value >= 0 && value <= goal;
}

QString code(KC::Language language)
{
    return KC::languageToShortString(language);
}

QString scriptName(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Latin:
        return QStringLiteral("Latin");
    case QChar::Script_Cyrillic:
        return QStringLiteral("Cyrillic");
    case QChar::Script_Devanagari:
        return QStringLiteral("Devanagari");
    default:
        return QStringLiteral("script %1").arg(int(script));
    }
}

// The form language that types a script.
KC::Language languageOfScript(QChar::Script script)
{
    // Used for the sources that hold several languages in one field, where the form still needs
    // one language. Latin has no case of its own and falls to English with everything else not
    // named here.
    switch (script) {
    case QChar::Script_Cyrillic:
        return KC::Russian;
    case QChar::Script_Devanagari:
        return KC::Sanskrit;
    default:
        return KC::English;
    }
}

// ---- the helpers' log lines ---------------------------------------------------------------------------

// A line of the helpers or of the filter search, with the moment (nowMs) it arrived.
struct Line
{
    // On the clock of nowMs, the same one timeToSignal and typeQuery read, so the moments can be
    // subtracted from each other directly.
    double at = 0;
    QString text;
};

// Guards g_lines: messages are appended by whichever thread logs them, the helpers' workers among
// them, while the measuring thread empties the list.
std::mutex g_linesMutex;
std::vector<Line> g_lines;

// The helpers' info lines and the filter search's debug lines are kept; the rest goes to the shared handler,
// which keeps the searcher's phases and shows warnings.
void lineHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Level and prefix must both fit. The texts are matched literally here and again in findLine
    // and countPhases, so a change in the wording of these log lines has to be followed in all
    // three places.
    const bool helper = type == QtInfoMsg
                        && (message.startsWith(QLatin1String("Autocomplet for: "))
                            || message.startsWith(QLatin1String("NumberOccurrences ")));
    const bool filter = type == QtDebugMsg && message.startsWith(QLatin1String("FilterSearchThread"));
    if (helper || filter) {
        const std::lock_guard lock(g_linesMutex);
        g_lines.push_back({nowMs(), message});
        return;
    }
    // Reached without the lines mutex, whose guard lives in the block above, so the shared handler
    // can take its time or lock on its own without holding up takeLines.
    kestrova::bench::logHandler(type, context, message);
}

std::vector<Line> takeLines()
{
    // Swapping empties the shared list and hands its content over in one short locked step.
    // Callers use it twice per run: before the start to drop leftovers, and after the answer to
    // collect that run's lines.
    const std::lock_guard lock(g_linesMutex);
    std::vector<Line> lines;
    lines.swap(g_lines);
    return lines;
}

// The first line at or after `from` that is `text` exactly; nullptr for none.
const Line *findLine(const std::vector<Line> &lines, const QString &text, double from = -1)
{
    // The result points into the caller's vector and stays valid only as long as that vector lives
    // unchanged. The whole text must be equal, so the line for "ab" is not taken for the prefix
    // "a".
    for (const Line &line : lines) {
        if (line.at >= from && line.text == text)
            return &line;
    }
    return nullptr;
}

// The counts' own phases, from its "NumberOccurrences time:" line.
struct CountPhases
{
    // When the line arrived, by nowMs; the four durations below come from its text, in whole
    // milliseconds. -1 in all five means that no line was found or it could not be read.
    double at = -1;
    double total = -1;
    double search = -1;
    double freq = -1;
    double phrase = -1;
};

CountPhases countPhases(const Line &line)
{
    // Built once for all calls. A line reading "NumberOccurrences time: 30
    // milliseconds(searchDuration=12 getFreqDuration=10 getTotalFreqDuration=5)" yields total 30,
    // search 12, freq 10 and phrase 5.
    static const QRegularExpression pattern(QStringLiteral(
        "NumberOccurrences time: (\\d+) milliseconds\\(searchDuration=(\\d+) getFreqDuration=(\\d+) "
        "getTotalFreqDuration=(\\d+)"));
    CountPhases phases;
    const QRegularExpressionMatch match = pattern.match(line.text);
    // A line in another format leaves the phases at -1, `at` included, which measureCounts and
    // typingParts read as "no phases" and skip or print as a dash.
    if (!match.hasMatch())
        return phases;
    phases.at = line.at;
    phases.total = match.captured(1).toDouble();
    phases.search = match.captured(2).toDouble();
    phases.freq = match.captured(3).toDouble();
    phases.phrase = match.captured(4).toDouble();
    return phases;
}

// The first time line after the given moment.
CountPhases countPhasesAfter(const std::vector<Line> &lines, double from)
{
    // Lines stand in the order they were logged, so the first match belongs to the earliest
    // request that ended after `from`. A replaced request writes no such line, so the match may
    // belong to a later request than the one taken at `from`.
    for (const Line &line : lines) {
        if (line.at >= from && line.text.startsWith(QLatin1String("NumberOccurrences time: ")))
            return countPhases(line);
    }
    return {};
}

// ---- waiting on this thread -----------------------------------------------------------------------------

// Runs this thread's events from `start` until `signal` of `sender` arrives with `accept` true; the moment
// (nowMs) it arrived, or -1 after `limitMs`. A signal emitted within `start` itself counts too.
template <typename Sender, typename Signal>
double timeToSignal(Sender *sender, Signal signal, const std::function<void()> &start,
                    const std::function<bool()> &accept, double &began, int limitMs = g_waitLimitMs)
{
    // Also the receiver of the connection below, so the lambda runs on this thread and `now` is
    // the moment the answer was delivered here, not the moment a worker sent it.
    QEventLoop loop;
    double at = -1;
    const QMetaObject::Connection connection = QObject::connect(sender, signal, &loop, [&] {
        // Read before accept() is asked, so the time spent fetching and comparing the helper's
        // result does not count as part of the wait.
        const double now = nowMs();
        // Only the first accepted arrival counts. A refused one, such as the signal for an emptied
        // list, leaves the loop running until the wanted one comes.
        if (at < 0 && (!accept || accept())) {
            at = now;
            loop.quit();
        }
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The limit starts running before the clock does; its own set-up stays outside the measured
    // span, which opens with `began` just before start().
    limit.start(limitMs);
    began = nowMs();
    start();
    // A signal sent from within start() has already set `at`, and its quit() came before the loop
    // ran and so had no effect. Entering the loop then would wait for the full limit.
    if (at < 0)
        loop.exec();
    QObject::disconnect(connection);
    return at;
}

// The update that brings the library in.
using kestrova::bench::runUpdate;
using kestrova::bench::Update;

// ---- the words ----------------------------------------------------------------------------------------------

const std::wstring &exactField()
{
    // Built once and returned by reference, since the field name is asked for on many paths, some
    // of them inside timed spans such as anchorDocs.
    static const std::wstring field = ContentType(true, false, false).toString();
    return field;
}

const std::wstring &originField()
{
    // The same content type as exactField with the origin field name of the word-by-word index
    // added, so the two names lead to different fields.
    static const std::wstring field = ContentType(true, false, false, WBWFieldName::origin).toString();
    return field;
}

Lucene::IndexReaderPtr fullTextReader(KC::Language language)
{
    // Works only between registerForSearches and the release of the writers in benchmark; outside
    // that span there is no writer to ask, and the exception says so rather than passing on a null
    // pointer.
    IndexWriterThread *writer = ApplicationServices::indexWriter(language);
    if (!writer)
        throw Exception("no full-text writer is registered");
    return writer->getReader();
}

struct Term
{
    QString text;
    int documents = 0;
};

// The field's words of one script, with their documents, the most first (among equals in the index's order).
std::vector<Term> termsOfScript(const Lucene::IndexReaderPtr &reader, const std::wstring &field, QChar::Script script)
{
    std::vector<Term> terms;
    // Walks the whole field, so its cost grows with the vocabulary. The callers use it in
    // preparation and for headings, outside the timed spans.
    kestrova::bench::forEachTerm(reader, field, [&](const std::wstring &term, int documents) {
        const QString text = QString::fromStdWString(term);
        // The marker around every word-by-word origin is no word anyone types.
        if (term != luceneMatch && kestrova::bench::ofScript(text, script))
            terms.push_back({text, documents});
    });
    // A stable sort keeps the index's order among words with equal documents, so the same library
    // and seed pick the same words and the figures of two runs can be compared.
    std::stable_sort(terms.begin(), terms.end(),
                     [](const Term &a, const Term &b) { return a.documents > b.documents; });
    return terms;
}

// The script most of the field's words are written in.
QChar::Script mainScript(const Lucene::IndexReaderPtr &reader, const std::wstring &field)
{
    // Counts distinct words per script, not their occurrences or documents: a script with a few
    // very frequent words loses to one with many rare words.
    std::map<int, int> words;
    kestrova::bench::forEachTerm(reader, field, [&](const std::wstring &term, int) {
        const QString text = QString::fromStdWString(term);
        // The first character decides for the whole word, and words beginning with a digit or a
        // sign are left out.
        if (!text.isEmpty() && text.front().isLetter())
            ++words[int(text.front().script())];
    });
    int best = QChar::Script_Latin;
    int most = 0;
    // The map goes in ascending script number and a later script must have strictly more words, so
    // the lower number wins a tie. A field without lettered words keeps Latin.
    for (const auto &[script, count] : words) {
        if (count > most) {
            most = count;
            best = script;
        }
    }
    return QChar::Script(best);
}

// The words a count can be asked for: at least three letters, each read by the search's analysis of the
// language as itself, most documents first.
class CountWords
{
public:
    // The list taken from termsOfScript comes with the most documents first, and the filter keeps
    // that order; mostFrequent reads it straight through and relies on it.
    CountWords(const Lucene::IndexReaderPtr &reader, KC::Language language, QChar::Script script)
        : m_analyzer(SearchAnalysis::analyzerFor(language))
    {
        for (const Term &term : termsOfScript(reader, exactField(), script)) {
            // size() counts UTF-16 units, so in Devanagari a vowel sign counts towards the three
            // just as a consonant does.
            if (term.text.size() >= 3)
                m_terms.push_back(term);
        }
    }

    // The usable word nearest `documents`; nothing when none is.
    std::optional<Term> nearest(int documents) const
    {
        // Sorts a copy, leaving m_terms in its frequency order. For 10 documents, words with 12
        // and 8 are equally far away, and the stable sort leaves the more frequent one with 12 in
        // front.
        std::vector<Term> byDistance = m_terms;
        std::stable_sort(byDistance.begin(), byDistance.end(), [documents](const Term &a, const Term &b) {
            return std::abs(a.documents - documents) < std::abs(b.documents - documents);
        });
        // The analysis check comes after the sorting and stops at the first word that passes, so
        // only the candidates nearest the target are run through the analyzer.
        for (const Term &term : byDistance) {
            if (usable(term))
                return term;
        }
        return std::nullopt;
    }

    // The `count` most frequent usable words.
    std::vector<Term> mostFrequent(std::size_t count) const
    {
        // May come back shorter than asked, even empty, when the vocabulary has too few usable
        // words; countsReport and typingReport check the size before they index into it.
        std::vector<Term> words;
        for (const Term &term : m_terms) {
            if (words.size() >= count)
                break;
            if (usable(term))
                words.push_back(term);
        }
        return words;
    }

    // The `count` usable words nearest `documents`, by distance.
    std::vector<Term> near(int documents, std::size_t count) const
    {
        // The ranking of nearest(), but collecting up to `count` words. Its first element is
        // therefore the same word that nearest() returns for the same number of documents.
        std::vector<Term> byDistance = m_terms;
        std::stable_sort(byDistance.begin(), byDistance.end(), [documents](const Term &a, const Term &b) {
            return std::abs(a.documents - documents) < std::abs(b.documents - documents);
        });
        std::vector<Term> words;
        for (const Term &term : byDistance) {
            if (words.size() >= count)
                break;
            if (usable(term))
                words.push_back(term);
        }
        return words;
    }

private:
    bool usable(const Term &term) const
    {
        // The word must come out as exactly one token, unchanged. A word the analysis splits,
        // drops or alters would be counted under other terms than the one picked here, and its
        // document figure would describe the wrong postings.
        const std::vector<std::wstring> read = SearchAnalysis::analyse(m_analyzer, exactField(), term.text);
        return read.size() == 1 && read.front() == term.text.toStdWString();
    }

    boost::shared_ptr<Lucene::Analyzer> m_analyzer;
    std::vector<Term> m_terms;
};

QString joined(const std::vector<Term> &words)
{
    // The order of the words is kept: it becomes the typed query, the text searched for in the log
    // lines and the order of the terms in the phrase.
    QStringList texts;
    for (const Term &word : words)
        texts.append(word.text);
    return texts.join(QLatin1Char(' '));
}

QString withDocuments(const std::vector<Term> &words)
{
    QStringList texts;
    for (const Term &word : words)
        texts.append(QStringLiteral("\"%1\" (%2 documents)").arg(word.text).arg(word.documents));
    return texts.join(QStringLiteral(", "));
}

// ---- the form --------------------------------------------------------------------------------------------

// The form as the search panel binds it; with `tree`, the catalogue filter is on.
std::unique_ptr<SearchSettingsCreator> makeForm(KC::SearchType type, bool original, KC::Language language,
                                                CatalogTreeHelper *tree = nullptr)
{
    auto form = std::make_unique<SearchSettingsCreator>();
    // The form gets a bare pointer, so the tree has to outlive it. countsReport keeps its Tree in
    // the outer scope and the Counter with the form in the inner one for that reason.
    form->setCatalogTreeHelper(tree);
    form->setSearchType(type);
    form->setLanguage(language);
    // The search-area switch always shows one of its two sides.
    form->setSearchAreaOriginal(original);
    form->setSearchAreaTranslate(!original);
    form->setExactMatch(false);
    // The filter follows the tree: with none it is off, and the scope is the whole library.
    form->setSearchFilter(tree != nullptr);
    return form;
}

// ---- completion -------------------------------------------------------------------------------------------

struct Source
{
    QString name;
    KC::SearchType type = KC::FullText;
    bool original = false;
    // The full-text index's language; InvalidLanguage for a source every language shares.
    KC::Language index = KC::InvalidLanguage;
};

// The reader and field the helper reads for the request.
std::pair<Lucene::IndexReaderPtr, std::wstring> readerOf(KC::SearchType type, bool original, KC::Language language)
{
    // The glossary is tested first and ignores both other arguments. Word by word goes to the
    // shared origin field only when `original` is set; everything else reads the full-text index
    // of the language and throws when that has no writer.
    if (type == KC::GlossarySearch)
        return {ApplicationServices::glossaryIndex()->getReader(), exactField()};
    if (type == KC::WordByWord && original)
        return {ApplicationServices::wordByWordIndex()->getReader(), originField()};
    return {fullTextReader(language), exactField()};
}

// The helper's steps made again outside it, each timed.
struct Completed
{
    // The list is built the way the helper is expected to build it, so measureCompletion can
    // compare the two element by element.
    QVariantList list;
    // Terms met under the prefix before the list is made, the marker term included; the list may
    // be shorter.
    int enumerated = 0;
    double reader = -1;
    double enumerate = -1;
    double order = -1;
};

struct LocaleAwareLess
{
    // As the order of a set it also decides what is a duplicate: two words the current locale
    // compares as equal leave a single entry, the one inserted first.
    bool operator()(const QString &a, const QString &b) const { return QString::localeAwareCompare(a, b) < 0; }
};

Completed completeAgain(KC::SearchType type, bool original, KC::Language language, const QString &prefix)
{
    Completed out;
    QElapsedTimer clock;
    // The clock is started afresh before each of the three steps, so every figure covers its own
    // step and the three can be added up.
    clock.start();
    const auto [reader, field] = readerOf(type, original, language);
    out.reader = elapsedMs(clock);

    clock.start();
    std::vector<std::pair<int32_t, std::wstring>> terms;
    const Lucene::TermPtr start = Lucene::newLucene<Lucene::Term>(field, prefix.toStdWString());
    const auto enumeration = Lucene::newLucene<Lucene::PrefixTermEnum>(reader, start);
    // A PrefixTermEnum already stands on its first term when created, so that term is read before
    // next() is called; a do loop does this without losing it. When nothing begins with the
    // prefix, term() is null and the list stays empty.
    do {
        if (const Lucene::TermPtr term = enumeration->term())
            terms.emplace_back(enumeration->docFreq(), term->text());
    } while (enumeration->next());
    enumeration->close();
    out.enumerate = elapsedMs(clock);
    out.enumerated = int(terms.size());

    clock.start();
    if (type == KC::GlossarySearch) {
        // Glossary words are offered alphabetically by the locale, without regard to their
        // document frequency, unlike the other sources below.
        std::set<QString, LocaleAwareLess> words;
        for (const auto &term : terms)
            words.insert(QString::fromStdWString(term.second));
        for (const QString &word : words)
            out.list.append(word);
    } else {
        // Keyed by document frequency, highest first, and emplace leaves an existing key alone: of
        // several words with the same frequency the first in term order stays. Words with
        // frequencies 9, 7, 7 and 2 make a list of three.
        std::map<int32_t, QString, std::greater<>> byFrequency;
        for (const auto &term : terms) {
            if (term.second != luceneMatch)
                byFrequency.emplace(term.first, QString::fromStdWString(term.second));
        }
        for (const auto &entry : byFrequency)
            out.list.append(entry.second);
    }
    out.order = elapsedMs(clock);
    return out;
}

struct CompletionRow
{
    Source source;
    KC::Language language = KC::English;
    QChar::Script script = QChar::Script_Latin;
    QString prefix;
    QString why;
    int scriptWords = 0; // of the script in the field beginning with the prefix
    QString error;
    // One entry per measured run in the first and the last three; wake and afterWake gain one only
    // when the worker's start line was found.
    std::vector<double> total, wake, afterWake, reader, enumerate, order;
    int enumerated = 0;
    int listSize = 0;
    bool listMatches = true;
    QString listDifference;
};

QString firstWords(const QVariantList &list)
{
    QStringList words;
    for (const QVariant &word : list.mid(0, 8))
        words.append(word.toString());
    return QStringLiteral("%1 words: %2%3")
        .arg(list.size())
        .arg(words.join(QStringLiteral(", ")), list.size() > 8 ? QStringLiteral(", ...") : QString());
}

void measureCompletion(CompletionRow &row, int runs)
{
    // Declared before the helper that is given a pointer to it, so the helper is destroyed first
    // and does not outlive its form.
    const auto form = makeForm(row.source.type, row.source.original, row.language);
    AutocompletHelper helper;
    helper.setSearchSettingsCreator(form.get());
    const QString logged = QStringLiteral("Autocomplet for: ") + row.prefix;
    // The pass with i = -1 does the same work as the others, so readers and caches are warm, but
    // the `continue` below keeps its times out of the row.
    for (int i = -1; i < runs; ++i) {
        // Takes back the last list. Without it the same prefix would bring the same list again,
        // and an unchanged list sends no finished() to stop the clock.
        helper.reset();
        takeLines();
        double began = 0;
        // An arrival with an empty list is refused by the accept function, so a signal that only
        // reports the cleared list does not end the measurement.
        const double at = timeToSignal(
            &helper, &AutocompletHelper::finished, [&] { helper.setPrefix(row.prefix); },
            [&] { return !helper.getResults().toList().isEmpty(); }, began, g_completionLimitMs);
        const std::vector<Line> lines = takeLines();
        // Runs after the answer is in, on this thread, so it neither competes with the helper nor
        // adds to its time. It is made before the failure check because the error text quotes its
        // list.
        const Completed again = completeAgain(row.source.type, row.source.original, row.language, row.prefix);
        // Whether the worker logged the prefix tells two failures apart: a request that was taken
        // but changed nothing, and one the worker did not get to.
        if (at < 0) {
            // An empty list changes nothing, so no finished() tells of it.
            row.error = QStringLiteral("no suggestions within %1 s (the worker %2 the prefix; the same steps made "
                                       "here offer %3)")
                            .arg(g_completionLimitMs / 1000)
                            .arg(findLine(lines, logged, began) ? QStringLiteral("took") : QStringLiteral("never took"),
                                 firstWords(again.list));
            return;
        }
        const QVariantList list = helper.getResults().toList();
        row.listSize = int(list.size());
        row.enumerated = again.enumerated;
        // Only the first difference is kept in words; it does not fail the row but is printed
        // beside the figure, as the comparison of times means little if the two did different
        // work.
        if (list != again.list && row.listMatches) {
            row.listMatches = false;
            row.listDifference = QStringLiteral("the helper offered %1; the same steps made here offer %2")
                                     .arg(firstWords(list), firstWords(again.list));
        }
        if (i < 0)
            continue;
        row.total.push_back(at - began);
        // Splits the total at the worker's start line: began 100, start 103, answer 121 gives wake
        // 3, afterWake 18 and total 21.
        if (const Line *start = findLine(lines, logged, began)) {
            row.wake.push_back(start->at - began);
            row.afterWake.push_back(at - start->at);
        }
        row.reader.push_back(again.reader);
        row.enumerate.push_back(again.enumerate);
        row.order.push_back(again.order);
    }
}

// The prefixes of 1 to 3 letters of a field's words of one script: the one with the most words, and the
// start of the most frequent word.
std::vector<CompletionRow> completionRows(const Source &source, const Lucene::IndexReaderPtr &reader,
                                          const std::wstring &field, QChar::Script script, KC::Language language)
{
    std::vector<CompletionRow> rows;
    // The order by documents is used twice below: the first word that is long enough is the most
    // frequent one, and an empty list means there is nothing to complete.
    const std::vector<Term> terms = termsOfScript(reader, field, script);
    if (terms.empty())
        return rows;
    for (int length = 1; length <= 3; ++length) {
        // Counts distinct words per prefix. Shorter words are left out, so a one-letter word does
        // not appear as its own two-letter prefix.
        std::map<QString, int> byPrefix;
        for (const Term &term : terms) {
            if (term.text.size() >= length)
                ++byPrefix[term.text.left(length)];
        }
        QString largest;
        int most = 0;
        // Equal counts go to the prefix that sorts first. For "the", "tree" and "a" the one-letter
        // prefix is "t" with two words; with two letters "th" and "tr" have one each and "th" is
        // taken.
        for (const auto &[prefix, count] : byPrefix) {
            if (count > most) {
                most = count;
                largest = prefix;
            }
        }
        QString frequent;
        QString frequentWord;
        for (const Term &term : terms) {
            if (term.text.size() >= length) {
                frequent = term.text.left(length);
                frequentWord = term.text;
                break;
            }
        }
        // Refuses an empty prefix, which stands for no word of this length, and one already
        // listed. When the largest prefix is also the start of the most frequent word, one row
        // remains under the first reason, so a field gives at most six rows.
        const auto add = [&](const QString &prefix, const QString &why) {
            if (prefix.isEmpty())
                return;
            for (const CompletionRow &row : rows) {
                if (row.prefix == prefix)
                    return;
            }
            CompletionRow row;
            row.source = source;
            row.language = language;
            row.script = script;
            row.prefix = prefix;
            row.why = why;
            // The prefix was cut from a word of at least this length, so the key exists and the
            // lookup adds nothing to the map.
            row.scriptWords = byPrefix[prefix];
            rows.push_back(row);
        };
        add(largest, QStringLiteral("most words"));
        add(frequent, QStringLiteral("start of the most frequent word of %1 letters or more, \"%2\"")
                          .arg(length)
                          .arg(frequentWord));
    }
    return rows;
}

void completionReport(int runs, kestrova::bench::Verdicts &verdicts)
{
    say(QString());
    say(QStringLiteral("completion: a new form and AutocompletHelper per row; setPrefix until finished() brings the "
                       "list to this thread; goal %1; load average %2")
            .arg(ms(g_completionGoalMs), loadAverage()));
    // Collects sources and their scripts before anything is timed, so the vocabulary walks that
    // choose them do not fall between the measurements.
    std::vector<std::pair<Source, std::vector<std::pair<QChar::Script, KC::Language>>>> plan;
    for (KC::Language language : g_languages) {
        const Source fullText{QStringLiteral("full text"), KC::FullText, false, language};
        // For Sanskrit the words in the index decide, so the prefixes are in the script that
        // really has entries; for the other two the script follows from the language.
        const QChar::Script script = language == KC::Sanskrit ? mainScript(fullTextReader(language), exactField())
                                                              : kestrova::bench::languageScript(language);
        plan.push_back({fullText, {{script, language}}});
    }
    // The word-by-word origins and the glossaries are one field for every language: a script of its words
    // stands for the language typing it.
    for (const Source &shared : {Source{QStringLiteral("word-by-word origin"), KC::WordByWord, true},
                                 Source{QStringLiteral("glossary"), KC::GlossarySearch, false}}) {
        // The language passed makes no difference here, since for these two sources readerOf
        // returns before it looks at it.
        const auto [reader, field] = readerOf(shared.type, shared.original, KC::English);
        std::vector<std::pair<QChar::Script, KC::Language>> scripts;
        for (QChar::Script script : {QChar::Script_Latin, QChar::Script_Cyrillic, QChar::Script_Devanagari}) {
            // With a limit of 100 a script with 99 words is left out: a few stray words of another
            // script would otherwise get a row that stands for no real use.
            if (int(termsOfScript(reader, field, script).size()) >= g_scriptWords)
                scripts.push_back({script, languageOfScript(script)});
        }
        if (scripts.empty())
            say(QStringLiteral("  %1: the field holds fewer than %2 words of any script: nothing to complete")
                    .arg(shared.name)
                    .arg(g_scriptWords));
        plan.push_back({shared, scripts});
    }

    for (const auto &[source, scripts] : plan) {
        for (const auto &[script, language] : scripts) {
            // For full text the language chooses the index; for the shared sources it only sets up
            // the form, and readerOf gives the same reader for each script.
            const auto [reader, field] = readerOf(source.type, source.original, language);
            std::vector<CompletionRow> rows = completionRows(source, reader, field, script, language);
            say(QStringLiteral("  %1, form language %2, %3 prefixes (%4 words of the script in the field):")
                    .arg(source.name, code(language), scriptName(script))
                    .arg(termsOfScript(reader, field, script).size()));
            for (CompletionRow &row : rows) {
                measureCompletion(row, runs);
                const QString name =
                    QStringLiteral("completion %1 %2 \"%3\"").arg(source.name, code(language), row.prefix);
                // A row without an answer counts as a missed verdict, but the remaining prefixes
                // are still measured.
                if (!row.error.isEmpty()) {
                    say(QStringLiteral("    \"%1\" (%2): FAILED: %3").arg(row.prefix, row.why, row.error));
                    verdicts.check(false, QStringLiteral("%1: failed: %2").arg(name, row.error));
                    continue;
                }
                const double total = median(row.total);
                const bool met = meets(total, g_completionGoalMs);
                say(QStringLiteral("    \"%1\" (%2; %3 words of the script): %4 (goal %5%6); %7 words enumerated, %8 "
                                   "offered%9")
                        .arg(row.prefix, row.why)
                        .arg(row.scriptWords)
                        .arg(ms(total), ms(g_completionGoalMs), missedMark(met))
                        .arg(row.enumerated)
                        .arg(row.listSize)
                        .arg(row.listMatches ? QString()
                                             : QStringLiteral("; THE LIST DIFFERS: %1").arg(row.listDifference)));
                if (!met) {
                    // The three steps repeated outside the helper. What afterWake has beyond them
                    // is taken as delivery and comparison: 18 ms after the start with 2 + 9 + 3 of
                    // steps leaves 4. As medians of separate runs they need not add up, hence the
                    // floor at zero.
                    const double work = median(row.reader) + median(row.enumerate) + median(row.order);
                    say(QStringLiteral("      where it goes: setPrefix to the worker's start %1; then to finished() "
                                       "%2, of which, made again here: the reader %3, the enumeration with document "
                                       "frequencies %4, the ordering into the list %5; the rest (the queued "
                                       "delivery and its comparison, derived) %6")
                            .arg(ms(median(row.wake)), ms(median(row.afterWake)), ms(median(row.reader)),
                                 ms(median(row.enumerate)), ms(median(row.order)),
                                 ms(std::max(0.0, median(row.afterWake) - work))));
                }
                verdicts.check(met, QStringLiteral("%1: %2 (goal %3)").arg(name, ms(total), ms(g_completionGoalMs)));
            }
        }
    }
}

// ---- the scope: a ticked category ---------------------------------------------------------------------------

// A categories tree as the window builds one, with its tick manager.
struct Tree
{
    explicit Tree(KC::Language language)
        : model(std::make_unique<CatalogCategoriesModel>())
    {
        // The model gets its language before reload, so the rows loaded are those of that
        // language; the proxy is attached when the rows are there.
        model->setLanguage(language);
        model->reload(false);
        proxy.setSourceModel(model.get());
        // In the order the tree control binds them.
        helper.setCatalogModel(model.get());
        helper.setTreeViewProxyModel(&proxy);
        helper.setLanguage(language);
        // The tick manager is a child object of the helper and is owned by it, so this pointer is
        // not deleted here. A missing one would leave the tick unapplied, so the construction
        // fails instead.
        ticks = helper.findChild<CatalogTreeCheckerMngr *>();
        if (!ticks)
            throw Exception("the tree helper has no tick manager");
    }

    // Destroyed helper first, model last.
    std::unique_ptr<CatalogModelBase> model;
    TreeViewProxyModel proxy;
    CatalogTreeHelper helper;
    CatalogTreeCheckerMngr *ticks = nullptr;
};

// The category with the most books in it and in its subcategories.
struct LargestCategory
{
    int id = 0;
    // A set, because a book can stand in a category and in one of its subcategories, or in two of
    // these, and must count once.
    std::set<int> books;
};

LargestCategory largestCategory(KestrovaDB &db, KC::Language language)
{
    LargestCategory best;
    // Returns the books of a category and everything below it and updates `best` on the way, so
    // one descent per root examines the entire tree.
    std::function<LargestCategory(int)> below = [&](int category) {
        LargestCategory here;
        here.id = category;
        for (int book : db.selectBooksInfoIdsByCategory(category, language))
            here.books.insert(book);
        // The children are finished before their parent is compared, and their sets are merged
        // into it: books {1, 2} here and {2, 3} in a child make three, not four.
        for (int child : db.selectCategoryNamesIds(category, language, true, false)) {
            const LargestCategory sub = below(child);
            here.books.insert(sub.books.begin(), sub.books.end());
        }
        // Strictly more books are needed to replace the best. A parent that adds nothing to its
        // only child therefore loses to it, and the deeper category is kept. Categories without
        // books never qualify and leave the id at 0.
        if (here.books.size() > best.books.size())
            best = here;
        return here;
    };
    // 0 as the parent asks for the top-level categories.
    for (int root : db.selectCategoryNamesIds(0, language, true, false))
        below(root);
    return best;
}

// A tree with the category ticked and the tick worked off; nullptr when the language has no category.
std::unique_ptr<Tree> tickedCategory(KestrovaDB &db, KC::Language language, LargestCategory &category)
{
    category = largestCategory(db, language);
    // `category` has been filled in by then, so the caller gets the id and the books along with
    // the tree; an id of 0 means there was nothing to tick.
    if (category.id == 0)
        return nullptr;
    auto tree = std::make_unique<Tree>(language);
    // The steps from the top level down to the category itself. They are followed one at a time,
    // because the proxy lists a child only once its parent is expanded.
    const QVariantList path = tree->model->getParentHierarchy(category.id, KC::Category);
    int row = -1;
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QVariantMap step = path[i].toMap();
        // Starts from row -1, the invisible root, and looks among the children of the last row
        // found. Type and id must both fit, since ids of different kinds of rows may be equal.
        row = kestrova::bench::childRow(tree->proxy, row, [&](const QModelIndex &index) {
            const TreeViewProxyModel &proxy = tree->proxy;
            const QString type = QStringLiteral("type");
            const QString id = QStringLiteral("id");
            return proxy.getData(index, type).toInt() == step.value(type).toInt()
                   && proxy.getData(index, id).toString() == step.value(id).toString();
        });
        if (row < 0)
            throw Exception(QStringLiteral("no row for step %1 of the category's path").arg(i));
        // The last step is the category itself: its parents have to be open to reach its row, but
        // its own children need not be shown for it to be ticked.
        if (i + 1 < path.size())
            tree->proxy.expand(tree->proxy.index(row, 0));
    }
    tree->proxy.setCheckState(tree->proxy.index(row, 0), Qt::Checked);
    // Called for its effect, with the result dropped: it has the pending tick worked off now, so
    // that the first measured query does not pay for it.
    tree->ticks->data();
    return tree;
}

// ---- counts ------------------------------------------------------------------------------------------------

// Raw Lucene++ over the same reader: every posting of the words with its frequency, and for several words
// every position of them. In ms; `read` gets what was read, so that nothing goes unused.
double anchorDocs(const Lucene::IndexReaderPtr &reader, const std::vector<Term> &words, qint64 &read)
{
    // Each word costs one seek and a run through its postings; the buffers are made once and
    // reused. The ticked category plays no part, so in that scope too the figure covers the
    // postings of the whole library.
    QElapsedTimer clock;
    clock.start();
    const Lucene::TermDocsPtr postings = reader->termDocs();
    auto docs = Lucene::Collection<int32_t>::newInstance(g_batch);
    auto freqs = Lucene::Collection<int32_t>::newInstance(g_batch);
    for (const Term &word : words) {
        postings->seek(Lucene::newLucene<Lucene::Term>(exactField(), word.text.toStdWString()));
        // A read can return fewer entries than the buffers hold, for instance at the end of a
        // segment; zero alone means that the postings are used up.
        for (int32_t n = postings->read(docs, freqs); n > 0; n = postings->read(docs, freqs)) {
            for (int32_t i = 0; i < n; ++i)
                read += freqs[i];
        }
    }
    postings->close();
    return elapsedMs(clock);
}

double anchorPositions(const Lucene::IndexReaderPtr &reader, const std::vector<Term> &words, qint64 &read)
{
    QElapsedTimer clock;
    clock.start();
    const Lucene::TermPositionsPtr positions = reader->termPositions();
    for (const Term &word : words) {
        positions->seek(Lucene::newLucene<Lucene::Term>(exactField(), word.text.toStdWString()));
        // nextPosition may be called at most freq() times per document, which is what the inner
        // loop counts down. The positions are summed only so that the reading has a use.
        while (positions->next()) {
            for (int32_t i = positions->freq(); i > 0; --i)
                read += positions->nextPosition();
        }
    }
    positions->close();
    return elapsedMs(clock);
}

// Takes every hit's score, as any collector of a scored search does; with `documents`, also reads each hit's
// stored document.
class ScoringCollector : public Lucene::Collector
{
public:
    explicit ScoringCollector(bool documents)
        : m_documents(documents)
    {
    }

    // Lucene++ objects name their class through this pair of functions; LUCENE_CLASS would define
    // the same, and the base class's name would be reported without them.
    static std::wstring _getClassName() { return L"ScoringCollector"; }
    std::wstring getClassName() override { return _getClassName(); }

    // Called before the hits of each segment, so the scorer kept here belongs to the documents
    // that collect() is then given.
    void setScorer(const Lucene::ScorerPtr &scorer) override { m_scorer = scorer; }
    void collect(int32_t doc) override
    {
        ++hits;
        // Scores are worked out on demand. A collector that did not ask for them would time the
        // matching alone, without the scoring that phraseParts means to include.
        scores += m_scorer->score();
        // Goes through the segment's own reader, because `doc` is numbered within the segment; the
        // top-level reader would take the same number for another document.
        if (m_documents)
            fields += int(m_reader->document(doc)->getFields().size());
    }
    // The second argument, the segment's first document number, is not needed, as the documents
    // are read through the segment reader itself.
    void setNextReader(const Lucene::IndexReaderPtr &reader, int32_t) override { m_reader = reader; }
    // Asks for ascending document numbers, which keeps the search on the in-order path.
    bool acceptsDocsOutOfOrder() override { return false; }

    int hits = 0;
    double scores = 0;
    qint64 fields = 0;

private:
    const bool m_documents;
    Lucene::ScorerPtr m_scorer;
    Lucene::IndexReaderPtr m_reader;
};

// The phrase total made again outside the helper, its parts timed apart: the helper's own step (the request's
// scope around the phrase of slop 20, the program's collector with occurrences), Lucene++'s sloppy phrase
// matching and scoring alone under the same scope, and that with every hit's stored document read.
struct PhraseParts
{
    double helperStep = -1;
    double matching = -1;
    double withDocuments = -1;
    int hits = 0;
};

PhraseParts phraseParts(const Lucene::IndexReaderPtr &reader, const std::shared_ptr<const FTSearchSettings> &request,
                        const std::vector<Term> &words)
{
    // All times stay at -1 until measured; measureCounts leaves out parts whose helperStep is
    // still negative.
    PhraseParts parts;
    const auto phrase = Lucene::newLucene<Lucene::PhraseQuery>();
    for (const Term &word : words)
        phrase->add(Lucene::newLucene<Lucene::Term>(exactField(), word.text.toStdWString()));
    // The terms are added at successive positions, and the slop lets them stand apart or in
    // another order within that distance.
    phrase->setSlop(20);
    // Puts the scope of the form's request around the phrase, so a ticked category narrows this
    // search just as it narrows the helper's.
    const Lucene::QueryPtr scoped = BaseQueryCreator(request).create(phrase);
    // Made before the clock starts and shared by the three searches, so its construction is in
    // none of the figures.
    const auto searcher = Lucene::newLucene<Lucene::IndexSearcher>(reader);
    QElapsedTimer clock;
    clock.start();
    const auto collector = Lucene::newLucene<ResultCollector>(true, reader->maxDoc());
    searcher->search(scoped, collector);
    // totalFreq() is evaluated before elapsedMs() is, so the time it takes to add up the
    // occurrences is part of the step.
    parts.helperStep = collector->totalFreq() >= 0 ? elapsedMs(clock) : -1;
    // Two passes over the same query that differ only in reading the stored documents; the
    // difference between them is taken in reportCounts as the price of that reading.
    for (bool documents : {false, true}) {
        const auto plain = Lucene::newLucene<ScoringCollector>(documents);
        clock.start();
        searcher->search(scoped, plain);
        (documents ? parts.withDocuments : parts.matching) = elapsedMs(clock);
        parts.hits = plain->hits;
    }
    return parts;
}

// The form and helper of one language and scope, kept over its rows as the suggestion box keeps them.
struct Counter
{
    // Members are built in declaration order, the form first, so the helper can be bound to it in
    // the body; in destruction the helper goes first.
    Counter(KC::Language language, CatalogTreeHelper *tree)
        : form(makeForm(KC::FullText, false, language, tree))
    {
        helper.setSearchSettingsCreator(form.get());
    }

    // The counts shown go, as when the field is emptied; waited for when there are counts to go.
    void clear()
    {
        // With no counts shown, emptying the query changes nothing and brings no signal, so
        // waiting for one would last until the limit.
        if (!helper.getResult().isValid()) {
            form->setQuery(QString());
            return;
        }
        double began = 0;
        // Has the removal delivered before the next query is set. Otherwise its finished() could
        // still arrive during the following measurement.
        timeToSignal(
            &helper, &NumberOccurrencesHelper::finished, [&] { form->setQuery(QString()); },
            [&] { return !helper.getResult().isValid(); }, began);
    }

    std::unique_ptr<SearchSettingsCreator> form;
    NumberOccurrencesHelper helper;
};

QString countsText(const QVariant &result)
{
    const QVariantMap map = result.toMap();
    QStringList terms;
    for (const QVariant &term : map.value(QStringLiteral("terms")).toList()) {
        const QVariantMap entry = term.toMap();
        terms.append(QStringLiteral("%1 %2")
                         .arg(entry.value(QStringLiteral("term")).toString())
                         .arg(entry.value(QStringLiteral("freq")).toInt()));
    }
    return QStringLiteral("%1; total %2")
        .arg(terms.join(QStringLiteral(", ")))
        .arg(map.value(QStringLiteral("totalFreq")).toInt());
}

struct CountRow
{
    QString label;
    std::vector<Term> words;
    QString error;
    QVariant result;
    // total = began to finished(); gui = the setQuery call alone; wake = began to the worker's
    // start line; worker, search, freq and phrase are the worker's own figures; before is the rest
    // of its time; hop leads from its time line to finished(); docs and positions are the raw
    // reading.
    std::vector<double> total, gui, wake, worker, before, search, freq, phrase, hop, docs, positions;
    // Filled for queries of several words only, since a single word has no phrase total.
    std::vector<double> helperStep, matching, withDocuments;
    int phraseHits = 0;
};

void measureCounts(CountRow &row, Counter &counter, const Lucene::IndexReaderPtr &reader, int runs)
{
    const QString query = joined(row.words);
    // The text the worker logs when it takes the query; it must match the joined words exactly for
    // the start to be found.
    const QString logged = QStringLiteral("NumberOccurrences for: ") + query;
    for (int i = -1; i < runs; ++i) {
        // Setting the query that is already in the form would change nothing, so it is emptied
        // before each run and the old counts are gone before the clock starts.
        counter.clear();
        takeLines();
        double began = 0;
        double returned = 0;
        const double at = timeToSignal(
            &counter.helper, &NumberOccurrencesHelper::finished,
            [&] {
                counter.form->setQuery(query);
                // Still inside the start function: the span up to here is what the query change
                // costs the thread that owns the form, before the worker gets anything.
                returned = nowMs();
            },
            [&] { return counter.helper.getResult().isValid(); }, began);
        if (at < 0) {
            row.error = QStringLiteral("no counts within %1 s").arg(g_waitLimitMs / 1000);
            return;
        }
        const std::vector<Line> lines = takeLines();
        row.result = counter.helper.getResult();
        qint64 read = 0;
        // Read after the helper has answered, over a reader taken before the runs, so both work on
        // warmed postings and the comparison does not favour the raw reading with colder input for
        // the helper.
        const double docs = anchorDocs(reader, row.words, read);
        // One word needs no positions, so 0 is recorded, which keeps the sum of the two medians
        // usable for every row.
        const double positions = row.words.size() > 1 ? anchorPositions(reader, row.words, read) : 0.0;
        if (read < 0)
            row.error = QStringLiteral("the anchor read nothing");
        PhraseParts parts;
        if (row.words.size() > 1) {
            // The form's current settings still carry the query and the scope just timed. Settings
            // of another kind make the cast null, and the phrase parts are then left out.
            const auto request = std::dynamic_pointer_cast<const FTSearchSettings>(counter.form->getSearchSettings());
            if (request)
                parts = phraseParts(reader, request, row.words);
            row.phraseHits = parts.hits;
        }
        // The unmeasured pass does the raw reading and the phrase parts as well, so that these too
        // are warmed up before their first recorded run.
        if (i < 0)
            continue;
        if (parts.helperStep >= 0) {
            row.helperStep.push_back(parts.helperStep);
            row.matching.push_back(parts.matching);
            row.withDocuments.push_back(parts.withDocuments);
        }
        row.total.push_back(at - began);
        row.gui.push_back(returned - began);
        row.docs.push_back(docs);
        row.positions.push_back(positions);
        const Line *start = findLine(lines, logged, began);
        const CountPhases phases = countPhasesAfter(lines, began);
        if (start)
            row.wake.push_back(start->at - began);
        // Without a readable time line the phases of this run are left out altogether, so these
        // lists can be shorter than `total`.
        if (phases.at >= 0) {
            row.worker.push_back(phases.total);
            row.search.push_back(phases.search);
            row.freq.push_back(phases.freq);
            row.phrase.push_back(phases.phrase);
            // A remainder: a worker total of 30 with 12 for the search, 10 for the word counts and
            // 5 for the phrase leaves 3. The parts are whole milliseconds cut off separately, so
            // the floor at zero covers rounding.
            row.before.push_back(std::max(0.0, phases.total - phases.search - phases.freq - phases.phrase));
            row.hop.push_back(at - phases.at);
        }
    }
}

void reportCounts(const CountRow &row, const QString &scope, const QString &language,
                  kestrova::bench::Verdicts &verdicts)
{
    const QString name = QStringLiteral("counts %1 %2, %3 \"%4\"").arg(language, scope, row.label, joined(row.words));
    if (!row.error.isEmpty()) {
        say(QStringLiteral("    %1 \"%2\": FAILED: %3").arg(row.label, joined(row.words), row.error));
        verdicts.check(false, QStringLiteral("%1: failed: %2").arg(name, row.error));
        return;
    }
    const double total = median(row.total);
    const bool met = meets(total, g_countsGoalMs);
    // Total and anchor are set against each other as a factor: 24 ms for the helper over 8 ms of
    // raw reading prints as 3.0x.
    const double anchor = median(row.docs) + median(row.positions);
    say(QStringLiteral("    %1 %2: %3 (goal %4%5); raw Lucene++ on the same postings %6 (term documents %7%8), the "
                       "helper %9x it; counts: %10")
            .arg(row.label, withDocuments(row.words), ms(total), ms(g_countsGoalMs), missedMark(met), ms(anchor),
                 ms(median(row.docs)),
                 row.words.size() > 1 ? QStringLiteral(", positions %1").arg(ms(median(row.positions))) : QString(),
                 anchor > 0 ? fixed(total / anchor, 1) : QStringLiteral("-"))
            .arg(countsText(row.result)));
    // Queries of several words get the breakdown even when the goal is met, since the phrase total
    // makes up a part of the time that single words do not have.
    if (!met || row.words.size() > 1) {
        say(QStringLiteral("      where it goes: the query change on this thread (the scope read with it) %1; to the "
                           "worker's start %2; the worker's own line, whole ms: %3 = before the search (reader, parse, "
                           "terms) %4 + the documents found %5 + the word counts %6 + the phrase total %7; its "
                           "delivery to finished() %8")
                .arg(ms(median(row.gui)), ms(median(row.wake)), ms(median(row.worker)), ms(median(row.before)),
                     ms(median(row.search)), ms(median(row.freq)), ms(median(row.phrase)), ms(median(row.hop))));
    }
    if (!row.helperStep.empty()) {
        // The three medians are nested: matching 10, with documents 25 and the helper's step 40
        // are printed as 10 for matching, 15 for the stored documents and 15 for the rest of the
        // collector. Differences below zero are shown as zero.
        const double matching = median(row.matching);
        const double withDocuments = median(row.withDocuments);
        const double step = median(row.helperStep);
        say(QStringLiteral("      the phrase total made again here over the %1 documents it matches: the helper's step "
                           "%2 = Lucene++'s sloppy phrase matching and scoring under the scope %3 + every hit's stored "
                           "document read %4 + the rest of the program's collector (the occurrences counted by its own "
                           "second scorers, the hits kept; derived) %5")
                .arg(row.phraseHits)
                .arg(ms(step), ms(matching), ms(std::max(0.0, withDocuments - matching)),
                     ms(std::max(0.0, step - withDocuments))));
    }
    verdicts.check(met, QStringLiteral("%1: %2 (goal %3)").arg(name, ms(total), ms(g_countsGoalMs)));
}

struct LanguageWords
{
    KC::Language language = KC::English;
    QChar::Script script = QChar::Script_Latin;
    int documents = 0;
    std::optional<Term> rare, middling;
    std::vector<Term> frequent; // up to three
    std::vector<Term> frequentMore;
    std::vector<Term> middlingThree; // the three nearest first, more after them
};

LanguageWords pickWords(KC::Language language)
{
    LanguageWords words;
    words.language = language;
    const Lucene::IndexReaderPtr reader = fullTextReader(language);
    words.documents = reader->numDocs();
    // Follows the same rule as completionReport, so the words counted and the prefixes completed
    // are in one script per language.
    words.script = language == KC::Sanskrit ? mainScript(reader, exactField())
                                            : kestrova::bench::languageScript(language);
    const CountWords candidates(reader, language, words.script);
    words.rare = candidates.nearest(10);
    // Integer division, with at least one: 5000 documents ask for words near 50, and a library of
    // 60 asks for words near 1 rather than 0.
    words.middling = candidates.nearest(std::max(1, words.documents / 100));
    words.frequent = candidates.mostFrequent(3);
    // Candidates beyond the first three stand in for a last word whose list never changes with its last letter.
    words.middlingThree = candidates.near(std::max(1, words.documents / 100), 20);
    words.frequentMore = candidates.mostFrequent(20);
    return words;
}

void countsReport(KestrovaDB &db, const std::vector<LanguageWords> &picked, int runs,
                  kestrova::bench::Verdicts &verdicts)
{
    say(QString());
    say(QStringLiteral("counts: one form and NumberOccurrencesHelper per language and scope; the form's query emptied "
                       "(its counts gone), then set, until finished() brings the counts to this thread; goal %1; "
                       "load average %2")
            .arg(ms(g_countsGoalMs), loadAverage()));
    for (const LanguageWords &words : picked) {
        const QString language = code(words.language);
        const Lucene::IndexReaderPtr reader = fullTextReader(words.language);
        std::vector<CountRow> rows;
        // Collects what to ask once per language; the same rows serve both scopes, so the two sets
        // of figures are about the same words.
        const auto add = [&rows](const QString &label, const std::vector<Term> &asked) {
            CountRow row;
            row.label = label;
            row.words = asked;
            rows.push_back(row);
        };
        if (words.rare)
            add(QStringLiteral("rare"), {*words.rare});
        if (words.middling)
            add(QStringLiteral("middling"), {*words.middling});
        if (!words.frequent.empty())
            add(QStringLiteral("most frequent"), {words.frequent.front()});
        // A small vocabulary may give fewer than three usable words, and the rows that need more
        // are then simply absent.
        if (words.frequent.size() >= 2)
            add(QStringLiteral("two frequent"), {words.frequent[0], words.frequent[1]});
        if (words.frequent.size() >= 3)
            add(QStringLiteral("three frequent"), words.frequent);
        if (rows.empty()) {
            say(QStringLiteral("  %1: no word to count").arg(language));
            continue;
        }

        // Prepared once per language before the first scope. It is declared outside the loop so
        // that it outlives the Counter, whose form points to its helper.
        LargestCategory category;
        std::unique_ptr<Tree> tree = tickedCategory(db, words.language, category);
        for (int scoped = 0; scoped < 2; ++scoped) {
            // The whole-library pass, scoped = 0, runs in any case; only the second pass needs the
            // tree.
            if (scoped && !tree) {
                say(QStringLiteral("  %1: no category with books to tick").arg(language));
                break;
            }
            const QString scope = scoped ? QStringLiteral("category %1 ticked").arg(category.id)
                                         : QStringLiteral("whole library");
            say(QStringLiteral("  %1, %2 (%3 documents%4); load average %5")
                    .arg(language, scope)
                    .arg(words.documents)
                    .arg(scoped ? QStringLiteral(", %1 books in the category and below").arg(category.books.size())
                                : QString())
                    .arg(loadAverage()));
            Counter counter(words.language, scoped ? &tree->helper : nullptr);
            // By value on purpose: each scope fills a fresh copy, so the times of the whole
            // library do not mix into the medians of the ticked category.
            for (CountRow row : rows) {
                measureCounts(row, counter, reader, runs);
                reportCounts(row, scope, language, verdicts);
            }
        }
    }
}

// ---- typing ------------------------------------------------------------------------------------------------

struct TypedRun
{
    // Negative until it has happened. The two finished() handlers test it to tell answers to
    // earlier keys from those after the last one.
    double lastKeyAt = -1;
    double countsAt = -1;
    double completionAt = -1;
    QVariant counts;
    QVariantList completions;
    std::vector<Line> lines;
    int keys = 0;

    double total() const
    {
        // The slower of the two answers decides: key at 1000, completions at 1012 and counts at
        // 1035 make 35. If one of the three moments is missing the run has no total.
        if (lastKeyAt < 0 || countsAt < 0 || completionAt < 0)
            return -1;
        return std::max(countsAt, completionAt) - lastKeyAt;
    }
};

// Types the query one key at a time; after the last key, until both helpers have brought their last answers.
TypedRun typeQuery(Counter &counter, AutocompletHelper &completion, const QString &query)
{
    // Starts from an empty form and an empty list with their signals already delivered for the
    // counts, so the first key meets the same state in every run.
    counter.clear();
    completion.reset();
    takeLines();
    TypedRun run;
    QEventLoop loop;
    const auto done = [&] {
        if (run.countsAt >= 0 && run.completionAt >= 0)
            loop.quit();
    };
    const QMetaObject::Connection counts =
        QObject::connect(&counter.helper, &NumberOccurrencesHelper::finished, &loop, [&] {
            const double now = nowMs();
            // Arrivals before the last key are ignored and the first one after it is taken. Should
            // that still be the answer to an earlier key, typingReport notices it by its content.
            if (run.lastKeyAt >= 0 && run.countsAt < 0) {
                run.countsAt = now;
                run.counts = counter.helper.getResult();
                done();
            }
        });
    const QMetaObject::Connection completed =
        QObject::connect(&completion, &AutocompletHelper::finished, &loop, [&] {
            const double now = nowMs();
            // Works like the handler for the counts; the list is copied at this moment so that
            // later changes in the helper cannot alter what is compared.
            if (run.lastKeyAt >= 0 && run.completionAt < 0) {
                run.completionAt = now;
                run.completions = completion.getResults().toList();
                done();
            }
        });
    // The keys come from a timer of the same event loop that delivers the answers, so answers to
    // earlier keys are handled between keystrokes, as in a live window. The first key comes one
    // interval after the start.
    QTimer keys;
    keys.setInterval(g_keyIntervalMs);
    QObject::connect(&keys, &QTimer::timeout, &loop, [&] {
        ++run.keys;
        const QString text = query.left(run.keys);
        // The moment is taken before the form and the completion get the last letter, so the work
        // they do on this thread counts. Stopping the timer here keeps `left` from being asked for
        // more than the query.
        if (run.keys == query.size()) {
            keys.stop();
            run.lastKeyAt = nowMs();
        }
        // As the bar: the form follows the field, then the box takes the word being typed.
        counter.form->setQuery(text);
        // lastIndexOf gives -1 when there is no blank, and the + 1 then takes the whole text.
        // Typing "ab c" sets the prefixes "a", "ab", an empty one after the blank, and "c".
        completion.setPrefix(text.mid(text.lastIndexOf(QLatin1Char(' ')) + 1));
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The typing itself is added to the limit: a query of 20 characters may take 60000 + 20 * 80 =
    // 61600 ms in all.
    limit.start(g_waitLimitMs + g_keyIntervalMs * int(query.size()));
    keys.start();
    loop.exec();
    QObject::disconnect(counts);
    QObject::disconnect(completed);
    // Taken after both answers, so the start lines of all keys are in the list and typingParts can
    // tell how many requests the workers began.
    run.lines = takeLines();
    return run;
}

// Where the time after the last key went, from the helpers' lines.
QString typingParts(const TypedRun &run, const QString &query)
{
    const QString lastWord = query.mid(query.lastIndexOf(QLatin1Char(' ')) + 1);
    // Searching from the last key on keeps out earlier lines with the same text, such as a
    // completion of the same word started before.
    const Line *countStart = findLine(run.lines, QStringLiteral("NumberOccurrences for: ") + query, run.lastKeyAt);
    const Line *completeStart = findLine(run.lines, QStringLiteral("Autocomplet for: ") + lastWord, run.lastKeyAt);
    // Counted over the whole run. Fewer starts than keys means that requests were replaced before
    // the worker took them.
    int countRequests = 0;
    int completeRequests = 0;
    for (const Line &line : run.lines) {
        if (line.text.startsWith(QLatin1String("NumberOccurrences for: ")))
            ++countRequests;
        if (line.text.startsWith(QLatin1String("Autocomplet for: ")))
            ++completeRequests;
    }
    // Read from the start of the last query, not from the key, so that the time line of an earlier
    // request that ended just after the key is not taken for it.
    const CountPhases phases = countStart ? countPhasesAfter(run.lines, countStart->at) : CountPhases();
    // The request the worker had taken last before the key, and whether it had ended by then: a replaced request
    // writes no time line.
    QString previous = QStringLiteral("none");
    // Backwards, so the first line older than the key is the request the worker took last before
    // it.
    for (auto line = run.lines.rbegin(); line != run.lines.rend(); ++line) {
        if (line->at >= run.lastKeyAt || !line->text.startsWith(QLatin1String("NumberOccurrences for: ")))
            continue;
        const CountPhases ended = countPhasesAfter(run.lines, line->at);
        // The first time line after the earlier request may belong to the last query when the
        // earlier one was replaced. It counts as the earlier one's end only if it came before the
        // key and before the last query was taken.
        const bool endedBefore = ended.at >= 0 && ended.at < run.lastKeyAt
                                 && (!countStart || ended.at < countStart->at);
        // With the key at 1000, the earlier query taken at 930 and its time line at 985, this
        // reads "taken 70.0 ms before the key, done 15.0 ms before it". mid(23) cuts off
        // "NumberOccurrences for: ", which is 23 characters long.
        previous = QStringLiteral("\"%1\", taken %2 before the key, %3")
                       .arg(line->text.mid(23), ms(run.lastKeyAt - line->at),
                            endedBefore ? QStringLiteral("done %1 before it").arg(ms(run.lastKeyAt - ended.at))
                                        : QStringLiteral("still running at the key: a replaced request stops "
                                                         "only between batches of its word counts"));
        break;
    }
    return QStringLiteral("counts: the worker took the last query %1 after the last key (its request before: %2), "
                          "its own line %3 (documents found %4, word counts %5, phrase total %6), finished() %7 after "
                          "the key; completion: the worker took \"%8\" %9 after the key, finished() %10 after the key; "
                          "%11 keys, %12 counts and %13 completions started")
        .arg(countStart ? ms(countStart->at - run.lastKeyAt) : QStringLiteral("-"), previous, ms(phases.total),
             ms(phases.search), ms(phases.freq), ms(phases.phrase),
             ms(run.countsAt >= 0 ? run.countsAt - run.lastKeyAt : -1), lastWord)
        .arg(completeStart ? ms(completeStart->at - run.lastKeyAt) : QStringLiteral("-"),
             ms(run.completionAt >= 0 ? run.completionAt - run.lastKeyAt : -1))
        .arg(run.keys)
        .arg(countRequests)
        .arg(completeRequests);
}

void typingReport(const std::vector<LanguageWords> &picked, int runs, kestrova::bench::Verdicts &verdicts)
{
    say(QString());
    say(QStringLiteral("typing: three words typed one key every %1 ms into a full-text form with the whole library "
                       "as scope; each key sets the form's query and the completion prefix; from the last key until "
                       "both the last counts and the last completions have arrived; goal %2; load average %3")
            .arg(g_keyIntervalMs)
            .arg(ms(g_typingGoalMs), loadAverage()));
    for (const LanguageWords &words : picked) {
        const QString language = code(words.language);
        for (const auto &[label, three] :
             {std::pair{QStringLiteral("three frequent"), words.frequentMore},
              std::pair{QStringLiteral("three middling"), words.middlingThree}}) {
            // Both lists can hold up to twenty words: the first three are typed, the others serve
            // as replacements for the last place.
            if (three.size() < 3)
                continue;
            // The last word's list must change with its last letter, or no finished() tells when it came.
            const auto changes = [&](const Term &word) {
                // Compares the lists for the full word and for the word less its last letter,
                // which are the last two prefixes typed. A word of one letter is refused, as its
                // shorter form would be empty.
                return word.text.size() > 1
                       && completeAgain(KC::FullText, false, words.language, word.text).list
                              != completeAgain(KC::FullText, false, words.language, word.text.chopped(1)).list;
            };
            std::vector<Term> order(three.begin(), three.begin() + 3);
            // Searches from the back, so a last word that already fits stays where it is and is
            // swapped with itself. If just the first of A, B, C fits, the order becomes C, B, A.
            const auto last = std::find_if(order.rbegin(), order.rend(), changes);
            if (last != order.rend()) {
                std::iter_swap(last, order.rbegin());
            } else {
                // Among the other candidates, the nearest whose list changes takes the last place.
                const auto other = std::find_if(three.begin() + 3, three.end(), changes);
                if (other == three.end()) {
                    say(QStringLiteral("  %1 %2: no word's list changes with its last letter: not timed")
                            .arg(language, label));
                    continue;
                }
                // The third word gives way; the first two keep their places, and the report prints
                // the documents of the words actually typed.
                order.back() = *other;
            }
            const QString query = joined(order);
            // Made once before the runs, since the index does not change between them; each run's
            // last list is held against it.
            const QVariantList expected = completeAgain(KC::FullText, false, words.language, order.back().text).list;

            // A new form and both helpers per query, reused over its runs. The form lives in the
            // Counter, which is declared first and so outlives the completion helper bound to it.
            Counter counter(words.language, nullptr);
            AutocompletHelper completion;
            completion.setSearchSettingsCreator(counter.form.get());
            std::vector<TypedRun> measured;
            QString error;
            for (int i = -1; i < runs; ++i) {
                TypedRun run = typeQuery(counter, completion, query);
                if (run.total() < 0) {
                    error = QStringLiteral("no %1 within %2 s of the last key")
                                .arg(run.countsAt < 0 ? QStringLiteral("counts") : QStringLiteral("completions"))
                                .arg(g_waitLimitMs / 1000);
                    break;
                }
                // Three terms show that the counts belong to the complete query: an answer to an
                // earlier key within the first two words would have fewer.
                if (run.counts.toMap().value(QStringLiteral("terms")).toList().size() != 3)
                    error = QStringLiteral("the last counts are not those of three words: %1")
                                .arg(countsText(run.counts));
                else if (run.completions != expected)
                    error = QStringLiteral("the last completions are not those of \"%1\"").arg(order.back().text);
                if (!error.isEmpty())
                    break;
                // The checks above apply to the unmeasured run as well; only its times are left
                // out.
                if (i >= 0)
                    measured.push_back(std::move(run));
            }
            const QString name = QStringLiteral("typing %1 %2 \"%3\"").arg(language, label, query);
            if (!error.isEmpty()) {
                say(QStringLiteral("  %1 \"%2\": FAILED: %3").arg(label, query, error));
                verdicts.check(false, QStringLiteral("%1: failed: %2").arg(name, error));
                continue;
            }
            // Ordered by total so that the middle element is a real run whose log lines can be
            // explained in typingParts. A median worked out from the numbers alone would have no
            // lines of its own.
            std::sort(measured.begin(), measured.end(),
                      [](const TypedRun &a, const TypedRun &b) { return a.total() < b.total(); });
            // Index 2 of five runs; with an even number, the upper of the two middle ones.
            const TypedRun &middle = measured[measured.size() / 2];
            const TypedRun &worst = measured.back();
            std::vector<double> countsAfter, completionAfter;
            for (const TypedRun &run : measured) {
                // The two answers get medians of their own, so neither needs to come from the run
                // whose total is printed.
                countsAfter.push_back(run.countsAt - run.lastKeyAt);
                completionAfter.push_back(run.completionAt - run.lastKeyAt);
            }
            const double total = middle.total();
            const bool met = meets(total, g_typingGoalMs);
            say(QStringLiteral("  %1 %2 \"%3\": last key to both %4 (goal %5%6; the worst run %7); counts alone %8, "
                               "completions alone %9; the words: %10")
                    .arg(language, label, query, ms(total), ms(g_typingGoalMs), missedMark(met), ms(worst.total()),
                         ms(median(countsAfter)), ms(median(completionAfter)))
                    .arg(withDocuments(order)));
            say(QStringLiteral("      the median run: %1").arg(typingParts(middle, query)));
            if (!met)
                say(QStringLiteral("      the worst run: %1").arg(typingParts(worst, query)));
            verdicts.check(met, QStringLiteral("%1: %2 (goal %3)").arg(name, ms(total), ms(g_typingGoalMs)));
        }
    }
}

// ---- result trees -----------------------------------------------------------------------------------------

// A result page's state holding a search's results, as the page logic hands it to the tree.
class ResultPage : public SearchPageStatus
{
public:
    using SearchPageStatus::SearchPageStatus;

    // The getters below return references to the members, so the page has to outlive the model
    // that is given a pointer to it.
    int getSearchId() const override { return results ? results->searchId : 0; }
    const std::shared_ptr<const SearchResults2> &searchResults() const override { return results; }
    const std::shared_ptr<HiddenSearchResults> &hiddenSearchResults() const override { return hidden; }
    QList<QVariant> returnedSearchResultsToDocIdsArray() const override { return {}; }

    std::shared_ptr<const SearchResults2> results;
    // Starts as an empty object rather than a null pointer, so that nothing is hidden and there is
    // still something to ask.
    std::shared_ptr<HiddenSearchResults> hidden = std::make_shared<HiddenSearchResults>();
};

// A full-text search through the pool's searcher, its first page read as the page reads it.
std::shared_ptr<const FTSearchResults> searchFullText(FTSearchThread *searcher, KC::Language language,
                                                      const QString &word, QString &error)
{
    // Made before the search starts, so that an end arriving early is not missed.
    kestrova::bench::SearchEnd end(searcher);
    try {
        searcher->search(std::make_shared<const FTSearchSettings>(language, ContentType(ContentType::A), word));
    } catch (const std::exception &e) {
        // A search refused outright throws; the message goes into `error`, and a null result tells
        // the caller to give up the row.
        error = QStringLiteral("search refused: ") + QString::fromUtf8(e.what());
        return nullptr;
    }
    end.wait(kestrova::bench::g_searchLimitMs);
    if (!end.finished(error))
        return nullptr;
    auto results = kestrova::bench::finishedResults(searcher, error);
    if (results)
        kestrova::bench::readFirstPage(results->items->items, g_pageSize, g_tabId, error);
    // Tests `error` rather than the results alone, because reading the first page can fail after a
    // successful search. `error` must therefore be empty on entry.
    return error.isEmpty() ? results : nullptr;
}

// The roles a result row's delegate reads, for every row from `first` while deeper than `depth`.
qint64 readRows(const TreeViewProxyModel &proxy, int first, int depth)
{
    // Nine roles, gathered once so that their list is not built within the timed reading.
    static const std::vector<int> roles = {SearchResultsModel::Display, SearchResultsModel::Freq,
                                           SearchResultsModel::Type, SearchResultsModel::IsBook,
                                           TreeViewProxyModel::DepthRole, TreeViewProxyModel::HasChildrenRole,
                                           TreeViewProxyModel::IsExpandedRole, TreeViewProxyModel::CheckableRole,
                                           TreeViewProxyModel::CheckStateRole};
    qint64 touched = 0;
    for (int row = first; row < proxy.rowCount(); ++row) {
        const QModelIndex index = proxy.index(row, 0);
        // The first row is read whatever its depth. Reading then stops at the next row that is no
        // deeper than `depth`: 0 ends it at the next book, and -1 reads to the end of the tree.
        if (row > first && proxy.data(index, TreeViewProxyModel::DepthRole).toInt() <= depth)
            break;
        for (int role : roles)
            touched += proxy.data(index, role).toString().size() + 1;
    }
    return touched;
}

// Expands the row and every row below it; returns the rows under it.
int expandBranch(TreeViewProxyModel &proxy, int row)
{
    // Taken before expanding and used as the boundary: the first later row at this depth or above
    // belongs to the next branch.
    const int depth = proxy.data(proxy.index(row, 0), TreeViewProxyModel::DepthRole).toInt();
    proxy.expand(proxy.index(row, 0));
    int below = 0;
    // rowCount() is asked again at each step, because expanding a row inserts its children right
    // behind it, where the loop then meets them. A book with two sections of three leaves each
    // returns 8.
    for (int next = row + 1; next < proxy.rowCount(); ++next) {
        const QModelIndex index = proxy.index(next, 0);
        if (proxy.data(index, TreeViewProxyModel::DepthRole).toInt() <= depth)
            break;
        proxy.expand(index);
        ++below;
    }
    return below;
}

struct TreeRow
{
    KC::Language language = KC::English;
    QString word;
    QString error;
    int bookId = 0;
    QString bookName;
    int foundSections = 0;
    int rows = 0;
    int items = 0;
    int books = 0;
    // expand, roles and search come from the first variant of a run; records, build and proxyOnly
    // from the second. The two sets are taken on different results and need not add up.
    std::vector<double> expand, roles, records, build, proxyOnly, search;
};

// The position of the book among the results; -1 when it is not there.
int bookPosition(const FTSearchResults &results, int bookId)
{
    // The place among the results equals the row in the collapsed proxy, which measureTree checks
    // before it relies on it.
    for (std::size_t i = 0; i < results.books.size(); ++i) {
        if (results.books[i]->bookInfo()->id == bookId)
            return int(i);
    }
    return -1;
}

void measureTree(TreeRow &row, FTSearchThread *searcher, int runs)
{
    for (int i = -1; i < runs; ++i) {
        // Each run makes two searches, one for the whole expansion and one for its steps. On
        // shared results the second would find the records and the tree of the first already made
        // and measure next to nothing.
        for (int variant = 0; variant < 2; ++variant) {
            QElapsedTimer searching;
            searching.start();
            const auto results = searchFullText(searcher, row.language, row.word, row.error);
            if (!results)
                return;
            const double searched = elapsedMs(searching);
            // The book is chosen by the first search only, the one with the most found sections
            // and the earliest among equals. Later searches look it up by id, so all runs expand
            // the same book wherever it stands in their results.
            if (row.bookId == 0) {
                std::size_t most = 0;
                for (const auto &book : results->books) {
                    if (book->sections.size() > most) {
                        most = book->sections.size();
                        row.bookId = book->bookInfo()->id;
                        row.bookName = book->bookInfo()->shortName;
                    }
                }
                row.foundSections = int(most);
                row.items = int(results->items->items.size());
                row.books = int(results->books.size());
            }
            const int position = bookPosition(*results, row.bookId);
            if (position < 0) {
                row.error = QStringLiteral("book %1 is no longer found").arg(row.bookId);
                return;
            }
            // Page, model and proxy are declared in the order in which they refer to each other,
            // so that destruction begins with the proxy and ends with the page.
            ResultPage page;
            page.results = results;
            BooksSearchResultsModel model;
            model.setSearchResults(&page);
            TreeViewProxyModel proxy;
            proxy.setSourceModel(&model);
            // While nothing is expanded the proxy must show one row per book. Otherwise
            // `position`, which counts books, would point at the wrong row.
            if (proxy.rowCount() != int(results->books.size())) {
                row.error = QStringLiteral("the proxy lists %1 rows for %2 books")
                                .arg(proxy.rowCount())
                                .arg(results->books.size());
                return;
            }
            QElapsedTimer clock;
            if (variant == 0) {
                // As the user gets it: the book's row expanded with everything below it.
                clock.start();
                // Includes everything that is made on first use: the sections' records, the book's
                // tree in the model and the proxy's new rows.
                row.rows = expandBranch(proxy, position);
                const double expanded = elapsedMs(clock);
                clock.start();
                // Depth 0 is that of the books, so the reading covers this book's row and the rows
                // below it and ends at the next book.
                const qint64 touched = readRows(proxy, position, 0);
                const double read = elapsedMs(clock);
                if (touched <= 0)
                    row.error = QStringLiteral("no rows read");
                if (i >= 0) {
                    row.expand.push_back(expanded);
                    row.roles.push_back(read);
                    row.search.push_back(searched);
                }
            } else {
                // The same steps apart: the found sections' records, the book's tree built, the proxy's rows.
                const std::shared_ptr<const SRBook> &book = results->books[std::size_t(position)];
                clock.start();
                // Reading the names makes each section's record be fetched now, and the sum gives
                // the reading a use. This has to come first, or the time for the records would
                // fall into the building of the tree.
                qsizetype names = 0;
                for (const auto &section : book->sections)
                    names += section->bookSection()->name.size();
                const double records = elapsedMs(clock);
                clock.start();
                // Asking the model for the number of children makes it build the book's tree. With
                // that done, the expansion below is left with the proxy's part.
                const int children = model.rowCount(model.index(position, 0));
                const double built = elapsedMs(clock);
                clock.start();
                expandBranch(proxy, position);
                const double proxied = elapsedMs(clock);
                if (children <= 0 || names < 0)
                    row.error = QStringLiteral("the book has no rows");
                if (i >= 0) {
                    row.records.push_back(records);
                    row.build.push_back(built);
                    row.proxyOnly.push_back(proxied);
                }
            }
        }
    }
}

// The glossary word found in the most glossaries, its result tree made and read.
void glossaryTreeReport(SampleAccountLibrary &library, int runs)
{
    const std::shared_ptr<KestrovaDB> db = KestrovaDB::getThreadDB();
    // The first written form of each word stands for it; words without a form are passed over.
    std::vector<QString> forms;
    // Read in batches of 500, of which just the forms are kept, so the full word records do not
    // pile up in memory.
    db->selectAllGlossaryWords(500, [&forms](std::vector<std::shared_ptr<const GlossaryWord>> &&batch) {
        for (const auto &word : batch) {
            if (!word->words.empty())
                forms.push_back(word->words.front());
        }
    });
    const auto lookUp = [&](const QString &form) -> std::shared_ptr<const GlossarySearchResults> {
        auto settings = std::make_shared<GlossarySearchSettings>(KC::English);
        settings->query = form;
        // A new searcher per look-up, run directly on this thread: its results can be read as soon
        // as search() returns.
        GlossarySearcher searcher(&library.glossaryIndex(), nullptr);
        try {
            searcher.search(settings);
        } catch (const std::exception &) {
            // A form the search refuses counts as not found, so it cannot end the scan over the
            // remaining words.
            return nullptr;
        }
        return std::dynamic_pointer_cast<const GlossarySearchResults>(searcher.results());
    };
    QString widest;
    std::size_t most = 0;
    // Looks up every form once, which makes this the long part of the report; none of it is timed.
    // On a tie the word met first stays.
    for (const QString &form : forms) {
        const auto results = lookUp(form);
        if (results && results->glossaries.size() > most) {
            most = results->glossaries.size();
            widest = form;
        }
    }
    if (widest.isEmpty()) {
        say(QStringLiteral("  glossary result tree: no word found in a glossary"));
        return;
    }
    std::vector<double> times;
    int rows = 0;
    for (int i = -1; i < runs; ++i) {
        ResultPage page;
        // Searched anew for each run and before the clock starts, so the model is measured on
        // results that no earlier model has worked on.
        page.results = lookUp(widest);
        QElapsedTimer clock;
        clock.start();
        GlossarySearchResultsModel model;
        model.setSearchResults(&page);
        TreeViewProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.checkAll();
        // From row 0 with depth -1 the stop condition does not apply to a row of depth 0 or
        // deeper, so the reading goes through the whole tree.
        const qint64 touched = readRows(proxy, 0, -1);
        const double taken = elapsedMs(clock);
        rows = proxy.rowCount();
        if (i >= 0 && touched > 0)
            times.push_back(taken);
    }
    say(QStringLiteral("  glossary result tree of \"%1\" (found in %2 glossaries, the most of %3 words): model, "
                       "setSearchResults, proxy, all ticked and the %4 rows read %5 (no goal)")
            .arg(widest)
            .arg(most)
            .arg(forms.size())
            .arg(rows)
            .arg(ms(median(times))));
}

void treeReport(SampleAccountLibrary &library, int runs, kestrova::bench::Verdicts &verdicts)
{
    say(QString());
    say(QStringLiteral("result trees: a full-text search of the language's most frequent searchable word through a "
                       "searcher of the program's pool and its first %1 items read (not timed); a page state holding "
                       "the results, a BooksSearchResultsModel and a TreeViewProxyModel made (not timed); the found "
                       "book with the most found sections expanded with every row below it; goal %2; load average %3")
            .arg(g_pageSize)
            .arg(ms(g_treeGoalMs), loadAverage()));
    FTSearchThreadManager pool;
    QObject owner;
    // Borrowed from the pool for all languages and handed back at the end. The failures inside the
    // loop use `continue`, so they do not skip the return.
    FTSearchThread *searcher = pool.getSearchThread(&owner);
    for (KC::Language language : g_languages) {
        TreeRow row;
        row.language = language;
        {
            const Lucene::IndexReaderPtr reader = fullTextReader(language);
            const Lucene::AnalyzerPtr analyzer = kestrova::bench::programAnalyzer(language);
            const QChar::Script script = language == KC::Sanskrit ? mainScript(reader, exactField())
                                                                  : kestrova::bench::languageScript(language);
            for (const Term &term : termsOfScript(reader, exactField(), script)) {
                // The plain check asks for at least one document that the program's analysis of
                // the word finds, since a frequent index term the analysis alters might find
                // nothing. The first that passes is the most frequent, as the terms come in that
                // order.
                if (term.text.size() >= 3
                    && kestrova::bench::plainDocs(reader, analyzer, term.text.toStdWString()) > 0) {
                    row.word = term.text;
                    break;
                }
            }
        }
        const QString name = QStringLiteral("tree %1").arg(code(language));
        if (row.word.isEmpty()) {
            say(QStringLiteral("  %1: no word to search").arg(code(language)));
            verdicts.check(false, QStringLiteral("%1: no word to search").arg(name));
            continue;
        }
        measureTree(row, searcher, runs);
        if (!row.error.isEmpty()) {
            say(QStringLiteral("  %1 \"%2\": FAILED: %3").arg(code(language), row.word, row.error));
            verdicts.check(false, QStringLiteral("%1 \"%2\": failed: %3").arg(name, row.word, row.error));
            continue;
        }
        // The verdict rests on the expansion as the user gets it; the separate steps below are
        // given for explanation only.
        const double expand = median(row.expand);
        const bool met = meets(expand, g_treeGoalMs);
        say(QStringLiteral("  %1 \"%2\" (%3 items in %4 books, search and first page %5): book %6 \"%7\", %8 found "
                           "sections, %9 rows below it")
                .arg(code(language), row.word)
                .arg(row.items)
                .arg(row.books)
                .arg(ms(median(row.search)))
                .arg(row.bookId)
                .arg(row.bookName)
                .arg(row.foundSections)
                .arg(row.rows));
        say(QStringLiteral("    expanded with everything below %1 (goal %2%3); the rows' roles read as their "
                           "delegates read them %4 (no goal)")
                .arg(ms(expand), ms(g_treeGoalMs), missedMark(met), ms(median(row.roles))));
        say(QStringLiteral("    the same apart, on fresh results: the found sections' records %1, the book's tree "
                           "built (the ancestors read, sorted, counted) %2, the proxy's rows %3")
                .arg(ms(median(row.records)), ms(median(row.build)), ms(median(row.proxyOnly))));
        verdicts.check(met, QStringLiteral("%1 \"%2\", book %3 with %4 found sections expanded: %5 (goal %6)")
                                .arg(name, row.word)
                                .arg(row.bookId)
                                .arg(row.foundSections)
                                .arg(ms(expand), ms(g_treeGoalMs)));
    }
    // Returned before the glossary report, which works with a searcher of its own.
    pool.pushSearchThread(searcher);
    glossaryTreeReport(library, runs);
}

// ---- filter search ---------------------------------------------------------------------------------------

QString modeName(FilterSearchThread::Mode mode)
{
    // The enumerator's own name, so a report line can be matched to the mode in the code.
    return QString::fromLatin1(QMetaEnum::fromType<FilterSearchThread::Mode>().valueToKey(mode));
}

// The first four letters of the first word of at least four letters, in lower case; the whole text lowered
// when it has none.
QString nameStart(const QString &name)
{
    // Splits at anything but letters and combining marks, so accents and vowel signs stay within
    // their word. "The Light of Asia" gives "ligh", as "The" is too short; "A to Z" has no word of
    // four and gives "a to z".
    static const QRegularExpression nonLetters(QStringLiteral("[^\\p{L}\\p{M}]+"));
    for (const QString &word : name.split(nonLetters, Qt::SkipEmptyParts)) {
        if (word.size() >= 4)
            return word.left(4).toLower();
    }
    return name.trimmed().toLower();
}

struct FilterRow
{
    FilterSearchThread::Mode mode = FilterSearchThread::BooksOnly;
    KC::Language language = KC::English;
    QString text;
    QString error;
    // -1 also stands for "the mode left no result to count", which is different from a search that
    // found 0.
    int found = -1;
    std::vector<double> total, toWorker, work, store;
};

int foundBy(FilterSearchThread::Mode mode, KestrovaDB &db)
{
    // Reads the result where the mode leaves it: with the glossary tree holder, with the
    // favourites service, or, for the catalogue modes, in a database table. It tells about the
    // last search made, so it must be asked before the next one starts.
    switch (mode) {
    case FilterSearchThread::Glossaries:
    case FilterSearchThread::GlossariesNames: {
        const auto result = ApplicationServices::glossaryTreeMngr()->searchResult();
        return result ? int(result->categories.size() + result->glossaries.size()) : -1;
    }
    case FilterSearchThread::AllFavorites: {
        const auto result = ApplicationServices::favoriteHelper()->searchResult();
        return result ? int(result->folders.size()) : -1;
    }
    default: {
        // Books, categories and authors leave their hits as rows of this table.
        QSqlQuery q = db.exec(QStringLiteral("SELECT COUNT(*) FROM CatalogSearch"), true);
        return q.next() ? q.value(0).toInt() : -1;
    }
    }
}

// The store's own search, called on this thread.
double storeSearch(const FilterRow &row, KestrovaDB &db)
{
    QElapsedTimer clock;
    clock.start();
    // Does the same search without the worker, the queue and the delivery, so the difference to
    // the thread's figure shows what these add.
    switch (row.mode) {
    case FilterSearchThread::BooksOnly:
        db.searchBooks(row.language, DBNormalizedText(row.text));
        break;
    case FilterSearchThread::Categories:
        db.searchByCategories(row.language, DBNormalizedText(row.text));
        break;
    case FilterSearchThread::Authors:
        db.searchByAuthors(row.language, DBNormalizedText(row.text));
        break;
    case FilterSearchThread::Glossaries:
    case FilterSearchThread::GlossariesNames:
        ApplicationServices::glossaryTreeMngr()->search(row.text);
        break;
    case FilterSearchThread::AllFavorites:
        ApplicationServices::favoriteHelper()->search(row.text);
        break;
    }
    return elapsedMs(clock);
}

void measureFilter(FilterRow &row, FilterSearchThread &filter, KestrovaDB &db, int runs)
{
    // Fits lines such as "FilterSearchThread 12 ms. elapsed", which the worker writes when it is
    // done.
    static const QRegularExpression elapsedLine(QStringLiteral("^FilterSearchThread \\d+ ms\\. elapsed"));
    for (int i = -1; i < runs; ++i) {
        takeLines();
        double began = 0;
        bool failed = false;
        QEventLoop loop;
        double at = -1;
        const auto finished = QObject::connect(&filter, &FilterSearchThread::searchFinished, &loop,
                                               [&](const QString &text) {
                                                   const double now = nowMs();
                                                   // The signal carries the text it answers; one for
                                                   // another text is ignored. The moment is read before
                                                   // the comparison.
                                                   if (text == row.text && at < 0) {
                                                       at = now;
                                                       loop.quit();
                                                   }
                                               });
        const auto error = QObject::connect(&filter, &FilterSearchThread::searchError, &loop, [&](const QString &text) {
            if (text == row.text) {
                failed = true;
                loop.quit();
            }
        });
        // The loop is the context object, so the pending shot goes away with it at the end of the
        // run and cannot quit the loop of a later one.
        QTimer::singleShot(g_waitLimitMs, &loop, &QEventLoop::quit);
        began = nowMs();
        filter.search(row.text, row.mode);
        loop.exec();
        QObject::disconnect(finished);
        QObject::disconnect(error);
        if (failed || at < 0) {
            row.error = failed ? QStringLiteral("searchError")
                               : QStringLiteral("no answer within %1 s").arg(g_waitLimitMs / 1000);
            return;
        }
        // Has to come before storeSearch below, which repeats the search and replaces the result
        // being counted.
        row.found = foundBy(row.mode, db);
        // The worker's first line is its start; its elapsed line comes after the answer and tells nothing here.
        double startAt = -1;
        for (const Line &line : takeLines()) {
            // The elapsed line of the run before can still arrive after the lines were emptied,
            // and without this test it would pass for the start of the new search.
            if (line.at >= began && !elapsedLine.match(line.text).hasMatch()) {
                startAt = line.at;
                break;
            }
        }
        const double store = storeSearch(row, db);
        if (i < 0)
            continue;
        row.total.push_back(at - began);
        row.store.push_back(store);
        // A run whose start line was not found still counts in the total, but adds nothing to the
        // split.
        if (startAt >= 0) {
            row.toWorker.push_back(startAt - began);
            // From the worker's start to the arrival here, so the delivery to this thread is
            // included.
            row.work.push_back(at - startAt);
        }
    }
}

// One favourites folder per book name, every tenth a top-level folder holding the next nine.
int seedFavoriteFolders(FavoriteHelper &favorites, KestrovaDB &db)
{
    int made = 0;
    QUuid parent;
    // The count runs on from English into Russian, so the first Russian folders may stand under an
    // English parent.
    for (KC::Language language : {KC::English, KC::Russian}) {
        for (int id : kestrova::bench::bookIds(db, language)) {
            const std::shared_ptr<BookInfo> book = db.selectBookInfo(id, language);
            // A book without a name is passed over before `made` moves on, so the groups of ten
            // have no gaps.
            if (!book || book->shortName.isEmpty())
                continue;
            // Numbers 0, 10, 20 and so on get an empty parent id and stand at the top level; the
            // nine after each go below it. 25 named books make 3 top-level folders and 22 below
            // them.
            const auto folder = favorites.createFolder(made % 10 == 0 ? QUuid() : parent, book->shortName);
            if (made % 10 == 0)
                parent = folder->uuid();
            ++made;
        }
    }
    return made;
}

void filterReport(KestrovaDB &db, int runs, kestrova::bench::Verdicts &verdicts)
{
    // The worker's start and its own elapsed time are its debug lines.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\ndefault.debug=true"));
    // Switches the debug lines off again however the function is left, so that they do not reach
    // later output.
    const auto quiet = qScopeGuard([] { QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false")); });
    say(QString());
    say(QStringLiteral("filter search: one FilterSearchThread per language, as one per catalogue panel; from search() "
                       "until searchFinished arrives on this thread; a letter and the start of a word of a real name "
                       "per mode; goal %1; load average %2")
            .arg(ms(g_filterGoalMs), loadAverage()));

    std::vector<FilterRow> rows;
    // Leaves out empty texts, which stand for a name that was not found, and repeated rows: when a
    // name's start is the same as the single letter, the mode is measured once.
    const auto add = [&](FilterSearchThread::Mode mode, KC::Language language, const QString &text) {
        if (text.isEmpty())
            return;
        for (const FilterRow &row : rows) {
            if (row.mode == mode && row.language == language && row.text == text)
                return;
        }
        FilterRow row;
        row.mode = mode;
        row.language = language;
        row.text = text;
        rows.push_back(row);
    };
    for (KC::Language language : g_languages) {
        // A letter typed on the language's own keyboard; the Russian one is the Cyrillic letter,
        // which only looks like the Latin one. Sanskrit is searched with the Latin letter.
        const QString letter = language == KC::Russian ? QStringLiteral("о") : QStringLiteral("a");
        const std::vector<int> books = kestrova::bench::bookIds(db, language);
        QString bookText;
        if (!books.empty()) {
            if (const auto book = db.selectBookInfo(books.front(), language))
                bookText = nameStart(book->shortName);
        }
        QString categoryText;
        const LargestCategory category = largestCategory(db, language);
        if (category.id != 0) {
            if (const auto record = db.selectCategory(category.id, language))
                categoryText = nameStart(record->name.getByLanguageOrAny(language));
        }
        QString authorText;
        // Takes the first person under the first initial that the database offers. Each step can
        // come back empty, and the author text then stays empty and only the single letter is
        // searched.
        const std::set<QChar> letters = db.selectPersonSpiritalNameFirstLetters(language, g_authorRole);
        if (!letters.empty()) {
            const std::vector<int> ids = db.selectPersonSpiritalNamesIds(language, *letters.begin(), g_authorRole);
            if (!ids.empty()) {
                if (const auto person = db.selectPerson(language, ids.front()))
                    authorText = nameStart(person->spiritualName.getByLanguageOrAny(language));
            }
        }
        for (const QString &text : {letter, bookText})
            add(FilterSearchThread::BooksOnly, language, text);
        for (const QString &text : {letter, categoryText})
            add(FilterSearchThread::Categories, language, text);
        for (const QString &text : {letter, authorText})
            add(FilterSearchThread::Authors, language, text);
    }
    // The glossaries are searched in English whatever the panel's language; the favourites in the text's.
    {
        std::shared_ptr<const GlossaryTree> tree;
        // Only the tree is wanted, so the second output is passed as a null pointer.
        ApplicationServices::glossaryTreeMngr()->pGetGlossaryTreeAndGlossaryContainer(&tree, nullptr);
        QString glossaryText;
        if (tree) {
            tree->visitGlossaries([&](const std::shared_ptr<const GlossaryCategory> &,
                                      const std::shared_ptr<const Glossary> &glossary) {
                // The visit goes on to the end, but once a text is set the later glossaries no
                // longer change it.
                if (glossaryText.isEmpty())
                    glossaryText = nameStart(glossary->shortName);
            });
        }
        for (FilterSearchThread::Mode mode : {FilterSearchThread::Glossaries, FilterSearchThread::GlossariesNames}) {
            add(mode, KC::English, QStringLiteral("a"));
            add(mode, KC::English, glossaryText);
        }
        // The two languages whose book names seedFavoriteFolders turned into folders, so the start
        // of a real name has something to find. All favourites rows run under English, whichever
        // script they search for.
        for (KC::Language language : {KC::English, KC::Russian}) {
            const std::vector<int> books = kestrova::bench::bookIds(db, language);
            if (books.empty())
                continue;
            add(FilterSearchThread::AllFavorites, KC::English,
                language == KC::Russian ? QStringLiteral("о") : QStringLiteral("a"));
            if (const auto book = db.selectBookInfo(books.front(), language))
                add(FilterSearchThread::AllFavorites, KC::English, nameStart(book->shortName));
        }
    }

    // A thread is made when the first row of its language comes up and kept for the later rows, so
    // starting it falls in no more than one row.
    std::map<KC::Language, std::unique_ptr<FilterSearchThread>> panels;
    for (FilterRow &row : rows) {
        auto &panel = panels[row.language];
        if (!panel) {
            panel = std::make_unique<FilterSearchThread>();
            panel->setLanguage(row.language);
        }
        measureFilter(row, *panel, db, runs);
        const QString name =
            QStringLiteral("filter %1 %2 \"%3\"").arg(modeName(row.mode), code(row.language), row.text);
        if (!row.error.isEmpty()) {
            say(QStringLiteral("  %1: FAILED: %2").arg(name, row.error));
            verdicts.check(false, QStringLiteral("%1: failed: %2").arg(name, row.error));
            continue;
        }
        const double total = median(row.total);
        const bool met = meets(total, g_filterGoalMs);
        say(QStringLiteral("  %1: %2 (goal %3%4), %5 found; to the worker's start %6, from there to the answer here "
                           "%7; the store's search called on this thread %8")
                .arg(name, ms(total), ms(g_filterGoalMs), missedMark(met))
                .arg(row.found)
                .arg(ms(median(row.toWorker)), ms(median(row.work)), ms(median(row.store))));
        verdicts.check(met, QStringLiteral("%1: %2 (goal %3)").arg(name, ms(total), ms(g_filterGoalMs)));
    }
    // Resets each search thread before the map and its threads are destroyed on leaving the
    // function.
    for (auto &[language, panel] : panels)
        panel->reset();
}

// ---- the run ------------------------------------------------------------------------------------------------

int benchmark(const QStringList &arguments)
{
    // No value means the arguments could not be used; the exit code 2 tells this apart from a
    // failed preparation, which returns 1.
    const std::optional<SampleLibraryOptions> chosen =
        kestrova::bench::sampleOptions(arguments, "bench_searchcontrols [tiny|demo|large] [seed] [runs]");
    if (!chosen)
        return 2;
    SampleLibraryOptions options = *chosen;
    const int runs = kestrova::bench::runsArgument(arguments);
    // Installed before anything is prepared, so that no thread writes helper lines past it. The
    // preparation's own lines are dropped by the first takeLines.
    qInstallMessageHandler(lineHandler);
    // The service runs in this process, and its requests must go straight to it rather than
    // through a proxy set on the machine.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    KestrovaText::initTextTables();

    // ---- preparation, not timed ----
    const ServiceAccounts accounts = ServiceAccounts::demo();
    const ServiceAccount *account = accounts.demoAccount();
    // Lives until the end of the function, as the sign-in and the update below fetch from it over
    // HTTP.
    LibraryService service;
    QElapsedTimer preparing;
    preparing.start();
    double generated = 0;
    const auto sample = kestrova::bench::serveGeneratedLibrary(service, accounts, options, "bench_searchcontrols", generated);
    if (!sample)
        return 1;

    // Declared before the library whose files lie in it, so the library is closed before the
    // directory is cleared away.
    const kestrova::bench::ScratchDir root;
    const QString dataDir = root.folder(QStringLiteral("data"));
    SampleAccountLibrary library(dataDir);
    GlossaryTreeMngr glossaryTree(&library.events());
    ApplicationServices::setGlossaryTreeMngr(&glossaryTree);
    // Declared after the object it takes back, so the registration is gone before glossaryTree is
    // destroyed. The guards further down are placed by the same rule.
    const auto unregisterGlossaries = qScopeGuard([] { ApplicationServices::setGlossaryTreeMngr(nullptr); });
    const QString token = kestrova::bench::signInOverHttp(service.baseUrl(), *account);
    if (token.isEmpty()) {
        std::fprintf(stderr, "bench_searchcontrols: the demo account could not sign in\n");
        return 1;
    }
    // Needs the token of the sign-in and the account's level. Without a finished update there are
    // no books to index and no words to pick, so the program ends here.
    const Update update = runUpdate(token, account->subscribeLevel);
    if (update.status != DatabaseUpdater::Finished) {
        std::fprintf(stderr, "bench_searchcontrols: the update ended with status %d: %s\n", int(update.status),
                     qUtf8Printable(update.errorText));
        return 1;
    }
    const std::shared_ptr<KestrovaDB> db = library.db();
    const int books = int(db->selectBookBaseIdsMap().size());

    ApplicationServices::setAuthorized(true);
    const auto signOut = qScopeGuard([] { ApplicationServices::setAuthorized(false); });
    // The writers stay in scope to the end: the readers used for picking words, for the raw
    // reading and by the helpers come from them.
    kestrova::bench::IndexWriters writers;
    const double indexed = writers.index(g_languages, kestrova::bench::g_indexingLimitMs);
    if (indexed < 0) {
        std::fprintf(stderr, "bench_searchcontrols: the writers did not finish\n");
        return 1;
    }
    // Comes after the indexing and before pickWords, since fullTextReader finds the writers only
    // once they are registered.
    writers.registerForSearches();
    const auto releaseWriters = qScopeGuard([&writers] { writers.release(); });

    SecondThread second;
    ApplicationServices::setSecondThread(&second);
    // Registered first and started afterwards; the helpers and filter threads made in the reports
    // come later than both.
    second.init();
    const auto unregisterSecond = qScopeGuard([] { ApplicationServices::setSecondThread(nullptr); });
    FavoriteHelper favorites(db, nullptr);
    ApplicationServices::setFavoriteHelper(&favorites);
    const auto unregisterFavorites = qScopeGuard([] { ApplicationServices::setFavoriteHelper(nullptr); });
    // Done before the reports, because the favourites rows of filterReport would otherwise search
    // among no folders at all.
    const int folders = seedFavoriteFolders(favorites, *db);

    // Timed for the heading only: choosing words walks each vocabulary several times and runs
    // candidates through the analyzer, so it can take a noticeable share of the preparation.
    QElapsedTimer picking;
    picking.start();
    std::vector<LanguageWords> picked;
    for (KC::Language language : g_languages)
        picked.push_back(pickWords(language));
    const double pickedIn = picking.elapsed() / 1000.0;

    say(QStringLiteral("bench_searchcontrols: sample library \"%1\" (seed %2), %3 books and %4 glossary words through "
                       "the program's update, indexed by the program's writers; prepared in %5 s, not timed "
                       "(generated %6 s, update %7 s, indexed %8 s, words picked %9 s); %10 favourites folders made; "
                       "medians of %11 runs after one unmeasured run; %12 logical processors; load average %13")
            .arg(SampleLibraryOptions::sizeName(options.size))
            .arg(options.seed)
            .arg(books)
            .arg(sample->stats().glossaryWords)
            .arg(preparing.elapsed() / 1000.0, 0, 'f', 1)
            .arg(generated, 0, 'f', 1)
            .arg(update.seconds, 0, 'f', 1)
            .arg(indexed, 0, 'f', 1)
            .arg(pickedIn, 0, 'f', 1)
            .arg(folders)
            .arg(runs)
            .arg(std::thread::hardware_concurrency())
            .arg(loadAverage()));
    for (const LanguageWords &words : picked) {
        // The list of middling words holds up to twenty; the range is cut at three, or at its size
        // when it has fewer, so the end iterator stays within the vector.
        say(QStringLiteral("  %1 (%2 documents, %3): rare %4, middling %5, most frequent %6; three middling %7")
                .arg(code(words.language))
                .arg(words.documents)
                .arg(scriptName(words.script),
                     words.rare ? withDocuments({*words.rare}) : QStringLiteral("-"),
                     words.middling ? withDocuments({*words.middling}) : QStringLiteral("-"),
                     withDocuments(words.frequent),
                     withDocuments({words.middlingThree.begin(),
                                    words.middlingThree.begin()
                                        + std::min<std::ptrdiff_t>(3, std::ptrdiff_t(words.middlingThree.size()))})));
    }

    kestrova::bench::Verdicts verdicts;
    completionReport(runs, verdicts);
    countsReport(*db, picked, runs, verdicts);
    typingReport(picked, runs, verdicts);
    treeReport(library, runs, verdicts);
    filterReport(*db, runs, verdicts);

    verdicts.report();
    kestrova::bench::sayWarnings();
    // A missed goal does not change the exit code: it is reported in the verdicts, and 0 says that
    // the benchmark ran to its end.
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return kestrova::bench::runSearchBenchmark(argc, argv, benchmark);
}
