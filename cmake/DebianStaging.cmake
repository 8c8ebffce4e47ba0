# Run by cpack once the files are staged, before the Debian package is made:
# what a package adds to the installed tree, as debhelper would.
#   - the dependencies, worked out by dpkg-shlibdeps from the libraries the
#     binaries load, put before the ones named by hand;
#   - the binaries without the sections a package leaves out (.comment,
#     .note), as dh_strip removes them;
#   - the packaging's own changelog, changelog.Debian.gz, and the tags
#     lintian is told to pass over (debian/brask.lintian-overrides).
#
# CPack's own dependency step (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) is not used
# because it also adds maintainer scripts that run ldconfig for any shared
# library under /usr/lib, even one in a folder of its own (/usr/lib/brask)
# that ldconfig never reads; those scripts would leave the package in the
# "rc" state after `apt remove`.
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(usr "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
# The binaries: every staged file that starts as an ELF file does.
set(binaries)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${root}/*")
foreach(file IN LISTS staged)
  if(NOT IS_SYMLINK "${file}")
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46")
      list(APPEND binaries "${file}")
    endif()
  endif()
endforeach()
if(NOT binaries)
  message(FATAL_ERROR "no binaries staged under ${root}")
endif()

find_program(DPKG_SHLIBDEPS dpkg-shlibdeps REQUIRED)
# dpkg-shlibdeps wants to run where debian/control is, and finds the
# package's own folder by DEBIAN/.
file(WRITE "${root}/debian/control" "")
file(MAKE_DIRECTORY "${root}/DEBIAN")
execute_process(COMMAND ${DPKG_SHLIBDEPS} --ignore-missing-info -O ${binaries}
  WORKING_DIRECTORY "${root}"
  OUTPUT_VARIABLE shlibs ERROR_VARIABLE errors RESULT_VARIABLE status
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${root}/debian" "${root}/DEBIAN")
if(NOT status EQUAL 0 OR NOT shlibs MATCHES "shlibs:Depends=([^\n]+)")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}, ${CPACK_DEBIAN_PACKAGE_DEPENDS}")

find_program(OBJCOPY objcopy REQUIRED)
foreach(binary IN LISTS binaries)
  execute_process(COMMAND ${OBJCOPY} --remove-section=.comment --remove-section=.note "${binary}"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "objcopy ${binary} failed (${status})")
  endif()
endforeach()

set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
file(COPY_FILE "${CPACK_BRASK_DEBIAN_CHANGELOG}" "${doc}/changelog.Debian")
execute_process(COMMAND gzip -9 -n -f "${doc}/changelog.Debian" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip changelog.Debian failed (${status})")
endif()

# What lintian is told to pass over, each with its reason.
file(MAKE_DIRECTORY "${usr}/share/lintian/overrides")
file(COPY_FILE "${CPACK_BRASK_LINTIAN_OVERRIDES}" "${usr}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")
