// Keys and clicks for a KWin session, sent through kwin's fake-input Wayland protocol, so that
// they reach the compositor as a keyboard's and a mouse's would (KWin's global shortcuts first,
// then the focused window, or the window under the pointer); XTEST input would stay inside
// XWayland. kwin takes them only when it runs with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1.
//
//     KWinFakeKeys +29 +56 +57 50ms -57 -56 -29
// presses Ctrl, Alt and Space (Linux input key codes), holds them 50 ms and lets them go;
//     KWinFakeKeys @640,400 b+272 b-272
// moves the pointer to 640,400 on the screen and clicks the left button there.

#include "fake-input-client-protocol.h"

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

org_kde_kwin_fake_input* fakeInput = nullptr;

void announced(void*, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4)
        fakeInput = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void removed(void*, wl_registry*, uint32_t) {}

const wl_registry_listener listener{announced, removed};

}  // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, nullptr);
    wl_display_roundtrip(display);
    if (!fakeInput) {
        std::fprintf(stderr, "the compositor offers no fake input (version 4)\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fakeInput, "Quibo tests", "Keys of the desktop tests");
    for (int i = 1; i < argc; ++i) {
        const std::string step = argv[i];
        if (step.size() > 2 && step.ends_with("ms")) {
            wl_display_roundtrip(display);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(step.c_str())));
        } else if (step.size() > 3 && step[0] == '@' && step.find(',') != std::string::npos) {
            const int x = std::atoi(step.c_str() + 1), y = std::atoi(step.c_str() + step.find(',') + 1);
            org_kde_kwin_fake_input_pointer_motion_absolute(fakeInput, wl_fixed_from_int(x), wl_fixed_from_int(y));
            wl_display_roundtrip(display);
        } else if (step.size() > 2 && step[0] == 'b' && (step[1] == '+' || step[1] == '-')) {
            org_kde_kwin_fake_input_button(fakeInput, std::atoi(step.c_str() + 2), step[1] == '+' ? 1 : 0);
            wl_display_roundtrip(display);
        } else if (step.size() > 1 && (step[0] == '+' || step[0] == '-')) {
            org_kde_kwin_fake_input_keyboard_key(fakeInput, std::atoi(step.c_str() + 1), step[0] == '+' ? 1 : 0);
            // One at a time, as a keyboard sends them.
            wl_display_roundtrip(display);
        } else {
            std::fprintf(stderr, "not a step: %s\n", argv[i]);
            return 2;
        }
    }
    wl_display_roundtrip(display);
    org_kde_kwin_fake_input_destroy(fakeInput);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
