# zel_add_driver(<target> OUTPUT_NAME <name> [OUTPUT_DIRECTORY <dir>] [INSTALL]
#                SOURCES <files...> [LIBRARIES <libs...>])
#
# Builds a driver module: an ELF shared object named <name>.zln that
# exports ZelMain and links the runtime library. Modules that are INSTALLed
# go to <libdir>/zel/drivers and find the library through their RPATH.
function(zel_add_driver target)
  cmake_parse_arguments(ARG "INSTALL" "OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  if(NOT ARG_OUTPUT_DIRECTORY)
    set(ARG_OUTPUT_DIRECTORY ${ZEL_OUTPUT_DRIVERDIR})
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE zeldflt ${ARG_LIBRARIES})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".zln"
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIRECTORY}
    BUILD_RPATH "${ZEL_OUTPUT_LIBDIR}"
    INSTALL_RPATH "$ORIGIN/../..")
  if(ARG_INSTALL)
    # The build's driver folder lies where the installed one does, beside
    # the library: one RPATH serves both. A build RPATH that the install
    # rewrites would end in an empty entry, which ld.so reads as the
    # current directory.
    if(ARG_OUTPUT_DIRECTORY STREQUAL ZEL_OUTPUT_DRIVERDIR)
      set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
    endif()
    install(TARGETS ${target} LIBRARY DESTINATION ${ZEL_INSTALL_DRIVERDIR})
  endif()
endfunction()
