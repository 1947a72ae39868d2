// What the reader tells about the open book beyond its text: the same place in another language or in other
// books of the work, and the source line of a copied selection.
#include "tabs/OpenBookStatus.h"

#include "core/BookBase.h"
#include "core/BookInfo.h"
#include "core/BookSection.h"
#include "core/Exception.h"
#include "core/Person.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/TabStatus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtDebug>

#include <exception>

using KC = KestrovaConstants;

namespace {

QString personName(const Person &person, KC::Language language)
{
    // The query fills the spiritual names for the page language only.
    QString name = person.spiritualName.empty() ? QString() : person.spiritualName.begin()->second;
    if (!name.isEmpty())
        return name;
    QStringList parts;
    for (const LanguageString *part : {&person.lastName, &person.name, &person.middleName}) {
        const QString &text = part->getByLanguageOrAny(language);
        if (!text.isEmpty())
            parts.append(text);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

KC::Language OpenBookStatus::getAnotherBookLanguage()
{
    const TabStatus *tab = tabStatus();
    if (!isBookOpen() || !m_currentSection || !tab || m_bookMngr.getSection(m_currentSection->code) != m_currentSection
        || m_bookMngr.language() != tab->pageLanguage())
        return KC::InvalidLanguage;
    try {
        const int bookId = m_bookMngr.bookId();
        if (m_otherLanguageBookId != bookId) {
            m_otherLanguageSections.clear();
            m_otherLanguageBookId = bookId;
        }
        for (const KC::Language language : m_bookMngr.bookBase()->languages) {
            if (language == m_bookMngr.language())
                continue;
            auto cached = m_otherLanguageSections.find(language);
            if (cached == m_otherLanguageSections.end())
                cached = m_otherLanguageSections.emplace(language, getDB()->selectBookSections(bookId, language)).first;
            if (findCorrespondingSection(*m_currentSection, cached->second))
                return language;
        }
    } catch (const std::exception &e) {
        qWarning("getAnotherBookLanguage: %s", e.what());
    }
    return KC::InvalidLanguage;
}

int OpenBookStatus::getArchiBookCount() const
{
    if (!isBookOpen() || m_bookMngr.bookBase()->archiBookId == 0 || !m_currentSection)
        return 0;
    try {
        const int count = getDB()->selectArchiBookCount(m_bookMngr.bookBase()->archiBookId, m_currentSection->slug);
        // The open book is one of them.
        return count >= 1 ? count - 1 : count;
    } catch (const std::exception &e) {
        qWarning("getArchiBookCount: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
        return 0;
    }
}

void OpenBookStatus::copyWithSource(const QString &sectionCode, const QString &selectedText, const QString &note)
{
    qDebug() << "OpenBookStatus::copyWithSource" << selectedText << note;
    try {
        if (!isBookOpen())
            throw Exception("ERROR 0xF6415644");
        const TabStatus *tab = tabStatus();
        const KC::Language language = tab ? tab->pageLanguage() : m_bookMngr.language();
        const std::shared_ptr<const BookSection> section = m_bookMngr.getSection(sectionCode);

        QString line;
        const std::vector<int> &authors = m_bookMngr.bookBase()->authors;
        if (!authors.empty()) {
            for (const std::shared_ptr<Person> &person : getDB()->selectPersonSpiritalNames(language, authors)) {
                const QString name = personName(*person, language);
                if (name.isEmpty())
                    continue;
                if (!line.isEmpty())
                    line += QStringLiteral(", ");
                line += name;
            }
        }
        if (!line.isEmpty())
            line += QLatin1Char('.');

        const BookInfo &book = *m_bookMngr.bookInfo();
        if (!book.name.isEmpty()) {
            if (!line.isEmpty())
                line += QLatin1Char(' ');
            line += book.name;
            if (section) {
                if (section->numberCodeSection != 0 || section->numberCodeChapter != 0 || section->numberCodePoem != 0)
                    line += QStringLiteral(", ") + section->numberCodesToString();
            } else {
                qWarning() << "copyWithSource: section not found" << sectionCode;
            }
            if (!note.isEmpty()) {
                line += QStringLiteral(", ") + note;
                if (line.endsWith(QLatin1Char(':')))
                    line.chop(1);
            }
            line += QLatin1Char('.');
        }
        if (!book.ISBN.isEmpty()) {
            if (!line.isEmpty())
                line += QLatin1Char(' ');
            line += book.ISBN + QLatin1Char('.');
        }
        const QString text = selectedText.trimmed() + QStringLiteral("\n\n") + tr("Источник: ") + line;
        QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
    } catch (const std::exception &e) {
        qWarning("copyWithSource: %s", e.what());
        qShowError(QString::fromUtf8(e.what()));
    }
}
