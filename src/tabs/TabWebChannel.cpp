#include "tabs/TabWebChannel.h"

#include "app/ApplicationServices.h"
#include "app/Kestrova.h"
#include "core/Exception.h"
#include "favorites/FavoriteLogic.h"
#include "tabs/ConverterPageStatus.h"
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
    try {
        const auto *converter = m_tab ? qobject_cast<const ConverterPageStatus *>(m_tab->pageStatus()) : nullptr;
        if (!converter || converter->type() != UrlCreator::Converter)
            throw Exception("ERROR 0x58578221");
        // A list value that names no encoding is refused before it reaches the converter.
        const auto source = ConverterPageStatus::encodingOf(sourceEncoding);
        const auto target = ConverterPageStatus::encodingOf(targetEncoding);
        return converter->convertText(text, source, target, useAnusvaraDot);
    } catch (const std::exception &e) {
        ApplicationServices::qShowError(QString(), QString::fromUtf8(e.what()));
        return {};
    }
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
