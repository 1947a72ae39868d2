#pragma once

// What the page tests that show a lone tab over a library share: the application object as the tab's QML reads
// it (light colours at the usual zoom, no book mode, the library's book slugs; what the tab would show the user,
// open in a new tab or send to the translator is kept for the test to read), the scene of the tab, and a
// section's address as the catalogue opens it.

#include "app/ApplicationServices.h"
#include "app/KestrovaEvents.h"
#include "app/Settings.h"
#include "core/KestrovaConstants.h"
#include "database/KestrovaDB.h"
#include "pages/HTMLCreator.h"
#include "pages/UrlCreatorImpl.h"
#include "tabs/TabStatusMngr.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace kestrova::test {

// The new tabs the tab's pages asked the application for, by the address each was to show.
struct NewTabs
{
    QList<QUrl> opened;
};

class TabApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Settings *settings READ settings CONSTANT)
    Q_PROPERTY(KestrovaConstants::ColorMode currentColorMode READ currentColorMode CONSTANT)
    Q_PROPERTY(double webviewZoomFactor READ webviewZoomFactor CONSTANT)
    Q_PROPERTY(QObject *translatorMngr READ translatorMngr CONSTANT)
    Q_PROPERTY(bool curTabBookMode READ curTabBookMode CONSTANT)

public:
    explicit TabApplication(Settings *settings)
        : m_settings(settings)
    {
    }
    Settings *settings() const { return m_settings; }
    KestrovaConstants::ColorMode currentColorMode() const { return KestrovaConstants::Light; }
    double webviewZoomFactor() const { return 1.0; }
    QObject *translatorMngr() const { return nullptr; }
    bool curTabBookMode() const { return false; }

    Q_INVOKABLE QString getBookSlug(int bookId) { return KestrovaDB::getThreadDB()->getBookSlug(bookId); }
    Q_INVOKABLE void showError(const QString &message) { errors.append(message); }
    Q_INVOKABLE void translateUsingGoogleTranslator(const QString &text) { translated.append(text); }
    Q_INVOKABLE void openInNewTab(const QUrl &url) { tabs.opened.append(url); }

    NewTabs tabs;
    QStringList errors;
    QStringList translated;

private:
    Settings *m_settings;
};

// The services a lone tab's page states reach, registered for the object's life; the errors they would show
// the user are kept in `errors`.
class TabPageServices
{
public:
    TabPageServices(Settings &settings, QStringList &errors)
    {
        ApplicationServices::setSettings(&settings);
        ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
        ApplicationServices::setTabStatusMngr(&m_tabs);
        ApplicationServices::setEvents(&m_events);
        ApplicationServices::setErrorReceiver(
            [&errors](const QString &, const QString &message) { errors << message; });
    }
    ~TabPageServices()
    {
        ApplicationServices::setErrorReceiver(nullptr);
        ApplicationServices::setEvents(nullptr);
        ApplicationServices::setTabStatusMngr(nullptr);
        ApplicationServices::setHtmlCreator(nullptr);
        ApplicationServices::setSettings(nullptr);
    }
    TabPageServices(const TabPageServices &) = delete;
    TabPageServices &operator=(const TabPageServices &) = delete;

private:
    TabStatusMngr m_tabs;
    KestrovaEvents m_events;
};

// One tab filling the window, reached as the root's "tab".
inline const QByteArray g_tabScene = R"QML(
import QtQuick
import "qrc:/TabItem"

Item {
    id: root
    width: 1000
    height: 700
    property alias tab: tab

    TabItem {
        id: tab
        anchors.fill: parent
    }
}
)QML";

// The section's address as the catalogue opens it, with the whole path of the book's first category, or under
// its name's letter when it has none.
inline QUrl catalogSectionPage(KestrovaConstants::Language language, const QString &section)
{
    UrlCreatorImpl address;
    address.tryCreateCategoryPath(KestrovaDB::getThreadDB(), language, section, KestrovaConstants::Section);
    return address.toUrl();
}

} // namespace kestrova::test
