#include "App/DisplayPlatform.hpp"

#include <cstdlib>
#include <string_view>

namespace quibo::DisplayPlatform {

std::optional<std::string> chosen(const char* waylandDisplay, const char* requested) {
    if (!waylandDisplay || !*waylandDisplay) return std::nullopt;
    // "wayland", "wayland-egl", or a list such as "wayland;xcb" that tries Wayland first.
    if (requested && *requested && std::string_view(requested).find("wayland") == std::string_view::npos)
        return std::nullopt;
    return "xcb";
}

void apply() {
    if (auto platform = chosen(std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM")))
        setenv("QT_QPA_PLATFORM", platform->c_str(), 1);
}

}  // namespace quibo::DisplayPlatform
