// Kept apart from app_context.cpp: only this overload needs the platform's icon metrics, so
// programs that never call it (the unit tests) need no window-system library.
#include "config/app_context.h"
#include "platform/icon.h"

namespace config {

AppContext build_app_context(EmbeddedAssetTable assets) {
  return build_app_context(std::move(assets), platform::system_icon_size());
}

}  // namespace config
