// The one web context of the application: persistent storage and the asset scheme.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/assets.h"

namespace platform::gtk {

// Cookies, local storage and caches live under $XDG_DATA_HOME/<identifier> and
// $XDG_CACHE_HOME/<identifier> (both 0700), so a session survives a restart. Pages under the asset
// scheme are answered from `assets`, HTML with `content_security_policy`, style sheets with the
// endless motion that `motion` says.
WebKitWebContext* make_web_context(const std::string& identifier,
                                   std::shared_ptr<const AssetProvider> assets,
                                   std::string content_security_policy,
                                   Motion motion = Motion::continuous);

// Script pop-ups allowed; no developer tools, no console output.
WebKitSettings* make_web_settings();

}  // namespace platform::gtk
