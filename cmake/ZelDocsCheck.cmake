# Fails when doxygen finds anything undocumented or wrongly documented in
# the public headers: an export without its contract, a parameter or an
# answer left out, a macro, type or field without a word.
#
#   cmake -DDOXYGEN=<doxygen> -DDOXYFILE=<configured Doxyfile>
#         -DSOURCE_DIR=<source tree> -DWORK_DIR=<scratch directory>
#         [-DSELF_TEST=ON] -P ZelDocsCheck.cmake
#
# With SELF_TEST the check runs on a copy of the headers to which one
# undocumented export has been added, and passes only when it fails there
# and names that export and its file: a check that cannot fail checks
# nothing.
foreach(variable DOXYGEN DOXYFILE SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "ZelDocsCheck.cmake needs -D${variable}=...")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(log ${WORK_DIR}/warnings.log)
# Doxygen reads the parameter documentation while it writes HTML or man
# pages (not XML), so the check writes man pages for the parameter checks to
# see it.
set(overrides "@INCLUDE = ${DOXYFILE}
OUTPUT_DIRECTORY = ${WORK_DIR}/out
GENERATE_HTML = NO
GENERATE_MAN = YES
MAN_LINKS = NO
WARN_LOGFILE = ${log}
WARN_AS_ERROR = NO
QUIET = YES
")

set(probe ZelUndocumentedProbe)
if(SELF_TEST)
  # The headers as they are, and one export more at the end of one of them.
  file(COPY ${SOURCE_DIR}/include/zel DESTINATION ${WORK_DIR}/include)
  set(probed ${WORK_DIR}/include/zel/memory.h)
  file(READ ${probed} text)
  string(REPLACE "ZEL_EXTERN_C_END"
         "ZEL_API int32_t ZEL_CALL ${probe}(uint32_t size);\n\n/** @brief Documented, but not its parameter.\n *  @return 0. */\nZEL_API int32_t ZEL_CALL ZelUndocumentedParameterProbe(int32_t level);\n\nZEL_EXTERN_C_END"
         text "${text}")
  file(WRITE ${probed} "${text}")
  # A new header that nobody documented at all: doxygen says nothing about
  # the members of an undocumented file, so the check looks for that itself.
  file(WRITE ${WORK_DIR}/include/zel/probe.h
       "#include \"platform.h\"\nZEL_API int32_t ZEL_CALL ZelUndocumentedHeaderProbe(void);\n")
  string(APPEND overrides "INPUT = ${WORK_DIR}/include/zel\n"
                          "STRIP_FROM_PATH = ${WORK_DIR}\n"
                          "INCLUDE_PATH = ${WORK_DIR}/include\n")
  set(shown_root ${WORK_DIR})
else()
  set(shown_root ${SOURCE_DIR})
endif()
file(WRITE ${WORK_DIR}/Doxyfile "${overrides}")

execute_process(COMMAND ${DOXYGEN} ${WORK_DIR}/Doxyfile
                WORKING_DIRECTORY ${WORK_DIR}
                RESULT_VARIABLE status
                OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "doxygen failed (${status}):\n${output}")
endif()

set(warnings "")
if(EXISTS ${log})
  file(READ ${log} warnings)
endif()
string(STRIP "${warnings}" warnings)

# Doxygen warns about the members of documented files only: a header without
# its @file comment would let every export in it through.
if(SELF_TEST)
  set(checked_root ${WORK_DIR})
else()
  set(checked_root ${SOURCE_DIR})
endif()
file(GLOB headers ${checked_root}/include/zel/*.h ${checked_root}/include/zel/*.hpp)
foreach(header IN LISTS headers)
  file(READ ${header} text)
  if(NOT text MATCHES "@file")
    string(REGEX MATCHALL "ZEL_CALL \\*?[A-Za-z_][A-Za-z0-9_]*\\(" exports "${text}")
    string(REGEX REPLACE "ZEL_CALL \\*?" "" exports "${exports}")
    string(REPLACE "(" "" exports "${exports}")
    string(REPLACE ";" ", " exports "${exports}")
    if(exports STREQUAL "")
      set(exports "none")
    endif()
    string(APPEND warnings "\n${header}:1: warning: the header has no /** @file ... */ comment, so "
                           "nothing in it is checked (exports: ${exports})")
  endif()
endforeach()
string(STRIP "${warnings}" warnings)
# Paths as a contributor reads them: relative to the tree checked; doxygen
# says some things twice.
string(REPLACE "${shown_root}/" "" warnings "${warnings}")
string(REPLACE ";" "<semicolon>" warnings "${warnings}")
string(REGEX MATCHALL "[^\n]+" warning_lines "${warnings}")
list(REMOVE_DUPLICATES warning_lines)
list(JOIN warning_lines "\n" warnings)
string(REPLACE "<semicolon>" ";" warnings "${warnings}")

if(SELF_TEST)
  if(warnings STREQUAL "")
    message(FATAL_ERROR "the check passed headers that declare the undocumented export ${probe}")
  endif()
  foreach(expected "include/zel/memory.h" "${probe}" "ZelUndocumentedParameterProbe"
                   "include/zel/probe.h" "ZelUndocumentedHeaderProbe")
    string(FIND "${warnings}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "the check failed without naming ${expected}:\n${warnings}")
    endif()
  endforeach()
  message(NOTICE "the check refuses an undocumented export:\n${warnings}")
  return()
endif()

if(NOT warnings STREQUAL "")
  string(REGEX MATCHALL "[^\n]+" lines "${warnings}")
  list(LENGTH lines count)
  # NOTICE prints the lines as they are, one file:line: text per problem.
  message(NOTICE "${warnings}")
  message(FATAL_ERROR
    "The public headers have ${count} documentation problem(s), listed above. Every export "
    "of include/zel/ needs its contract in a /** ... */ comment: what it does, @param for "
    "each argument (what is written to a caller's buffer, and its size), @return or @retval "
    "for the answer and every error; every header needs its @file comment, and every macro, "
    "type and field a comment too.")
endif()
message(STATUS "every export, parameter and answer of the public headers is documented")
