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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop locker for X11 desktops and Wayland sessions")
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
# The packaging's changelog and lintian overrides are the ones of debian/,
# which dpkg-buildpackage builds the same package from.
set(CPACK_BRASK_DEBIAN_CHANGELOG ${PROJECT_SOURCE_DIR}/debian/changelog)
set(CPACK_BRASK_LINTIAN_OVERRIDES ${PROJECT_SOURCE_DIR}/debian/brask.lintian-overrides)
set(CPACK_BRASK_DEBIAN_STAGING ${CMAKE_CURRENT_LIST_DIR}/DebianStaging.cmake)
# The same sources make the same bytes: every file in a package, and the
# package itself, is dated by the packaging's latest changelog entry (as
# dpkg-buildpackage dates them), unless SOURCE_DATE_EPOCH says otherwise.
file(STRINGS ${CPACK_BRASK_DEBIAN_CHANGELOG} trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*>  " "" changelog_date "${trailer}")
execute_process(COMMAND date -d "${changelog_date}" +%s
  OUTPUT_VARIABLE CPACK_BRASK_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT CPACK_BRASK_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "debian/changelog: no date in its latest entry ('${trailer}')")
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/CPackProject.cmake)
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
# Each pattern is a regular expression that CPack reads back from
# CPackSourceConfig.cmake, so its backslash is written twice over here.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.git$" "/build/" "/build-[^/]*/" "/obj-[^/]*/" "\\\\.swp$")

include(CPack)
