# The layers of the program, each a static library of one folder.  What a
# layer may use is its link line: brask_layer(<target> <folder> USES <layers>
# LIBS <outside libraries>).  Configuring stops when a file of a layer
# includes a header of a layer that its link line does not name, so the link
# lines are the rule, not a description of it.  EXCLUDE names files of the
# folder built elsewhere.

# Fails when a file in files includes a header of app/, window/, system/ or a
# platform/ folder other than its own folder and those of the layers it uses.
function(brask_check_includes target folder uses files)
  set(allowed ${folder})
  foreach(layer ${uses})
    get_target_property(f ${layer} BRASK_LAYER_FOLDER)
    list(APPEND allowed ${f})
  endforeach()
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"(app|window|system|platform/[a-z0-9]+)/")
    foreach(line ${includes})
      string(REGEX MATCH "\"(platform/[a-z0-9]+|app/stage|app|window|system)/" found "${line}")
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
  cmake_parse_arguments(L "" "" "USES;LIBS;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  foreach(excluded ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${PROJECT_SOURCE_DIR}/${folder}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${L_USES} ${L_LIBS})
  set_target_properties(${target} PROPERTIES AUTOMOC ON BRASK_LAYER_FOLDER ${folder})
  brask_check_includes(${target} ${folder} "${L_USES}" "${sources}")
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
