/*
 * Holds the tab and title a page state is bound to, and forwards to the database, the HTML creator
 * and the error display. The virtual methods are neutral defaults, an invalid type and empty
 * start-up hooks, so a derived state overrides what it needs. The setters signal on a real change
 * only. The one piece of real work is escapeJS, which rewrites text for use inside a script
 * string.
 */
#include "tabs/PageStatus.h"

#include "app/ApplicationServices.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "tabs/TabStatus.h"

#include <QtDebug>

PageStatus::PageStatus(QObject *parent)
    : QObject(parent)
{
}

PageStatus::PageStatus(const QString &tabTitle, QObject *parent)
    : QObject(parent)
    , m_tabTitle(tabTitle)
{
}

PageStatus::~PageStatus() = default;

UrlCreator::QueryType PageStatus::type() const
{
    return UrlCreator::InvalidQuery;
}

void PageStatus::initialize()
{
}

void PageStatus::initializePage()
{
}

void PageStatus::setTabStatus(TabStatus *tabStatus)
{
    if (tabStatus == m_tabStatus)
        return;
    // Stored before the signal, so a slot that reads the property gets the new tab.
    m_tabStatus = tabStatus;
    emit tabStatusChanged();
}

void PageStatus::setTabTitle(const QString &tabTitle)
{
    if (tabTitle == m_tabTitle)
        return;
    m_tabTitle = tabTitle;
    emit tabTitleChanged();
}

std::shared_ptr<KestrovaDB> PageStatus::getDB()
{
    return KestrovaDB::getThreadDB();
}

std::shared_ptr<const HTMLCreator> PageStatus::htmlCreator()
{
    return ApplicationServices::htmlCreator();
}

void PageStatus::qShowError(const QString &message)
{
    ApplicationServices::qShowError(QString(), message);
}

void PageStatus::qShowError(const QString &title, const QString &message)
{
    ApplicationServices::qShowError(title, message);
}

QString PageStatus::escapeJS(const QString &text)
{
    // Sections and result blocks pass through here on their way into the page: one reservation, one pass.
    const qsizetype reserveSize = static_cast<qsizetype>(static_cast<double>(text.size()) * 1.3);
    QString out;
    // 100 characters reserve 130. Text with more escapes makes the string grow and logs the
    // warning below, but the result is still complete.
    out.reserve(reserveSize);
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        switch (code) {
        case 8:
            out += QLatin1String("\\b");
            break;
        case 9:
            out += QLatin1String("\\t");
            break;
        case 10:
            out += QLatin1String("\\n");
            break;
        case 12:
            out += QLatin1String("\\f");
            break;
        case 13:
            out += QLatin1String("\\r");
            break;
        case u'"':
        case u'$':
        case u'\'':
        case u'(':
        case u')':
        case u'*':
        case u'+':
        case u'.':
        case u'?':
        case u'[':
        case u'\\':
        case u'^':
        case u'|':
            out += QLatin1Char('\\');
            out += c;
            break;
        default:
            if (code < 32)
                out += QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    if (out.size() > reserveSize)
        qWarning("escapeJS: reserveSize < o.size(): %d<%lld", static_cast<int>(reserveSize),
                 static_cast<long long>(out.size()));
    return out;
}
