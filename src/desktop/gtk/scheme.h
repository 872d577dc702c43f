// The private scheme the application's pages are served from.
#pragma once

#include "desktop/assets.h"
#include "desktop/gtk/compat.h"

namespace desktop::gtk {

// Serves the scheme on `ctx` from `assets`, which outlives the context.
void register_app_scheme(WebKitWebContext* ctx, const AssetTable* assets);

}  // namespace desktop::gtk
