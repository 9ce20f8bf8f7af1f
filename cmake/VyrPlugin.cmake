# The plug-in libraries. plugins/ holds the thirteen deliverables and nothing else, so a host
# pointed at it lists each plug-in once; test builds of the same code (the fixture, a plug-in
# with the test allocator, a fuzz target) go to test-plugins/.
set(VYR_EXPORTS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VYR_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins)
set(VYR_TEST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/test-plugins)

# Where `cmake --install` puts the plug-ins, under the prefix: a folder as FreeFrame hosts on
# the platform scan them (README.md, "Installing in a host", says why these).
if(WIN32)
  set(vyr_install_default FreeFrame)
else()
  set(vyr_install_default lib/freeframe)
endif()
set(VYR_INSTALL_PLUGIN_DIR ${vyr_install_default} CACHE STRING
    "Folder under the install prefix that receives the plug-ins")

# The thirteen deliverables, to build them alone.
add_custom_target(vyr_plugins)

# vyr_plugin_target(TARGET MODULE|EXECUTABLE SOURCES... LIBRARIES...): the sources linked with
# the libraries and the framework. A module is a library as a host loads it: plugMain exported by
# its plain name on Windows; on Linux every symbol resolved at link time, and never unloaded,
# so a host that unloads it cannot unmap the OpenMP runtime under its idle worker threads.
function(vyr_plugin_target target kind)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "SOURCES;LIBRARIES")
  if(kind STREQUAL "EXECUTABLE")
    add_executable(${target} ${arg_SOURCES})
  else()
    add_library(${target} MODULE ${arg_SOURCES})
    set_target_properties(${target} PROPERTIES PREFIX "")
    if(WIN32)
      # The .def exports the __stdcall plugMain@12 as plain plugMain; asking for that fix-up
      # keeps the linker from warning about it.
      target_sources(${target} PRIVATE ${VYR_EXPORTS_DIR}/plugin.def)
      target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
    else()
      target_link_options(${target} PRIVATE -Wl,--no-undefined -Wl,-z,nodelete)
    endif()
  endif()
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} ff_framework)
endfunction()

# vyr_add_plugin(NAME FAMILY): the deliverable NAME from NAME.cpp, the family's objects and the
# framework, in plugins/ and installed. plugMain is its only export. NAME.cpp is compiled once,
# as NAME_objects, for the deliverable and its test builds alike.
function(vyr_add_plugin name family)
  add_library(${name}_objects OBJECT ${name}.cpp)
  target_link_libraries(${name}_objects PUBLIC ${family})
  vyr_plugin_target(${name} MODULE LIBRARIES ${name}_objects ${family} ff_alloc)
  set_target_properties(${name} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VYR_PLUGIN_DIR}
    VYR_FAMILY ${family} VYR_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  if(NOT WIN32)
    target_link_options(${name} PRIVATE -Wl,--version-script=${VYR_EXPORTS_DIR}/plugin.version)
  endif()
  set_property(GLOBAL APPEND PROPERTY VYR_PLUGINS ${name})
  add_dependencies(vyr_plugins ${name})
  install(TARGETS ${name} LIBRARY DESTINATION ${VYR_INSTALL_PLUGIN_DIR})
endfunction()

# vyr_add_test_plugin(TARGET [EXECUTABLE] [LIKE PLUGIN] [SOURCES...] [LIBRARIES...]): a test
# build in test-plugins/, a module unless EXECUTABLE. LIKE adds the deliverable PLUGIN's objects
# and family. Without the version script, so a test allocator's control is exported too.
function(vyr_add_test_plugin target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXECUTABLE" "LIKE" "SOURCES;LIBRARIES")
  set(sources ${arg_SOURCES})
  set(libraries ${arg_LIBRARIES})
  if(arg_LIKE)
    get_target_property(family ${arg_LIKE} VYR_FAMILY)
    list(APPEND libraries ${arg_LIKE}_objects ${family})
  endif()
  set(kind MODULE)
  if(arg_EXECUTABLE)
    set(kind EXECUTABLE)
  endif()
  vyr_plugin_target(${target} ${kind} SOURCES ${sources} LIBRARIES ${libraries})
  set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VYR_TEST_PLUGIN_DIR}
                                             RUNTIME_OUTPUT_DIRECTORY ${VYR_TEST_PLUGIN_DIR})
endfunction()
