#pragma once

#include <csignal>
#include <sys/resource.h>

namespace kestrova::test {

// A disk with no room for any file past the given size, while it lives: the kernel refuses a file's growth past that
// with an error, as a full disk refuses it. The limit is this process's own, so nothing needs mounting.
class NoRoom
{
public:
    explicit NoRoom(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        // Refused with an error, not a signal that would end the process.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_before;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~NoRoom()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    NoRoom(const NoRoom &) = delete;
    NoRoom &operator=(const NoRoom &) = delete;

private:
    rlimit m_before{};
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace kestrova::test
