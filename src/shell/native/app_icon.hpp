#pragma once

#include "shell/native/gobject_ptr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tollbrook::shell {

// The application's mark drawn at `size` pixels square, RGBA.
GObjectPtr<GdkPixbuf> app_icon(int size);

}  // namespace tollbrook::shell
