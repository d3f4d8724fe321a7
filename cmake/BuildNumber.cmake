# Writes OUT (a header with the build number) at every build, keeping the file untouched when the
# number did not change. The number: VX8_BUILD_NUMBER from the environment (a build server's
# counter), else the number of commits in the history of the source tree's checked-out commit,
# else 0 (a tree that is not a git checkout).
set(number "$ENV{VX8_BUILD_NUMBER}")
if(NOT number MATCHES "^[0-9]+$")
  execute_process(COMMAND git rev-list --count HEAD
                  WORKING_DIRECTORY "${SOURCE_DIR}"
                  OUTPUT_VARIABLE number OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE result ERROR_QUIET)
  if(NOT result EQUAL 0 OR NOT number MATCHES "^[0-9]+$")
    set(number 0)
  endif()
endif()
# The version resource keeps 16-bit numbers.
math(EXPR number "${number} % 65536")
set(text "#pragma once\n\n// Generated at every build by cmake/BuildNumber.cmake.\nnamespace vx8 {\ninline constexpr int BuildNumber = ${number};\n} // namespace vx8\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
