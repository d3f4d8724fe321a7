# The programs a site gets: every executable named vx8 or vx8-* outside tests/ and bench/, found
# once the whole project is read (so a program added in any folder is picked up without a list to
# keep), installed under /usr/bin with its manual page packaging/man/NAME.1. vx8_programs builds
# them all with what the package needs besides; ${CMAKE_BINARY_DIR}/programs.txt names each with
# its file ("NAME<TAB>PATH" a line) for the tests that run every program.
add_custom_target(vx8_programs)

function(vx8_find_programs dir out)
  set(found "")
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "EXECUTABLE" AND t MATCHES "^vx8(-[a-z0-9-]+)?$")
      list(APPEND found ${t})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${sub}")
    if(NOT rel MATCHES "^(tests|bench)(/|$)")
      vx8_find_programs("${sub}" more)
      list(APPEND found ${more})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(vx8_programs_found)
  vx8_find_programs("${CMAKE_SOURCE_DIR}" programs)
  list(SORT programs)
  set(lines "")
  foreach(p IN LISTS programs)
    string(APPEND lines "${p}\t$<TARGET_FILE:${p}>\n")
  endforeach()
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/programs.txt" CONTENT "${lines}")
  add_dependencies(vx8_programs ${programs})
  set_property(GLOBAL PROPERTY VX8_PROGRAMS ${programs})
  # Each under /usr/bin with its manual page (cmake/Package.cmake), its symbols bound at start
  # and its relocations read-only afterwards.
  install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  foreach(p IN LISTS programs)
    target_link_options(${p} PRIVATE LINKER:-z,relro,-z,now)
    vx8_install_manual(${p})
  endforeach()
endfunction()

cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL vx8_programs_found)
