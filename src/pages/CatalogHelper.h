#pragma once

#include "core/KestrovaConstants.h"

#include <QObject>

#include <memory>

class KestrovaDB;

// The number of books of one language in the library, for the catalogue panel, kept current as the
// library changes; passes on the changes after which the panel reloads its trees.
class CatalogHelper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(KestrovaConstants::Language language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(int bookCount READ bookCount NOTIFY bookCountChanged)

public:
    CatalogHelper(const std::shared_ptr<KestrovaDB> &db, QObject *parent);
    // On the calling thread's connection, the GUI thread's for the interface.
    explicit CatalogHelper(QObject *parent = nullptr);

    KestrovaConstants::Language language() const { return m_language; }
    void setLanguage(KestrovaConstants::Language language);
    int bookCount() const { return m_bookCount; }
    void setBookCount(int bookCount);

    Q_INVOKABLE void reload();

signals:
    void languageChanged();
    void bookCountChanged();
    void bookBaseChanged();
    void glossaryTreeChanged();

public slots:
    void booksBaseChangedSlot(KestrovaConstants::Language language);

private:
    std::shared_ptr<KestrovaDB> m_db;
    KestrovaConstants::Language m_language = KestrovaConstants::InvalidLanguage;
    int m_bookCount = 0;
};
