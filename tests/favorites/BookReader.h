#pragma once

#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/KestrovaConstants.h"
#include "core/KestrovaText.h"
#include "database/KestrovaDB.h"
#include "pages/BookMngr.h"
#include "pages/HTMLCreator.h"

#include <QString>

#include <memory>

// One language edition of a book as the reader shows it, and passages of it as a favourite quotes them.
class BookReader
{
public:
    BookReader(const std::shared_ptr<KestrovaDB> &db, int bookId, KestrovaConstants::Language language)
        : m_mngr(db)
    {
        m_mngr.openBook(language, bookId);
    }

    int bookId() const { return m_mngr.bookInfo()->id; }
    KestrovaConstants::Language language() const { return m_mngr.language(); }

    std::shared_ptr<const BookSection> section(unsigned long position) { return m_mngr.getItem(position)->section; }

    QString html(unsigned long position)
    {
        return m_pages.getBookSection(m_mngr.bookInfo(), m_mngr.getItem(position), nullptr);
    }

    // The text between two characters of the sections, the sections' text parts joined by line feeds.
    QString quote(unsigned long first, int startOffset, unsigned long last, int endOffset)
    {
        QString text;
        for (unsigned long position = first; position <= last; ++position) {
            const QString section = html(position);
            const int from = position == first
                                 ? KestrovaText::getPosition(section, startOffset, KestrovaText::ZeroAfterLeadingTags)
                                 : 0;
            const int to = position == last ? KestrovaText::getPosition(section, endOffset, KestrovaText::ZeroIsInvalid)
                                            : int(section.size());
            const QString plain = KestrovaText::getPlainText(section.mid(from, to - from), to - from);
            if (!text.isEmpty() && !text.endsWith(u'\n'))
                text += u'\n';
            text += plain;
        }
        return text;
    }

private:
    BookMngr m_mngr;
    // Its own: the installation a reader belongs to may be signed out, and then it has no page builder.
    const HTMLCreator m_pages;
};
