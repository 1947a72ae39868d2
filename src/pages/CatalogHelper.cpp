/*
 * Keeps the book count of one language in step with the library and tells listeners when it may
 * have changed. A language change and a library event for that language both end in reload, which
 * asks the database and stores the result through setBookCount. When reload fails, the error is
 * logged and shown to the user, and the old count stays.
 */
#include "pages/CatalogHelper.h"

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "core/Exception.h"
#include "core/GlossaryTreeMngr.h"
#include "database/KestrovaDB.h"

CatalogHelper::CatalogHelper(const std::shared_ptr<KestrovaDB> &db, QObject *parent)
    : QObject(parent)
    , m_db(db)
{
    if (KestrovaEvents *events = ApplicationServices::events())
        connect(events, &KestrovaEvents::booksBaseChanged, this, &CatalogHelper::booksBaseChangedSlot);
    if (GlossaryTreeMngr *glossaries = ApplicationServices::glossaryTreeMngr())
        connect(glossaries, &GlossaryTreeMngr::glossaryTreeChanged, this, &CatalogHelper::glossaryTreeChanged);
}

CatalogHelper::CatalogHelper(QObject *parent)
    : CatalogHelper(KestrovaDB::getThreadDB(), parent)
{
}

void CatalogHelper::setLanguage(KestrovaConstants::Language language)
{
    if (language == m_language)
        return;
    // languageChanged goes out before the recount, so its listeners still read the count of the
    // previous language.
    m_language = language;
    emit languageChanged();
    reload();
}

void CatalogHelper::setBookCount(int bookCount)
{
    if (bookCount == m_bookCount)
        return;
    m_bookCount = bookCount;
    emit bookCountChanged();
}

void CatalogHelper::booksBaseChangedSlot(KestrovaConstants::Language language)
{
    if (language != m_language)
        return;
    // Recounts first, so that listeners of bookBaseChanged find the count already renewed.
    reload();
    emit bookBaseChanged();
}

void CatalogHelper::reload()
{
    try {
        if (m_language == KestrovaConstants::InvalidLanguage)
            throw Exception(tr("Неизвестный язык"));
        setBookCount(m_db->selectBookInfoCount(m_language));
    } catch (const std::exception &e) {
        qWarning("Reload catalog error: %s", e.what());
        ApplicationServices::qShowError(tr("Не удалось обновить каталог"),
                                        tr("Не удалось обновить каталог: %1").arg(QString::fromUtf8(e.what())));
    }
}
