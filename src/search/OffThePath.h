#pragma once

#include "core/HandOver.h"

#include <QThreadPool>

#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

// Lets go of what a search no longer needs on a pool of its own: a large result set takes a while to free,
// and neither the next search nor the end of a stopped one waits for it. Freeing reaches nothing of the
// account's library, so sign-out does not wait for this pool as it waits for the page jobs; exit does.
namespace OffThePath {

QThreadPool &pool();

template <typename... Held>
void letGo(Held &&...held)
{
    auto bundle = std::make_shared<std::tuple<std::decay_t<Held>...>>(std::forward<Held>(held)...);
    pool().start(HandOver::carried([bundle = std::move(bundle)]() mutable { bundle.reset(); }));
}

} // namespace OffThePath
