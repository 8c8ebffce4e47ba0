# `cpack -G DEB` in a build folder: a Debian package of what cmake/Install.cmake
# installs, its dependencies worked out from the libraries the binaries load.
set(CPACK_PACKAGE_NAME brask)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The upstream version and the revision of its Debian packaging: 1.0-1.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The maker, as the About panel names it, with the contact address it shows
# (the package's Maintainer), and the maker's web page for Brask.
set(CPACK_PACKAGE_VENDOR "Tessarine")
set(CPACK_PACKAGE_CONTACT "Tessarine <brask@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop locker for X11 desktops")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.example.com/brask/")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# No maintainer scripts: nothing needs doing on install or removal.  The
# dependencies on libraries, the stripped sections and the Debian changelog
# come from cmake/DebianStaging.cmake, which says why CPack's own dependency
# step is off.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_BRASK_DEBIAN_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog.Debian)
set(CPACK_BRASK_LINTIAN_OVERRIDES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake)
# Qt's X11 platform plugin is loaded at run time, so no library names it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
# The long description, one paragraph a line group; CPack indents it and
# marks the empty line between paragraphs as Debian wants.
set(CPACK_PACKAGE_DESCRIPTION
"While the desktop is locked, Brask holds the keyboard, keeps the mouse
pointer inside its own small window and disables every button but Unlock
and Help; the right password releases it.

It sets a first password and a hint on its first start, changes the
password, hides behind a notification-area icon, and can be asked to lock
from the command line (brask --lock), for idle timers and shortcuts.")

# `cpack --config CPackSourceConfig.cmake`: the sources, without the version
# control folder and the build folders.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.git$" "/build/" "/build-[^/]*/" "\\.swp$")

include(CPack)
