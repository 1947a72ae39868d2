#pragma once

#include "ThreadLibrary.h"

#include "app/ApplicationServices.h"
#include "app/Settings.h"
#include "core/KestrovaConstants.h"
#include "pages/HTMLCreator.h"
#include "tabs/TabStatusMngr.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

// What a tab reaches through ApplicationServices, as after a sign-in: the settings, the hand-made library with
// what `more` adds, the registry of tabs and the page builder; registered while the object lives.
class TabServices
{
public:
    explicit TabServices(const std::function<void(KestrovaDB &)> &more)
        : m_library(more)
    {
        ApplicationServices::setSettings(&m_library.settings());
        ApplicationServices::setTabStatusMngr(&m_tabs);
        ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
    }

    ~TabServices()
    {
        ApplicationServices::setHtmlCreator(nullptr);
        ApplicationServices::setTabStatusMngr(nullptr);
        ApplicationServices::setSettings(nullptr);
    }

    TabServices(const TabServices &) = delete;
    TabServices &operator=(const TabServices &) = delete;

    Settings &settings() { return m_library.settings(); }

private:
    ThreadLibrary m_library;
    TabStatusMngr m_tabs;
};

// The application object as the tab's QML reads it: light colours at the usual zoom, no book mode.
class TabApplication : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Settings *settings READ settings CONSTANT)
    Q_PROPERTY(KestrovaConstants::ColorMode currentColorMode READ currentColorMode NOTIFY currentColorModeChanged)
    Q_PROPERTY(double webviewZoomFactor READ webviewZoomFactor NOTIFY webviewZoomFactorChanged)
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

signals:
    void currentColorModeChanged();
    void webviewZoomFactorChanged();

private:
    Settings *m_settings;
};

// The QML of a 1000 by 700 scene holding one tab, "tab", whose page view is the stand-in (TestWebView, registered
// as KestrovaTest 1.0); the members given are added to the scene's root item.
inline QByteArray tabSceneQml(const QByteArray &members = QByteArray())
{
    // Plain literals: moc cannot read raw strings, and it reads this header.
    return QByteArray("import QtQuick\n"
                      "import \"qrc:/TabItem\"\n"
                      "import KestrovaTest 1.0\n"
                      "\n"
                      "Item {\n"
                      "    id: root\n"
                      "    width: 1000\n"
                      "    height: 700\n"
                      "    property alias tab: tab\n")
           + members
           + "    TabItem {\n"
             "        id: tab\n"
             "        anchors.fill: parent\n"
             "        webViewComponent: Component { TestWebView {} }\n"
             "    }\n"
             "}\n";
}
