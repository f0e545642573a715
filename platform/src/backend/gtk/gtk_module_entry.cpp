// The entry of the GTK backend when it is built as a module that the program loads once it
// knows it will show something (see backend/loader/).
#include "runtime.hpp"

extern "C" __attribute__((visibility("default"))) platform::detail::Runtime* platform_create_gtk_runtime() {
    return platform::detail::make_runtime().release();
}
