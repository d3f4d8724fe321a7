# What `cmake --install` puts on a machine and the Debian package CPack makes of it
# (scripts/package). The programs themselves are installed by cmake/Programs.cmake.
#
#   /usr/bin/vx8, vx8-*                   the programs
#   /usr/share/vx8/                        the shared data: gas setup file, fault sounds, certificate
#                                          picture, the simulator's scenarios, db/schema.sql
#   /usr/share/man/man1/<program>.1.gz     a manual page per program
#   /usr/share/applications/vx8.desktop    the menu entry, its icons in /usr/share/icons/hicolor
#   /usr/share/doc/vx8/                    copyright, changelog
#
# The machine's program folder /var/lib/vx8 and the group vx8 are made by the package's postinst,
# not by these rules (a DESTDIR install must not make them).
include(GNUInstallDirs)

set(VX8_SHARE_DIR ${CMAKE_INSTALL_DATADIR}/vx8)
install(FILES ${CMAKE_SOURCE_DIR}/gasconfig/VX8GasSetup.ini
              ${CMAKE_SOURCE_DIR}/records/resources/company.png
        DESTINATION ${VX8_SHARE_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/sounds/Fault.wav DESTINATION ${VX8_SHARE_DIR}/Sounds)
install(FILES ${CMAKE_SOURCE_DIR}/db/schema.sql DESTINATION ${VX8_SHARE_DIR}/db)
file(GLOB VX8_SCENARIOS ${CMAKE_SOURCE_DIR}/sim/scenarios/*.json)
install(FILES ${VX8_SCENARIOS} DESTINATION ${VX8_SHARE_DIR}/scenarios)

install(FILES ${CMAKE_SOURCE_DIR}/packaging/vx8.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/vx8-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME vx8.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/vx8.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The changelog (its top entry names this build's version) and the manual pages, compressed as
# Debian wants them (gzip -9n: no name, no time stamp).
find_program(VX8_GZIP gzip REQUIRED)
set(VX8_DOC_OUT ${CMAKE_BINARY_DIR}/package)
add_custom_target(vx8_changelog ALL
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DBUILD_NUMBER_FILE=${CMAKE_BINARY_DIR}/generated/BuildNumber.h
          -DRELEASE=${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}
          -DIN=${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in -DOUT=${VX8_DOC_OUT}/changelog.gz -DGZIP=${VX8_GZIP}
          -P ${CMAKE_SOURCE_DIR}/cmake/Changelog.cmake
  BYPRODUCTS ${VX8_DOC_OUT}/changelog.gz
  COMMENT "Changelog")
add_dependencies(vx8_changelog vx8_buildnumber)
add_dependencies(vx8_programs vx8_changelog)
install(FILES ${VX8_DOC_OUT}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vx8)

# A manual page for a program: packaging/man/<program>.1 (called for every program found).
function(vx8_install_manual program)
  set(page ${CMAKE_SOURCE_DIR}/packaging/man/${program}.1)
  if(NOT EXISTS ${page})
    message(WARNING "The program ${program} has no manual page: write packaging/man/${program}.1 "
                    "(tst_package fails without it).")
    return()
  endif()
  set(out ${VX8_DOC_OUT}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VX8_DOC_OUT}/man
    COMMAND ${VX8_GZIP} -9n -c ${page} > ${out}
    DEPENDS ${page}
    COMMENT "Manual page ${program}(1)")
  add_custom_target(vx8_manual_${program} ALL DEPENDS ${out})
  add_dependencies(vx8_programs vx8_manual_${program})
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

# The package: cpack in the build folder (scripts/package). Only what the rules above install
# goes in; nothing is built by cpack (scripts/package builds vx8_programs first).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vx8)
set(CPACK_PACKAGE_VENDOR Calderwick)
set(CPACK_PACKAGE_CONTACT "Calderwick VX8 developers <vx8@calderwick.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "test station for Kor7 gas detectors in their docking stations")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "VX8 drives the docking stations (docks) attached to a workstation by USB or
over Ethernet. Every Kor7 gas detector placed in a dock goes through the test
cycle: its memory is read and checked, its template applied, the dock runs
the bump test or calibration, the result is shown, the instrument's logs are
downloaded, and everything goes to a PostgreSQL results database.
Certificates are printed when the options ask for it.

The package holds the program vx8, the dock simulator vx8-docksim for
training and demonstrations, and the tools vx8-dbsettings, vx8-dockdefs and
vx8-firmware-files. The programs keep their files in /var/lib/vx8, of the
group vx8 that operators join.")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries the programs link, found by dpkg-shlibdeps, and what they load at run time: the
# window system's platform plugin, the SQLite driver of the dock definitions; adduser for the group.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, qt6-qpa-plugins, libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/packaging/debian/postinst
                                       ${CMAKE_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The version with this build's number (known only once built): cmake/PackageVersion.cmake reads it.
set(CPACK_VX8_BUILD_NUMBER_FILE ${CMAKE_BINARY_DIR}/generated/BuildNumber.h)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/PackageVersion.cmake)
include(CPack)
