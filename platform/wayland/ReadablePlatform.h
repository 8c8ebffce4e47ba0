// Qt's platform for our windows on Wayland: Qt's offscreen platform, which
// draws the widgets into memory for the presenter, with the screen readers'
// bridge that Qt's X11 platform has and the offscreen one lacks (AT-SPI, on
// the accessibility bus the session bus names).  Without it nothing of a
// window is readable on Wayland; and a bridge made beside the platform, with
// Qt's events passed to it by hand, is not enough: Qt's bridge code asks the
// platform for the bridge it serves (to name roles, among others), finds
// none and the program dies within seconds of a screen reader's first query.
//
// So the platform is one of ours: a platform plugin compiled into the
// program, registered with Qt as a static plugin, whose platform object
// makes Qt's own offscreen platform and passes every call on to it, but
// answers Qt's question for the accessibility bridge with the bridge Qt's
// X11 platform makes, made as that one makes it (on the loop's thread, the
// first time Qt asks, which is while the application object starts).
//
// What it relies on of Qt (private interfaces; Qt 6.4 and 6.8 behave so; a
// Qt that does not fails the screen reader tests of tests/wayland_brask):
//  * a static plugin of the platform plugins' interface is found by the
//    platform's name (Qt's -platform option) as one from the plugin folder
//    is, and is given the arguments after the name;
//  * QPlatformIntegrationFactory::create("offscreen", ...) makes the
//    offscreen platform, which never asks Qt for the platform object (it
//    keeps its own pointer), so that passing calls on to it is the whole of
//    it;
//  * QSpiAccessibleBridge takes the platform's accessibility() to be itself
//    (QSpiAccessibleBridge::instance()), finds the session bus and the
//    accessibility bus itself, and stays silent without either (it never
//    starts a bus: without a display the bus library cannot start one).
// The keyboard's modifiers and the keys a key may mean are Qt's defaults,
// as the offscreen platform's are (Qt 6.8 made them protected).
#pragma once

namespace wayland {

// Makes the platform known to Qt (once; before the application object) and
// gives its name, for the application object's platform.
const char* ReadablePlatform();

}  // namespace wayland
