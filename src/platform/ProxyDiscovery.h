#pragma once
// Which proxy the user's desktop and environment settings name for a web address, including
// automatic discovery (WPAD/PAC) where the desktop asks for it.

#include <QString>
#include <QStringList>

namespace platform {

// The proxies to try for `url`, best first, as URLs ("http://user:pass@host:port"); "direct://"
// means no proxy. Empty when nothing could be found out.
QStringList DiscoverProxies(const QString& url);

} // namespace platform
