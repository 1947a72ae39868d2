#pragma once

#include <QObject>

// Text copied out of the reader page arrives on the clipboard with the page's formatting; other programs
// should get it as plain text.
class ClipboardTextFormattingWatcher : public QObject
{
    Q_OBJECT

public:
    explicit ClipboardTextFormattingWatcher(QObject *parent);

private slots:
    void clipboardDataChanged();
};
