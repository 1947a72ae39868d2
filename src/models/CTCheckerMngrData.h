#pragma once

#include "core/KestrovaConstants.h"

#include <QChar>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>

#include <map>
#include <mutex>

// The tick of every item of one catalogue tree by type and id, whether or not the tree has loaded the item:
// ticking a category marks every book below it here although the tree never built those rows. Only Checked
// and PartiallyChecked are kept; an unticked item has no entry, so a getter answers Unchecked for it.
//
// The store locks nothing itself: the tick propagation holds `mutex` while it writes or walks the store on
// the second thread, and the tree reads it only after the propagation reported its queue empty.
class CTCheckerMngrData
{
public:
    std::mutex mutex;

    Qt::CheckState getCategoryCheckState(int id) const;
    void setCategoryCheckState(int id, Qt::CheckState state);
    Qt::CheckState getFavoriteFolderCheckState(int id) const;
    void setFavoriteFolderCheckState(int id, Qt::CheckState state);
    Qt::CheckState getAuthorCheckState(int id) const;
    void setAuthorCheckState(int id, Qt::CheckState state);
    Qt::CheckState getGlossaryCheckState(int id) const;
    void setGlossaryCheckState(int id, Qt::CheckState state);
    Qt::CheckState getBookCheckState(int id) const;
    void setBookCheckState(int id, Qt::CheckState state);
    Qt::CheckState getLetterCheckState(const QChar &letter) const;
    void setLetterCheckState(const QChar &letter, Qt::CheckState state);
    Qt::CheckState getSectionCheckState(const QString &code) const;
    void setSectionCheckState(const QString &code, Qt::CheckState state);
    // The same, remembering the section's book, so that a book's stored sections can be dropped at the cost
    // of what is stored rather than of the book's size.
    void setSectionCheckState(int bookId, const QString &code, Qt::CheckState state);
    // Forgets every section stored with the book.
    void clearBookSections(int bookId);

    // By a tree row's type and id; other types are warned about and read as Unchecked.
    Qt::CheckState getCheckState(KestrovaConstants::CatalogItemType type, const QVariant &id) const;

    void clear();

private:
    QHash<int, Qt::CheckState> m_categories;
    QHash<int, Qt::CheckState> m_favoriteFolders;
    QHash<int, Qt::CheckState> m_authors;
    QHash<int, Qt::CheckState> m_glossaries;
    std::map<QChar, Qt::CheckState> m_letters;
    QHash<int, Qt::CheckState> m_books;
    QHash<QString, Qt::CheckState> m_sections;
    QHash<int, QSet<QString>> m_bookSections;
};
