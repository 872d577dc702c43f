// Owning forms of GLib's own resources, for the few sources that see GLib (the secret service and
// the window toolkit): a reference of an object, an error.
#pragma once

#include <glib-object.h>

#include "core/handle.h"

namespace platform {

template <class T>
using GObjectPtr = vk::unique_handle<T, g_object_unref>;
using GErrorPtr = vk::unique_handle<GError, g_error_free>;

}  // namespace platform
