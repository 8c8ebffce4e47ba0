#include "app/Refusal.h"

std::string RefusalText(const std::string& why) {
    return "Brask cannot lock this session: " + why +
           ".\r\n\r\n"
           "Use Brask in an X11 session, or with a compositor that offers the session lock "
           "(ext-session-lock-v1: sway 1.8 or later, labwc, Hyprland, river, Wayfire 0.8 or later, niri, COSMIC).";
}
