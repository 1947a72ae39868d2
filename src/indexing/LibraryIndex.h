#pragma once

#include "indexing/SearchIndex.h"

#include <memory>

class KestrovaDB;

// An index the library update writes in the account's library: read-only in a prepared library, with its
// optimize-error flag in the library's settings under a key of its own.
class LibraryIndex : public SearchIndex
{
    Q_OBJECT

public:
    LibraryIndex(const QString &optimizeErrorKey, QObject *parent);

    bool immutableLibrary() const override;
    bool optimizeError() const override;
    void setOptimizeError(bool value) override;

protected:
    // The calling thread's library connection.
    std::shared_ptr<KestrovaDB> db() const;

private:
    QString m_optimizeErrorKey;
};
