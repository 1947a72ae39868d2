#include "common/FuzzSupport.h"
#include "common/SchemeRequest.h"

#include <app/ApplicationServices.h>
#include <core/KestrovaText.h>
#include <pages/HTMLCreator.h>
#include <tabs/KestrovaSchemeHandler.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>

namespace {

// The page builder the pages that need no library are written by. No library is open: the pages and
// images that need it are refused by their job, as when the library is gone.
void setUpOnce()
{
    static const bool done = [] {
        KestrovaText::initTextTables();
        ApplicationServices::setHtmlCreator(std::make_shared<const HTMLCreator>());
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

// One request of the program's scheme from a tab's page view with no tab behind it. The input is lines:
// the URL, then the method (GET when absent) and the initiating page (none when absent). The handler must
// answer it exactly once, at once or when its job is done.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUpOnce();
    return Fuzz::run([&] {
        Fuzz::SchemeRequest request(data, size);
        KestrovaSchemeHandler handler(nullptr, nullptr);
        handler.handleContentRequest(&request);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (request.answers != 1) {
            fprintf(stderr, "Request answered %d times: %s\n", request.answers,
                    qUtf8Printable(request.requestUrl().toString()));
            std::abort();
        }
    });
}
