# Installs the reference component of the build into PREFIX and checks that
# the HTML entry page and the man pages of the families are there.
#
#   cmake -DBUILD_DIR=<build> -DPREFIX=<scratch prefix> -DDOCDIR=<docdir>
#         -DMANDIR=<mandir> -P ZelDocsInstallCheck.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                        --component zel_docs
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${status}):\n${output}")
endif()
set(expected
  ${PREFIX}/${DOCDIR}/html/index.html
  ${PREFIX}/${DOCDIR}/html/tags_8h.html
  ${PREFIX}/${MANDIR}/man3/zel_tags.3zel
  ${PREFIX}/${MANDIR}/man3/ZelTagGetAscii.3zel
  ${PREFIX}/${MANDIR}/man3/ZM_PUT_DATA.3zel)
# Doxygen's pages of struct fields have names like Size and Error: not
# installed.
if(EXISTS ${PREFIX}/${MANDIR}/man3/Size.3zel)
  message(FATAL_ERROR "installed the man page of a struct field: ${PREFIX}/${MANDIR}/man3/Size.3zel")
endif()
foreach(file IN LISTS expected)
  if(NOT EXISTS ${file})
    file(GLOB_RECURSE installed RELATIVE ${PREFIX} ${PREFIX}/*)
    list(LENGTH installed count)
    message(FATAL_ERROR "not installed: ${file} (${count} files installed)")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
