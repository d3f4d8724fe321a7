# Writes OUT, the compressed changelog, from IN: its top entry gets this build's version and the
# date of the checked-out commit (the date of now outside a git checkout). Run at every build; the
# file is rewritten only when its text changes.
include(${CMAKE_CURRENT_LIST_DIR}/VersionFromBuild.cmake)
vx8_version_from_build(version "${BUILD_NUMBER_FILE}" "${RELEASE}")
execute_process(COMMAND git log -1 --format=%aD
                WORKING_DIRECTORY "${SOURCE_DIR}"
                OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
                RESULT_VARIABLE result ERROR_QUIET)
if(NOT result EQUAL 0 OR date STREQUAL "")
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(VX8_PACKAGE_VERSION "${version}")
set(VX8_BUILD_NUMBER "${version_NUMBER}")
set(VX8_RELEASE "${RELEASE}")
set(VX8_DATE "${date}")
# configure_file leaves the text alone when it did not change, and so the compressed file.
configure_file("${IN}" "${OUT}.txt" @ONLY)
if(NOT EXISTS "${OUT}" OR "${OUT}.txt" IS_NEWER_THAN "${OUT}")
  execute_process(COMMAND "${GZIP}" -9n -c "${OUT}.txt" OUTPUT_FILE "${OUT}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${OUT}.txt")
  endif()
endif()
