#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class SearchSettingsCreator;
class SearchStop;

Q_MOC_INCLUDE("search/SearchSettingsCreator.h")

// The words of the index that begin with the word being typed, for the suggestion box under a search field.
// Each keystroke only records the newest request; a worker thread of the helper's own enumerates the index
// for whatever prefix is newest when it gets to it, so the prefixes typed while it works are never computed,
// and a list that arrives for a prefix the user has typed past is dropped.
class AutocompletHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(SearchSettingsCreator *searchSettingsCreator READ searchSettingsCreator WRITE
                   setSearchSettingsCreator NOTIFY searchSettingsCreatorChanged)

public:
    explicit AutocompletHelper(QObject *parent = nullptr);
    // Stops the worker and waits for it.
    ~AutocompletHelper() override;

    SearchSettingsCreator *searchSettingsCreator() const { return m_searchSettingsCreator; }
    void setSearchSettingsCreator(SearchSettingsCreator *form);

    // The words beginning with prefix, from the index and field the form's current search type searches,
    // in the language it searches in.
    Q_INVOKABLE void setPrefix(const QString &prefix);
    // The suggestions as a list of strings.
    Q_INVOKABLE QVariant getResults() const;
    // An empty list until the next prefix.
    Q_INVOKABLE void reset();

    // A request the worker takes up once the prefix differs from the one it handled last: a change of
    // language, type or area alone keeps the suggestions. An invalid language or type, or an empty prefix,
    // empties the list at once.
    void search(KestrovaConstants::Language language, KestrovaConstants::SearchType searchType,
                bool searchAreaOriginal, const QString &prefix);
    void initThread();

signals:
    void searchSettingsCreatorChanged();
    // The suggestions may have changed.
    void finished();

public slots:
    // A list computed for prefix; dropped unless prefix is still the one asked for.
    void threadCompleted(const QString &prefix, const QVariantList &results);

private slots:
    void searchSettingsCreatorDestroyed(QObject *object);

private:
    void thread();

    SearchSettingsCreator *m_searchSettingsCreator = nullptr;

    // The request, written on the helper's thread and read by the worker, under m_mutex with the stop flag.
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    KestrovaConstants::SearchType m_searchType = KestrovaConstants::InvalidSearchType;
    QString m_prefix;
    // The prefix the worker computed last, or empty once the list was emptied.
    QString m_handledPrefix;
    bool m_searchAreaOriginal = false;
    bool m_threadStarted = false;
    bool m_stopRequested = false;
    // The stop of the list being made, empty while the worker waits.
    std::shared_ptr<SearchStop> m_currentStop;
    std::thread m_worker;
    std::mutex m_mutex;
    std::condition_variable m_wakeUp;

    // The helper's thread only.
    QVariantList m_results;
};
