# What `cmake --install` puts where: the program, its desktop entry, its icon
# in the hicolor theme, the manual page, the bash completion, the AppStream
# metainfo, an example autostart entry and the licence.
include(GNUInstallDirs)

install(TARGETS brask RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program proper, which the executable loads from ../lib/brask beside
# its own folder: a fixed place, not the multiarch library folder.
set(BRASK_INSTALL_PROGRAMDIR lib/brask)
if(TARGET brask_program)
  install(TARGETS brask_program brask_wayland_hold LIBRARY DESTINATION ${BRASK_INSTALL_PROGRAMDIR})
endif()

set(BRASK_DATADIR ${CMAKE_INSTALL_DATAROOTDIR})
install(FILES resources/brask.desktop DESTINATION ${BRASK_DATADIR}/applications)
install(FILES resources/com.example.brask.metainfo.xml DESTINATION ${BRASK_DATADIR}/metainfo)
install(FILES resources/brask-autostart.desktop DESTINATION ${BRASK_DATADIR}/brask/autostart
  RENAME brask.desktop)
install(FILES LICENSE DESTINATION ${BRASK_DATADIR}/doc/brask RENAME copyright)

# The bash completion, where bash-completion looks for it: its own
# completionsdir under our prefix when its pkg-config file is there, else
# share/bash-completion/completions.  Kept relative to the prefix, so that
# `cmake --install --prefix` moves it too.
set(BRASK_BASH_COMPLETIONDIR ${BRASK_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --define-variable=prefix=${CMAKE_INSTALL_PREFIX}
      --variable=completionsdir bash-completion
    OUTPUT_VARIABLE completionsdir OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(status EQUAL 0 AND completionsdir)
    set(BRASK_BASH_COMPLETIONDIR "${completionsdir}")
    string(LENGTH "${CMAKE_INSTALL_PREFIX}/" length)
    string(SUBSTRING "${completionsdir}" 0 ${length} head)
    if(head STREQUAL "${CMAKE_INSTALL_PREFIX}/")
      string(SUBSTRING "${completionsdir}" ${length} -1 BRASK_BASH_COMPLETIONDIR)
    endif()
  endif()
endif()
install(FILES resources/brask.bash-completion DESTINATION ${BRASK_BASH_COMPLETIONDIR} RENAME brask)

# The icon, drawn as pixels in resources/*.xpm, scaled pixel for pixel into
# the theme's sizes at build time: the 16-pixel drawing for 16, the 32-pixel
# drawing for the others.
add_executable(brask_icon_png resources/IconToPng.cpp)
target_link_libraries(brask_icon_png PRIVATE Qt6::Gui)
set(BRASK_ICON_PNGS)
foreach(size 16 32 48 64 128)
  if(size EQUAL 16)
    set(drawing ${PROJECT_SOURCE_DIR}/resources/brask16.xpm)
  else()
    set(drawing ${PROJECT_SOURCE_DIR}/resources/brask32.xpm)
  endif()
  set(png ${PROJECT_BINARY_DIR}/icons/${size}x${size}/brask.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
    COMMAND brask_icon_png ${drawing} ${png} ${size}
    DEPENDS brask_icon_png ${drawing}
    COMMENT "Drawing the ${size}x${size} icon"
    VERBATIM)
  list(APPEND BRASK_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${BRASK_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()

# The manual page, compressed as Debian ships manual pages.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(BRASK_MANPAGE ${PROJECT_BINARY_DIR}/man/brask.1.gz)
add_custom_command(OUTPUT ${BRASK_MANPAGE}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/resources/brask.1 ${PROJECT_BINARY_DIR}/man/brask.1
  COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${PROJECT_BINARY_DIR}/man/brask.1
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/brask.1
  COMMENT "Compressing the manual page"
  VERBATIM)
install(FILES ${BRASK_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The release history, in the form and place Debian wants for a package of
# its own making.
set(BRASK_CHANGELOG ${PROJECT_BINARY_DIR}/doc/changelog.gz)
add_custom_command(OUTPUT ${BRASK_CHANGELOG}
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/cmake/changelog ${PROJECT_BINARY_DIR}/doc/changelog
  COMMAND ${GZIP_EXECUTABLE} -9 -n -f ${PROJECT_BINARY_DIR}/doc/changelog
  DEPENDS ${PROJECT_SOURCE_DIR}/cmake/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
install(FILES ${BRASK_CHANGELOG} DESTINATION ${BRASK_DATADIR}/doc/brask)

add_custom_target(brask_data ALL DEPENDS ${BRASK_ICON_PNGS} ${BRASK_MANPAGE} ${BRASK_CHANGELOG})
