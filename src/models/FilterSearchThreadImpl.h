#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>
#include <QString>

#include <memory>
#include <mutex>

class KestrovaDB;

// The worker of a catalogue filter search, on the application's second worker thread with that thread's
// library connection. Requests are queued and run one after the other; a search fills the filter result
// of the store its mode's tree reads in search mode and reports its end with the text it searched.
class FilterSearchThreadImpl : public QObject
{
    Q_OBJECT

public:
    enum Mode {
        BooksOnly = 0,
        Categories = 1,
        Authors = 2,
        Glossaries = 3,
        GlossariesNames = 4,
        AllFavorites = 5,
    };
    Q_ENUM(Mode)

    explicit FilterSearchThreadImpl(QObject *parent = nullptr);
    ~FilterSearchThreadImpl() override;

    // From any thread.
    KestrovaConstants::Language language() const;
    void setLanguage(KestrovaConstants::Language language);

    // Queue the request on this object's thread and return at once.
    void search(const QString &text, Mode mode);
    void reset();

    // The thread that runs the requests ends: its connection must go there, not where this object is deleted.
    void releaseDatabase();

public slots:
    void init();
    void doSearch(QString text, FilterSearchThreadImpl::Mode mode);
    void doReset();

signals:
    void languageChanged();
    void searchFinished(QString searchText);
    void searchError(QString searchText);

private:
    void ensureInit();
    void runSearch(const QString &text, Mode mode, KestrovaConstants::Language language);

    std::shared_ptr<KestrovaDB> m_db;
    mutable std::mutex m_mutex;
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
};
