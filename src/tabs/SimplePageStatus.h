#pragma once

#include "tabs/PageStatus.h"

#include <QString>

#include <functional>

// Page states whose page the page builder writes whole: they only give the tab its title.

class NewTabStatus : public PageStatus
{
    Q_OBJECT

public:
    explicit NewTabStatus(QObject *parent = nullptr);
    UrlCreator::QueryType type() const override;
};

// The title is read from the library on the thread pool, so the page load never waits for it.
class PooledTitlePageStatus : public PageStatus
{
    Q_OBJECT

public:
    using PageStatus::PageStatus;

protected:
    void titleFromPool(std::function<QString()> task);
};

class OpenBookCoverStatus : public PooledTitlePageStatus
{
    Q_OBJECT

public:
    explicit OpenBookCoverStatus(QObject *parent = nullptr);
    UrlCreator::QueryType type() const override;
    void initializePage() override;
};

class OpenAuthorStatus : public PooledTitlePageStatus
{
    Q_OBJECT

public:
    explicit OpenAuthorStatus(QObject *parent = nullptr);
    UrlCreator::QueryType type() const override;
    void initializePage() override;
};

class GlossaryPageStatus : public PageStatus
{
    Q_OBJECT

public:
    explicit GlossaryPageStatus(QObject *parent = nullptr);
    UrlCreator::QueryType type() const override;
    void initializePage() override;
};
