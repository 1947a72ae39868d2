// Lucene++ headers go before Qt's: its containers must be declared before Qt's macros are.
#include "Lucene.h"
#include "IndexReader.h"
#include "LuceneException.h"
#include "PrefixTermEnum.h"
#include "Term.h"

#include "search/AutocompletHelper.h"

#include "app/ApplicationServices.h"
#include "core/Exception.h"
#include "core/HandOver.h"
#include "indexing/GlossaryIndex.h"
#include "indexing/IndexFieldNames.h"
#include "indexing/IndexWriterThread.h"
#include "indexing/SearchStop.h"
#include "indexing/StoppableIndexReader.h"
#include "indexing/WordByWordIndex.h"
#include "search/ContentType.h"
#include "search/SearchSettingsCreator.h"

#include <QMetaObject>
#include <QScopeGuard>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <vector>

using KC = KestrovaConstants;

namespace {

// Where the words of one search type come from.
struct WordSource
{
    Lucene::IndexReaderPtr reader;
    std::wstring field;
};

Lucene::IndexReaderPtr checked(const Lucene::IndexReaderPtr &reader)
{
    if (!reader)
        throw Exception("No index reader");
    return reader;
}

Lucene::IndexReaderPtr fullTextReader(KC::Language language)
{
    IndexWriterThread *writer = ApplicationServices::indexWriter(language);
    if (!writer)
        throw Exception("No full-text index");
    return checked(writer->getReader());
}

// The words as written in the text: the exact-match variant of the field, not the stemmed one, so that a
// suggestion is a word the user may actually type.
WordSource sourceFor(KC::Language language, KC::SearchType type, bool searchAreaOriginal)
{
    const std::wstring exactField = ContentType(true, false, false).toString();
    switch (type) {
    case KC::FullText:
    case KC::FavoritesSearch:
        return {fullTextReader(language), exactField};
    case KC::WordByWord:
        if (searchAreaOriginal) {
            WordByWordIndex *index = ApplicationServices::wordByWordIndex();
            if (!index)
                throw Exception("No word-by-word index");
            return {checked(index->getReader()), ContentType(true, false, false, WBWFieldName::origin).toString()};
        }
        // Translations are searched in the language's own texts.
        return {fullTextReader(language), exactField};
    case KC::GlossarySearch: {
        GlossaryIndex *index = ApplicationServices::glossaryIndex();
        if (!index)
            throw Exception("No glossary index");
        return {checked(index->getReader()), exactField};
    }
    default:
        throw Exception("Invalid search type!");
    }
}

struct LocaleAwareLess
{
    bool operator()(const QString &a, const QString &b) const { return QString::localeAwareCompare(a, b) < 0; }
};

// The words of the index that begin with prefix. A short prefix walks a large part of the index's words:
// every step polls stop, so that a newer prefix, the helper going or sign-out ends the walk at once (thrown
// as "Search rejected"), and the end of the time budget ends it with the words found so far.
QVariantList complete(KC::Language language, KC::SearchType type, bool searchAreaOriginal, const QString &prefix,
                      const std::shared_ptr<SearchStop> &stop)
{
    const WordSource source = sourceFor(language, type, searchAreaOriginal);
    // As typed: the user sees the words the index holds, so a capital finds nothing in a lower-case field.
    const auto terms = Lucene::newLucene<Lucene::PrefixTermEnum>(
        StoppableIndexReader::wrap(source.reader, stop),
        Lucene::newLucene<Lucene::Term>(source.field, prefix.toStdWString()));
    const auto closeTerms = qScopeGuard([&terms] { terms->close(); });

    QVariantList results;
    if (type == KC::GlossarySearch) {
        // Glossary words are looked up, not found in texts: all of them, as a dictionary lists them.
        std::set<QString, LocaleAwareLess> words;
        runWithinTimeBudget(*stop, [&] {
            do {
                if (const Lucene::TermPtr term = terms->term())
                    words.insert(QString::fromStdWString(term->text()));
            } while (terms->next());
        });
        for (const QString &word : words)
            results.append(word);
        return results;
    }

    // The most common words first, and one word per document frequency: the list stays short however many
    // words share the prefix, and among equally common words the first in the index's order stays.
    std::map<int32_t, QString, std::greater<>> byFrequency;
    runWithinTimeBudget(*stop, [&] {
        do {
            const Lucene::TermPtr term = terms->term();
            // The marker that closes every origin of the word-by-word index is no word anyone wrote.
            if (term && term->text() != luceneMatch)
                byFrequency.emplace(terms->docFreq(), QString::fromStdWString(term->text()));
        } while (terms->next());
    });
    for (const auto &[frequency, word] : byFrequency)
        results.append(word);
    return results;
}

} // namespace

AutocompletHelper::AutocompletHelper(QObject *parent)
    : QObject(parent)
{
}

AutocompletHelper::~AutocompletHelper()
{
    if (!m_threadStarted)
        return;
    {
        const std::lock_guard lock(m_mutex);
        m_stopRequested = true;
        if (m_currentStop)
            m_currentStop->request();
    }
    qDebug("AutocompletHelper: stopping the worker");
    m_wakeUp.notify_all();
    m_worker.join();
}

void AutocompletHelper::setSearchSettingsCreator(SearchSettingsCreator *form)
{
    if (form == m_searchSettingsCreator)
        return;
    if (m_searchSettingsCreator)
        disconnect(m_searchSettingsCreator, &QObject::destroyed, this,
                   &AutocompletHelper::searchSettingsCreatorDestroyed);
    m_searchSettingsCreator = form;
    if (form)
        connect(form, &QObject::destroyed, this, &AutocompletHelper::searchSettingsCreatorDestroyed);
    emit searchSettingsCreatorChanged();
}

void AutocompletHelper::searchSettingsCreatorDestroyed(QObject *object)
{
    if (object != m_searchSettingsCreator)
        return;
    m_searchSettingsCreator = nullptr;
    emit searchSettingsCreatorChanged();
}

void AutocompletHelper::setPrefix(const QString &prefix)
{
    if (!m_searchSettingsCreator) {
        qWarning("AutocompletHelper::setPrefix: no searchSettingsCreator");
        return;
    }
    search(m_searchSettingsCreator->getSearchTypeLanguage(), m_searchSettingsCreator->searchType(),
           m_searchSettingsCreator->searchAreaOriginal(), prefix);
}

QVariant AutocompletHelper::getResults() const
{
    return m_results;
}

void AutocompletHelper::reset()
{
    search(KC::InvalidLanguage, KC::InvalidSearchType, false, QString());
}

void AutocompletHelper::initThread()
{
    if (m_threadStarted)
        return;
    m_worker = std::thread(&AutocompletHelper::thread, this);
    m_threadStarted = true;
}

void AutocompletHelper::search(KC::Language language, KC::SearchType searchType, bool searchAreaOriginal,
                               const QString &prefix)
{
    {
        const std::lock_guard lock(m_mutex);
        if (language == m_language && searchType == m_searchType && searchAreaOriginal == m_searchAreaOriginal
            && prefix == m_prefix)
            return;
    }
    initThread();
    {
        const std::lock_guard lock(m_mutex);
        // The list being made is for a prefix the user has typed past: it would be dropped when it came, so
        // its walk ends now, and whatever prefix is newest when the worker looks again is new work, even
        // the one it was stopped on (typed away from and back to).
        if (prefix != m_prefix && m_currentStop) {
            m_currentStop->request();
            m_handledPrefix.clear();
        }
        m_language = language;
        m_searchType = searchType;
        m_searchAreaOriginal = searchAreaOriginal;
        m_prefix = prefix;
    }
    const bool clear = language == KC::InvalidLanguage || searchType == KC::InvalidSearchType || prefix.isEmpty();
    if (clear) {
        // The emptied list no longer holds what the worker found last: the same prefix asked again (the box
        // reopened) is new work even when the worker never saw the empty request in between.
        const std::lock_guard lock(m_mutex);
        m_handledPrefix.clear();
    }
    m_wakeUp.notify_one();
    // Nothing to look up: the list empties at once. Emitted outside the lock, since a receiver may ask for
    // the next prefix right away.
    if (clear) {
        m_results.clear();
        emit finished();
    }
}

void AutocompletHelper::threadCompleted(const QString &prefix, const QVariantList &results)
{
    {
        const std::lock_guard lock(m_mutex);
        if (prefix != m_prefix)
            return;
    }
    if (results == m_results)
        return;
    m_results = results;
    emit finished();
}

void AutocompletHelper::thread()
{
    for (;;) {
        KC::Language language;
        KC::SearchType type;
        bool searchAreaOriginal;
        QString prefix;
        std::shared_ptr<SearchStop> stop;
        {
            std::unique_lock lock(m_mutex);
            m_currentStop.reset();
            // Only a new prefix is new work: the words already offered still begin with it.
            m_wakeUp.wait(lock, [&] { return m_stopRequested || m_prefix != m_handledPrefix; });
            if (m_stopRequested)
                return;
            // Made with the request taken, so that a newer prefix or the helper going finds it; the time
            // budget counts from here, not from the wait for a keystroke.
            stop = std::make_shared<SearchStop>(std::chrono::milliseconds(ApplicationServices::searchTimeBudget()));
            language = m_language;
            type = m_searchType;
            searchAreaOriginal = m_searchAreaOriginal;
            prefix = m_prefix;
            m_handledPrefix = prefix;
            m_currentStop = stop;
        }

        qInfo("Autocomplet for: %s", qUtf8Printable(prefix));
        if (language == KC::InvalidLanguage || type == KC::InvalidSearchType || prefix.isEmpty())
            continue;

        try {
            const QVariantList results = complete(language, type, searchAreaOriginal, prefix, stop);
            QMetaObject::invokeMethod(
                this, HandOver::carried([this, prefix, results] { threadCompleted(prefix, results); }),
                Qt::QueuedConnection);
        } catch (const Lucene::LuceneException &e) {
            // A stop is a newer prefix, the helper going or sign-out, not a failure: nothing is delivered.
            if (stop->reason() == SearchStop::Requested)
                qInfo("Autocomplet stopped for: %s", qUtf8Printable(prefix));
            else
                qWarning("AutocompletHelper::thread: Error: %s", e.what());
        } catch (const std::exception &e) {
            qWarning("AutocompletHelper::thread: Error: %s", e.what());
        }
    }
}
