#pragma once

#include "core/Exception.h"

#include <memory>
#include <mutex>

class SearchSettings;

// What a searcher that runs one search at a time keeps of its last search: the request, its status record and
// its results. The searcher's own thread writes them; the page states read them from theirs while it runs, so
// each sits behind its own lock.
template <class Settings, class Status, class Results>
class SearchRecord
{
public:
    // Keeps the request and makes its status record. A request of another searcher's kind throws `wrongKind`
    // and is still kept, as the searcher's settings() then answers nothing of its own kind.
    std::shared_ptr<const Settings> start(const std::shared_ptr<const SearchSettings> &settings,
                                          const char *wrongKind)
    {
        std::shared_ptr<const Settings> request = std::dynamic_pointer_cast<const Settings>(settings);
        {
            const std::lock_guard lock(m_settingsMutex);
            m_settings = request;
        }
        if (!request)
            throw Exception(wrongKind);
        const std::lock_guard lock(m_statusMutex);
        m_status = std::make_shared<Status>(request);
        return request;
    }

    std::shared_ptr<const Settings> settings() const
    {
        const std::lock_guard lock(m_settingsMutex);
        return m_settings;
    }

    std::shared_ptr<Status> status() const
    {
        const std::lock_guard lock(m_statusMutex);
        return m_status;
    }

    std::shared_ptr<Results> results() const
    {
        const std::lock_guard lock(m_resultsMutex);
        return m_results;
    }

    void setResults(std::shared_ptr<Results> results)
    {
        const std::lock_guard lock(m_resultsMutex);
        m_results = std::move(results);
    }

    std::shared_ptr<Results> takeResults()
    {
        const std::lock_guard lock(m_resultsMutex);
        return std::move(m_results);
    }

    void clear()
    {
        std::unique_lock statusLock(m_statusMutex, std::defer_lock);
        std::unique_lock settingsLock(m_settingsMutex, std::defer_lock);
        std::unique_lock resultsLock(m_resultsMutex, std::defer_lock);
        std::lock(statusLock, settingsLock, resultsLock);
        m_settings.reset();
        m_status.reset();
        m_results.reset();
    }

private:
    mutable std::mutex m_settingsMutex;
    std::shared_ptr<const Settings> m_settings;
    mutable std::mutex m_statusMutex;
    std::shared_ptr<Status> m_status;
    mutable std::mutex m_resultsMutex;
    std::shared_ptr<Results> m_results;
};
