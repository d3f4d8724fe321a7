# vx8_version_from_build(OUT BUILD_NUMBER_FILE RELEASE): "RELEASE.N" with N the build number in
# BUILD_NUMBER_FILE (cmake/BuildNumber.cmake writes it at every build), as the programs report it.
function(vx8_version_from_build out file release)
  set(number 0)
  if(EXISTS "${file}")
    file(STRINGS "${file}" line REGEX "BuildNumber = [0-9]+")
    string(REGEX REPLACE ".*BuildNumber = ([0-9]+).*" "\\1" number "${line}")
  endif()
  set(${out} "${release}.${number}" PARENT_SCOPE)
  set(${out}_NUMBER "${number}" PARENT_SCOPE)
endfunction()
