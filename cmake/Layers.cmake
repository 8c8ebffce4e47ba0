# The layers of the program, each a static library of one folder.  What a
# layer may use is its link line: brask_layer(<target> <folder> USES <layers>
# LIBS <outside libraries> PRIVATE_LIBS <outside libraries>).  Configuring
# stops when a file of a layer includes a header of a layer that its link
# line does not name, or a header of an outside library (Qt, xcb and Xlib,
# libwayland, xkbcommon) that its own LIBS do not name, so the link lines
# are the rule, not a description of it.  The layers a layer uses bring
# their outside libraries to the link, but not to its includes: a layer
# that includes Qt names Qt itself.  Either spelling of an include counts,
# "..." and <...>.  EXCLUDE names files of the folder built elsewhere.

# The headers of each outside library the program links, as regular
# expressions over what is between the include's brackets.  A header that
# belongs to none of them is the system's (libc, the C++ library, Linux).
set(BRASK_OUTSIDE_FAMILIES Qt QtGui QtGuiPrivate QtWidgets QtDBus Xlib xcb wayland xkbcommon)
set(BRASK_HEADERS_Qt "^Q[A-Za-z0-9]*$" "^Qt[A-Za-z]*/" "^q[a-z_]+\\.h$" "^qpa/")
set(BRASK_HEADERS_QtGui "^QtGui/")
set(BRASK_HEADERS_QtGuiPrivate "^QtGui/private/" "^qpa/")
set(BRASK_HEADERS_QtWidgets "^QtWidgets/")
set(BRASK_HEADERS_QtDBus "^QtDBus/" "^QDBus")
set(BRASK_HEADERS_Xlib "^X11/")
set(BRASK_HEADERS_xcb "^xcb/")
set(BRASK_HEADERS_wayland "^wayland-")
set(BRASK_HEADERS_xkbcommon "^xkbcommon/")

# The families of headers an outside library of a link line gives.
function(brask_families_of libs out)
  set(families)
  foreach(lib ${libs})
    if(lib MATCHES "^Qt6::(Core|Gui|Widgets|DBus|GuiPrivate)$")
      list(APPEND families Qt)
      if(lib STREQUAL "Qt6::Gui")
        list(APPEND families QtGui)
      elseif(lib STREQUAL "Qt6::GuiPrivate")
        list(APPEND families QtGui QtGuiPrivate)
      elseif(lib STREQUAL "Qt6::Widgets")
        list(APPEND families QtGui QtWidgets)
      elseif(lib STREQUAL "Qt6::DBus")
        list(APPEND families QtDBus)
      endif()
    elseif(lib STREQUAL "PkgConfig::XCB")
      list(APPEND families xcb Xlib)
    elseif(lib STREQUAL "PkgConfig::CORE_XCB")
      list(APPEND families xcb)
    elseif(lib STREQUAL "PkgConfig::WAYLAND")
      list(APPEND families wayland xkbcommon)
    elseif(lib STREQUAL "PkgConfig::WAYLAND_CLIENT_ONLY")
      list(APPEND families wayland)
    elseif(NOT lib STREQUAL "${CMAKE_DL_LIBS}")
      message(FATAL_ERROR "cmake/Layers.cmake: no headers known for the outside library ${lib}")
    endif()
  endforeach()
  set(${out} ${families} PARENT_SCOPE)
endfunction()

# Fails when a file in files includes a header of an outside library that
# libs do not name.
function(brask_check_outside_includes target libs files)
  brask_families_of("${libs}" granted)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*<")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*<([^>]+)>.*$" "\\1" header "${line}")
      # The most particular family decides: a private Qt header needs
      # Qt's private part, whatever else of Qt the layer names.
      set(needed)
      foreach(family ${BRASK_OUTSIDE_FAMILIES})
        foreach(pattern ${BRASK_HEADERS_${family}})
          if(header MATCHES "${pattern}")
            set(needed ${family})
          endif()
        endforeach()
      endforeach()
      if(needed AND NOT needed IN_LIST granted)
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        message(FATAL_ERROR "${shown} includes <${header}>, a header of ${needed}, which ${target} does not "
                            "name among its own libraries (${libs})")
      endif()
    endforeach()
  endforeach()
endfunction()

# Fails when a file in files includes a header of app/, window/, system/ or a
# platform/ folder other than its own folder and those of the layers it uses.
function(brask_check_includes target folder uses files)
  set(allowed ${folder})
  foreach(layer ${uses})
    get_target_property(f ${layer} BRASK_LAYER_FOLDER)
    list(APPEND allowed ${f})
  endforeach()
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](app|window|system|platform/[a-z0-9]+)/")
    foreach(line ${includes})
      string(REGEX MATCH "[\"<](platform/[a-z0-9]+|app/stage|app|window|system)/" found "${line}")
      set(dep ${CMAKE_MATCH_1})
      if(NOT dep IN_LIST allowed)
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        message(FATAL_ERROR "${shown} includes a header of ${dep}, which ${target} does not link "
                            "(it may use: ${allowed})")
      endif()
    endforeach()
  endforeach()
endfunction()

function(brask_layer target folder)
  cmake_parse_arguments(L "" "" "USES;LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  foreach(excluded ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${folder}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${L_USES} ${L_LIBS})
  if(L_PRIVATE_LIBS)
    target_link_libraries(${target} PRIVATE ${L_PRIVATE_LIBS})
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON BRASK_LAYER_FOLDER ${folder})
  brask_check_includes(${target} ${folder} "${L_USES}" "${sources}")
  brask_check_outside_includes(${target} "${L_LIBS};${L_PRIVATE_LIBS}" "${sources}")
endfunction()

# Every folder of platform/ is a layer of the table.
function(brask_check_platform_folders)
  file(GLOB folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/platform/*)
  foreach(dir ${folders})
    if(IS_DIRECTORY ${dir})
      file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${dir})
      set(known FALSE)
      foreach(layer ${ARGN})
        get_target_property(f ${layer} BRASK_LAYER_FOLDER)
        if(f STREQUAL folder)
          set(known TRUE)
        endif()
      endforeach()
      if(NOT known)
        message(FATAL_ERROR "${folder} is not a layer: add it to the table in CMakeLists.txt")
      endif()
    endif()
  endforeach()
endfunction()
