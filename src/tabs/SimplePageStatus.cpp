/*
 * Gives simple pages their type and tab title. The new tab page sets its title at once and again
 * when the language changes. The cover and author pages read theirs from the database through
 * titleFromPool, which runs the query on a pool thread and sets the title back on the page's
 * thread. The glossary page builds its title directly in initializePage, with a general word as
 * fallback.
 */
#include "tabs/SimplePageStatus.h"

#include "app/ApplicationServices.h"
#include "app/Kestrova.h"
#include "app/TranslatorMngr.h"
#include "core/BookInfo.h"
#include "core/Exception.h"
#include "core/Glossary.h"
#include "core/HandOver.h"
#include "core/Person.h"
#include "database/KestrovaDB.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/TabStatus.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtDebug>

#include <exception>
#include <memory>
#include <optional>

using KC = KestrovaConstants;

NewTabStatus::NewTabStatus(QObject *parent)
    : PageStatus(tr("Новая вкладка"), parent)
{
    // The title is stored as translated text, so it has to be translated again after a language
    // change. Without an application or translator the first title simply stays.
    if (Kestrova *app = Kestrova::instance(); app && app->translatorMngr())
        connect(app->translatorMngr(), &TranslatorMngr::languageChanged, this,
                [this] { setTabTitle(tr("Новая вкладка")); });
}

UrlCreator::QueryType NewTabStatus::type() const
{
    return UrlCreator::NewTab;
}

void PooledTitlePageStatus::titleFromPool(std::function<QString()> task)
{
    // The title, or the failure's text, is written on the pool thread before the future finishes and read here
    // once it has: the future only tells when.
    struct Outcome
    {
        QString title;
        std::optional<QString> failure;
    };
    // Shared by the task and the handler: if the page goes away first, its watcher goes with it,
    // but the running task still has somewhere to write.
    const auto outcome = std::make_shared<Outcome>();
    auto *watcher = new QFutureWatcher<void>(this);
    // Connected before the future is set, so that even a task that finishes at once is noticed.
    // With the page as context, the handler doesn't run after the page is gone.
    connect(watcher, &QFutureWatcher<void>::finished, this, [this, watcher, outcome] {
        // Deferred, because the watcher is still sending the signal that led here.
        watcher->deleteLater();
        HandOver::receive(outcome.get());
        if (outcome->failure)
            qShowError(*outcome->failure);
        else
            setTabTitle(outcome->title);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
                                         HandOver::carried([task = std::move(task), outcome] {
                                             try {
                                                 outcome->title = task();
                                             } catch (const std::exception &e) {
                                                 // Caught on the pool thread and passed on as text,
                                                 // so the message is shown from the page's thread.
                                                 outcome->failure = QString::fromUtf8(e.what());
                                             }
                                             // Comes after the last write to the outcome, on
                                             // success and failure alike, and pairs with the
                                             // receive that precedes the first read.
                                             HandOver::send(outcome.get());
                                         })));
}

OpenBookCoverStatus::OpenBookCoverStatus(QObject *parent)
    : PooledTitlePageStatus(parent)
{
}

UrlCreator::QueryType OpenBookCoverStatus::type() const
{
    return UrlCreator::OpenBookCover;
}

void OpenBookCoverStatus::initializePage()
{
    if (!tabStatus())
        return;
    // Language and id are copied here, so the task on the pool thread doesn't touch the tab, which
    // may change or vanish meanwhile. The author page does the same.
    const KC::Language language = tabStatus()->pageLanguage();
    const int bookId = tabStatus()->bookId();
    titleFromPool([language, bookId] { return getDB()->selectBookInfo(bookId, language)->name; });
}

OpenAuthorStatus::OpenAuthorStatus(QObject *parent)
    : PooledTitlePageStatus(parent)
{
}

UrlCreator::QueryType OpenAuthorStatus::type() const
{
    return UrlCreator::OpenAuthor;
}

void OpenAuthorStatus::initializePage()
{
    if (!tabStatus())
        return;
    const KC::Language language = tabStatus()->pageLanguage();
    const int authorId = tabStatus()->authorId();
    titleFromPool([language, authorId] {
        const std::shared_ptr<Person> person = getDB()->selectPersonSpiritalName(language, authorId);
        const auto name = person->spiritualName.find(language);
        // A person without a name in the page's language gives an empty title, not an error.
        return name == person->spiritualName.end() ? QString() : name->second;
    });
}

GlossaryPageStatus::GlossaryPageStatus(QObject *parent)
    : PageStatus(parent)
{
}

UrlCreator::QueryType GlossaryPageStatus::type() const
{
    return UrlCreator::Glossary;
}

void GlossaryPageStatus::initializePage()
{
    QString title;
    try {
        if (!tabStatus())
            throw Exception("ERROR 0x4F42A003");
        std::shared_ptr<const Glossary> glossary;
        int categoryId = 0;
        int glossaryId = 0;
        QChar letter;
        UrlCreatorImpl::parseGlossaryQuery(glossary, categoryId, glossaryId, letter,
                                           tabStatus()->parentHierarchyItems());
        title = glossary->shortName + tr(" словарь");
        // Without translation, a glossary with short name "X" and the letter "B" gives "X словарь
        // (B)"; without a letter the brackets are left out.
        if (!letter.isNull())
            title += QStringLiteral(" (%1)").arg(letter);
    } catch (const std::exception &e) {
        qWarning("%s(0x88224563)", e.what());
        ApplicationServices::qShowError(QString(), QString::fromUtf8(e.what()));
        // Drops whatever was built before the failure, so the fallback below is used instead of a
        // partial title.
        title.clear();
    }
    setTabTitle(title.isEmpty() ? tr("Словарь") : title);
}
