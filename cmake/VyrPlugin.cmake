# vyr_add_plugin(NAME FAMILY): the plug-in library NAME from effects/FAMILY/NAME.cpp, the
# family's objects and the framework. plugMain is its only export.
set(VYR_EXPORTS_DIR ${CMAKE_CURRENT_LIST_DIR})

function(vyr_add_plugin name family)
  add_library(${name} MODULE ${name}.cpp)
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_libraries(${name} PRIVATE ${family} ff_framework ff_alloc)
  if(WIN32)
    # The .def exports the __stdcall plugMain@12 as plain plugMain; asking for that fix-up
    # keeps the linker from warning about it.
    target_sources(${name} PRIVATE ${VYR_EXPORTS_DIR}/plugin.def)
    target_link_options(${name} PRIVATE -Wl,--enable-stdcall-fixup)
  else()
    # nodelete: a host that unloads the library must not unmap the OpenMP runtime under its
    # idle worker threads.
    target_link_options(${name} PRIVATE
      -Wl,--version-script=${VYR_EXPORTS_DIR}/plugin.version -Wl,--no-undefined
      -Wl,-z,nodelete)
  endif()
  set_property(TARGET ${name} PROPERTY VYR_FAMILY ${family})
  set_property(TARGET ${name} PROPERTY VYR_SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
  set_property(GLOBAL APPEND PROPERTY VYR_PLUGINS ${name})
endfunction()
