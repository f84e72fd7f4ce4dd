#pragma once

// The one settings store of the process, its lock, the start-up step that opens it, and the settings that name the
// sites' addresses and the update server.

#include "Util/Constants.h"
#include "Util/Result.h"
#include "com/SettingsStore.h"

#include <QString>

#include <mutex>

// The store every part of the program uses. Start-up opens it with init_config; a process that never did (a test)
// gets a throw-away store in a private temporary folder.
SettingsStore& settings();

// The process-wide settings lock. Every operation of the store takes it; a task that reads, changes and writes a
// list as one step holds it across the whole step:
//     std::lock_guard lock(settings_lock());
//     SettingsRows rows = settings().rows(...); ...; settings().set_rows(...); settings().sync();
// It is recursive, so the store's own operations may be called while it is held. (A standard mutex rather than
// a QMutex, so thread-sanitizer builds see it.)
std::recursive_mutex& settings_lock();

// Creates the configuration file from INIT when no file of that name exists, then opens the store on it. The store
// is open afterwards in every case; when the file could not be created, or could not be read whole (it is then left
// as it is and copied beside itself), the failure names the file and the reason, and the settings of this run stay
// in memory.
Status init_config(const QString& path = CONFIG_FILE);

// ---- Site addresses (section "sources") --------------------------------------------------------------------

// The setting "sources/<class_name>_<field>", as "sources/Aoshi_url" or "sources/Cxs_mobile_url"; an absent key
// reads as the shipped default. Addresses ("…url" fields) lose a trailing "/".
QString source_setting(const QString& class_name, const QString& field);
// The shipped default of that setting (empty when the program ships none).
QString source_default(const QString& class_name, const QString& field);

// ---- The network (section "network") --------------------------------------------------------------------------

// The settings key of the proxy every request goes through.
inline const QString NETWORK_PROXY_KEY = QStringLiteral("network/proxy");
// The proxy address as set ("http://host:port", "socks5://host:port", ...), trimmed; empty when not set.
QString network_proxy();

// ---- The update server (section "up_online"; never logged or shown) ------------------------------------------

QString HOST();
QString USER_NAME();
QString PASS_WORD();
