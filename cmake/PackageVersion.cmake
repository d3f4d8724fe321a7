# Read by cpack: the package's version is the one the programs report (this build's number as its
# fourth part).
include(${CMAKE_CURRENT_LIST_DIR}/VersionFromBuild.cmake)
vx8_version_from_build(version "${CPACK_VX8_BUILD_NUMBER_FILE}"
                       "${CPACK_PACKAGE_VERSION_MAJOR}.${CPACK_PACKAGE_VERSION_MINOR}.${CPACK_PACKAGE_VERSION_PATCH}")
set(CPACK_PACKAGE_VERSION "${version}")
set(CPACK_DEBIAN_PACKAGE_VERSION "${version}")
