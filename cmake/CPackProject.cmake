# Read by cpack as it starts each generator.
#   - Every file is dated by the packaging's latest changelog entry unless
#     SOURCE_DATE_EPOCH is set already, so that two runs give the same bytes.
#   - Only the Debian package is staged as debhelper would stage it.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_BRASK_SOURCE_DATE_EPOCH}")
endif()
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PRE_BUILD_SCRIPTS "${CPACK_BRASK_DEBIAN_STAGING}")
endif()
