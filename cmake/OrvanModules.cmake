# Module edges, kept by the compiler.
#
# Every module (platform, ri, log, config, dialogs, engine, aux, api, the
# dialogs libraries' parts, the programs' parts, termsim) is one target whose
# public include folder lives in the build tree and holds only the module's
# own source folder, linked under its usual name ("ri/Conv.h",
# "engine/Ppad.h", "dorvixrun/Verbs.h"). A module sees its own headers and
# those of the modules it links, and nothing above it: an include of an upper
# module does not compile. The public headers of include/orvan/ are the one
# folder everyone may see (target orvan_public).

add_library(orvan_public INTERFACE)
target_include_directories(orvan_public INTERFACE
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include> $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# orvan_module_includes(<target> <name> <folder> [HEADERS <name/header>...])
# Gives <target> the include folder that exposes <folder> as "<name>/...",
# plus single headers of another folder (path relative to core/) that the
# module builds itself.
function(orvan_module_includes target name folder)
  cmake_parse_arguments(M "" "" "HEADERS" ${ARGN})
  set(root ${CMAKE_BINARY_DIR}/modules/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  foreach(header IN LISTS M_HEADERS)
    get_filename_component(dir ${header} DIRECTORY)
    file(MAKE_DIRECTORY ${root}/${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/core/${header} ${root}/${header} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# orvan_module_edges(<target> ALLOWED <header> FORBIDDEN <header>...)
# Tests that a source of the module compiles with a header it may include
# and does not compile with each header of a module above it. The checks
# build targets of this build tree, one at a time; a build without tests
# has none.
function(orvan_module_edges target)
  if(NOT ORVAN_TESTS)
    return()
  endif()
  cmake_parse_arguments(E "" "ALLOWED" "FORBIDDEN" ${ARGN})
  set(n 0)
  foreach(header IN ITEMS ${E_ALLOWED} ${E_FORBIDDEN})
    set(check edge_${target}_${n})
    set(source ${CMAKE_BINARY_DIR}/module-edges/${check}.cpp)
    file(WRITE ${source}.in "#include \"${header}\"\nint ModuleEdge${n}() { return 0; }\n")
    configure_file(${source}.in ${source} COPYONLY)
    add_library(${check} OBJECT EXCLUDE_FROM_ALL ${source})
    target_link_libraries(${check} PRIVATE ${target})
    string(REPLACE "/" "_" what ${header})
    if(header STREQUAL E_ALLOWED)
      set(test ModuleEdges.${target}_includes_${what})
    else()
      set(test ModuleEdges.${target}_cannot_include_${what})
    endif()
    add_test(NAME ${test} COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target ${check})
    set_tests_properties(${test} PROPERTIES LABELS unit RESOURCE_LOCK build_tree)
    if(NOT header STREQUAL E_ALLOWED)
      set_tests_properties(${test} PROPERTIES WILL_FAIL TRUE)
    endif()
    math(EXPR n "${n} + 1")
  endforeach()
endfunction()

# orvan_loaded_name(<var> <library target>): the file name our programs and
# libraries load that library by: its SONAME file (libzelvan.so.2), which its
# run-time package holds, not the plain development link; the DLL's own name
# on Windows.
function(orvan_loaded_name var target)
  if(WIN32)
    set(${var} "${target}.dll" PARENT_SCOPE)
  else()
    set(${var} "$<TARGET_SONAME_FILE_NAME:${target}>" PARENT_SCOPE)
  endif()
endfunction()

# orvan_exports(<library> <map>): the library exports the global names of its
# linker map and nothing else: through the map as a version script on Linux;
# on Windows through a module-definition file written from the map's names,
# so the two cannot drift apart (undecorated: the functions are plain C, and
# --kill-at keeps any name free of a 32-bit stdcall decoration all the same).
function(orvan_exports library map)
  set_property(TARGET ${library} APPEND PROPERTY LINK_DEPENDS ${map})
  if(NOT WIN32)
    target_link_options(${library} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined -Wl,--version-script=${map})
    return()
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${map})
  file(READ ${map} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX MATCH "global:([^}]*)local:" global_part "${text}")
  if(NOT global_part)
    message(FATAL_ERROR "${map} has no global: part")
  endif()
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${CMAKE_MATCH_1}")
  set(def "LIBRARY ${library}.dll\nEXPORTS\n")
  foreach(name IN LISTS names)
    string(APPEND def "  ${name}\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${library}.def)
  file(CONFIGURE OUTPUT ${file} CONTENT "${def}")
  target_sources(${library} PRIVATE ${file})
  target_link_options(${library} PRIVATE -Wl,--exclude-all-symbols -Wl,--no-undefined
                      $<$<STREQUAL:${CMAKE_SYSTEM_PROCESSOR},x86>:-Wl,--kill-at>)
endfunction()
