#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>
#include <QString>

class FilterSearchThreadImpl;

// The catalogue panel's filter search, one per panel: takes the request on the GUI thread and has the worker
// run it on the application's second worker thread. The answers carry the searched text, so that the panel
// can drop those of a text it no longer waits for.
class FilterSearchThread : public QObject
{
    Q_OBJECT
    Q_PROPERTY(KestrovaConstants::Language language READ language WRITE setLanguage NOTIFY languageChanged)

public:
    // The worker's modes, value for value.
    enum Mode {
        BooksOnly = 0,
        Categories = 1,
        Authors = 2,
        Glossaries = 3,
        GlossariesNames = 4,
        AllFavorites = 5,
    };
    Q_ENUM(Mode)

    explicit FilterSearchThread(QObject *parent = nullptr);
    ~FilterSearchThread() override;

    KestrovaConstants::Language language() const;
    void setLanguage(KestrovaConstants::Language language);

    Q_INVOKABLE void search(const QString &text, FilterSearchThread::Mode mode);
    // Clears every kind of filter result; runs after the searches asked for before it.
    Q_INVOKABLE void reset();

signals:
    void languageChanged();
    void searchFinished(const QString &searchText);
    void searchError(const QString &searchText);

private:
    FilterSearchThreadImpl *m_impl;
};
