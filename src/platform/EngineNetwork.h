#pragma once

#include <QByteArray>
#include <QUrl>

// What the web engine may send over the network. Its request interceptor sees every page request, but not the
// sockets a page's real-time connection opens: those go past it to any host and port the page names. So the
// engine sends nothing over UDP at all, and every connection it makes over TCP goes through a proxy that
// refuses it, except those to the one origin a tab-less view is given (the AI chat), which keeps the way the
// system gives it. The program's own pages come through its scheme, which never touches the network.
namespace EngineNetwork {

// The engine's flags for that, given the allowed origin (none: no exception) and the system's proxy for it (an
// empty host: none). Flags the reader set for proxies themselves are left as they are.
QByteArray flags(const QByteArray &given, const QUrl &allowedOrigin, const QUrl &systemProxy, quint16 refusingPort);

// Sets the flags for the engine of this process, through EngineFlags; only a call before the engine's start has an
// effect, and only the first call makes a change.
void confine(const QUrl &allowedOrigin);

} // namespace EngineNetwork
