/*
 * Replaces formatted clipboard content with its plain text whenever the clipboard changes while
 * the current tab's web view has the focus. The focus stands in for the origin of the copy, so
 * formatted text copied elsewhere stays untouched.
 */
#include "app/ClipboardTextFormattingWatcher.h"

#include "app/Kestrova.h"
#include "tabs/TabStatus.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QtDebug>

ClipboardTextFormattingWatcher::ClipboardTextFormattingWatcher(QObject *parent)
    : QObject(parent)
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
            &ClipboardTextFormattingWatcher::clipboardDataChanged);
}

void ClipboardTextFormattingWatcher::clipboardDataChanged()
{
    const Kestrova *app = Kestrova::instance();
    const TabStatus *tab = app ? app->curTabStatus() : nullptr;
    if (!tab || !tab->webViewActiveFocus())
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    // Content without HTML is left alone, which also ends the round started by setText() below.
    if (!data || !data->hasHtml())
        return;
    // Setting the text raises the change signal again, which then finds no HTML.
    clipboard->setText(clipboard->text(QClipboard::Clipboard), QClipboard::Clipboard);
    qInfo("Clipboar text formatting was cleared");
}
