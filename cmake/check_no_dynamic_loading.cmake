# Fails the build when a source of FOLDER calls dlopen or dlsym: mods reach
# native code only through identifiers registered by code linked into the
# executable, never by loading a library a package folder carries.
file(GLOB _sources ${FOLDER}/*.c ${FOLDER}/*.cpp ${FOLDER}/*.h)
foreach(_source IN LISTS _sources)
  file(STRINGS ${_source} _hits REGEX "dl(open|sym|mopen|vsym)[ \t]*\\(")
  if(_hits)
    message(FATAL_ERROR "${_source} loads code at run time: ${_hits}")
  endif()
endforeach()
file(TOUCH ${STAMP})
