#pragma once

#include "app/ApplicationServices.h"
#include "app/SecondThread.h"
#include "common/TestMain.h"

#include <memory>

namespace kestrova::test {

// The program's second thread as a sign-in leaves it: made, registered and started. Going, it is unregistered
// first, as a sign-out does.
class RegisteredSecondThread
{
public:
    RegisteredSecondThread()
        : m_thread(std::make_unique<SecondThread>())
    {
        ApplicationServices::setSecondThread(m_thread.get());
        m_thread->init();
    }
    ~RegisteredSecondThread() { ApplicationServices::setSecondThread(nullptr); }
    RegisteredSecondThread(const RegisteredSecondThread &) = delete;
    RegisteredSecondThread &operator=(const RegisteredSecondThread &) = delete;

    SecondThread *get() const { return m_thread.get(); }
    SecondThread *operator->() const { return m_thread.get(); }

    // Waits until the thread runs what is posted to it; whether it opened its library connection by then.
    bool started() const
    {
        runOnThreadOf(m_thread.get());
        return m_thread->db() != nullptr;
    }

private:
    std::unique_ptr<SecondThread> m_thread;
};

} // namespace kestrova::test
