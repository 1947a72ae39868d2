#include "tabs/TabWebChannel.h"

#include "app/ApplicationServices.h"
#include "app/Kestrova.h"
#include "favorites/FavoriteLogic.h"
#include "tabs/OpenBookStatus.h"
#include "tabs/TabStatus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QtDebug>

TabWebChannel::TabWebChannel(TabStatus *tab)
    : QObject(tab)
    , m_tab(tab)
    , m_tabId(tab ? tab->id() : 0)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &TabWebChannel::clipboardDataChanged);
}

TabWebChannel::~TabWebChannel() = default;

QString TabWebChannel::clipboardText() const
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

void TabWebChannel::setClipboardText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text, QClipboard::Clipboard);
}

void TabWebChannel::clipboardDataChanged()
{
    emit clipboardTextChanged();
}

void TabWebChannel::showFootNote(int number, const QString &content)
{
    if (Kestrova *app = Kestrova::instance())
        app->showMessage(tr("Примечание №%1").arg(number), content);
}

QString TabWebChannel::convertText(const QString &text, const QString &sourceEncoding, const QString &targetEncoding,
                                   bool useAnusvaraDot)
{
    Q_UNUSED(text)
    Q_UNUSED(sourceEncoding)
    Q_UNUSED(targetEncoding)
    Q_UNUSED(useAnusvaraDot)
    // Only the converter page converts, and no page state of this build is one.
    ApplicationServices::qShowError(QString(), QStringLiteral("ERROR 0x58578221"));
    return {};
}

bool TabWebChannel::isExistsFovoritesInOpenedBook()
{
    if (!m_tab || m_tab->pageStatusType() != UrlCreator::OpenBook)
        return false;
    const auto *reader = qobject_cast<const OpenBookStatus *>(m_tab->pageStatus());
    return reader && reader->favoriteLogic() && reader->favoriteLogic()->isExistsFovorites();
}

void TabWebChannel::favoriteMessageButtonClicked(const QString &favoriteUuid)
{
    qDebug("favoriteMessageButtonClicked: favoriteUuid=%s", qUtf8Printable(favoriteUuid));
    if (Kestrova *app = Kestrova::instance())
        emit app->favoriteMessageButtonClicked(favoriteUuid);
}

void TabWebChannel::favoriteFolderMenuClicked(const QString &favoriteFolderUuid)
{
    qDebug("favoriteFolderMenuClicked: favoriteFolderUuid=%s", qUtf8Printable(favoriteFolderUuid));
    if (Kestrova *app = Kestrova::instance())
        emit app->favoriteFolderMenuClicked(favoriteFolderUuid);
}

void TabWebChannel::favoriteBookMenuClicked(int bookId)
{
    qDebug("favoriteBookMenuClicked: bookId=%d", bookId);
    if (Kestrova *app = Kestrova::instance())
        emit app->favoriteBookMenuClicked(bookId);
}

void TabWebChannel::favoriteItemMenuClicked(const QString &favoriteUuid)
{
    qDebug("favoriteItemMenuClicked: favoriteUuid=%s", qUtf8Printable(favoriteUuid));
    if (Kestrova *app = Kestrova::instance())
        emit app->favoriteItemMenuClicked(favoriteUuid);
}

void TabWebChannel::favoriteExportClicked()
{
    qDebug("favoriteExportClicked");
    if (Kestrova *app = Kestrova::instance())
        emit app->favoriteExportClicked();
}

void TabWebChannel::favoriteImportClicked()
{
    qDebug("favoriteImportClicked");
    if (Kestrova *app = Kestrova::instance())
        emit app->favoriteImportClicked();
}
