/*
 * Holds the search state and counts of a result page and changes which result items are hidden.
 * The setters signal only real changes, while the hiding methods work on the set that the concrete
 * page supplies through hiddenSearchResults. The two whole-set methods then return the ids of the
 * items in the page.
 */
#include "tabs/SearchPageStatus.h"

#include "search/HiddenSearchResults.h"

#include <QtDebug>

SearchPageStatus::~SearchPageStatus() = default;

void SearchPageStatus::setSearchResultsHidden(const QList<QVariant> &docNumbers, bool hidden)
{
    // Without a search id there are no results for the numbers to refer to, so the call changes
    // nothing.
    if (getSearchId() == 0) {
        qWarning("SearchPageStatus::setSearchResultsHidden: getSearchId=0");
        return;
    }
    qDebug() << "SearchPageStatus::setSearchResultsHidden: hidden =" << hidden
             << " docNumbers.size =" << docNumbers.size();
    const std::shared_ptr<HiddenSearchResults> set = hiddenSearchResults();
    for (const QVariant &docNumber : docNumbers) {
        bool ok = false;
        const int number = docNumber.toInt(&ok);
        // A value that isn't a number is skipped and the rest still count: from 4, "x", 9 the
        // items 4 and 9 are set.
        if (!ok) {
            qWarning("SearchPageStatus::setSearchResultsHidden: docNumber convert error");
            continue;
        }
        set->setHidden(number, hidden);
    }
}

QVariantList SearchPageStatus::setSearchResultsHiddenAll()
{
    // A page whose search record is not bound yet has nothing to hide.
    if (const std::shared_ptr<HiddenSearchResults> &hidden = hiddenSearchResults())
        hidden->setAllHidden();
    // The ids are returned even when there was no set to change.
    return returnedSearchResultsToDocIdsArray();
}

QVariantList SearchPageStatus::setSearchResultsVisibleAll()
{
    if (const std::shared_ptr<HiddenSearchResults> &hidden = hiddenSearchResults())
        hidden->setAllVisible();
    return returnedSearchResultsToDocIdsArray();
}

// The field is written before the signal, so a listener that reads status() gets the new value.
void SearchPageStatus::setStatus(KestrovaConstants::SearchStatus status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void SearchPageStatus::setNumberBooksFound(int numberBooksFound)
{
    if (numberBooksFound == m_numberBooksFound)
        return;
    m_numberBooksFound = numberBooksFound;
    emit numberBooksFoundChanged();
}

void SearchPageStatus::setTotalFreq(int totalFreq)
{
    if (totalFreq == m_totalFreq)
        return;
    m_totalFreq = totalFreq;
    emit totalFreqChanged();
}
