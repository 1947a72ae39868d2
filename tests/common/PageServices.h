#pragma once

#include "app/ApplicationServices.h"
#include "pages/HTMLCreator.h"
#include "tabs/TabStatusMngr.h"

#include <memory>

namespace kestrova::test {

// What the page states find registered in the running program: the tab registry, the page builder and, in
// place of the message box, the test's receiver of the errors shown to the user.
class PageServices
{
public:
    explicit PageServices(ApplicationServices::ErrorReceiver errors)
        : m_tabs(std::make_unique<TabStatusMngr>())
    {
        ApplicationServices::setTabStatusMngr(m_tabs.get());
        ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
        ApplicationServices::setErrorReceiver(std::move(errors));
    }
    ~PageServices()
    {
        ApplicationServices::setErrorReceiver(nullptr);
        ApplicationServices::setHtmlCreator(nullptr);
        ApplicationServices::setTabStatusMngr(nullptr);
    }
    PageServices(const PageServices &) = delete;
    PageServices &operator=(const PageServices &) = delete;

private:
    std::unique_ptr<TabStatusMngr> m_tabs;
};

} // namespace kestrova::test
