# The launcher's fonts come from Debian's font packages (tools/packages.txt)
# and are copied beside every program that opens the launcher, under the
# names launcher/launcher_fonts.cpp loads from assets/fonts/:
#   LatoLatin-Regular.ttf         Lato Regular (fonts-lato)
#   NotoSansJP-Subset.ttf         Noto Sans CJK Regular (fonts-noto-cjk); its
#                                 first face, the one the loader reads, is
#                                 Noto Sans CJK JP
#   NotoSansSymbols2-Regular.ttf  Symbola (fonts-symbola): Debian's Noto Sans
#                                 Symbols 2 has no arrows, and the screens
#                                 draw them
#   OpenMoji-black-glyf.ttf       Symbola (fonts-symbola), for its
#                                 monochrome emoji
# A configure without them stops, as one without a source package does.

set(_korvane_font_sources
    LatoLatin-Regular.ttf Lato-Regular.ttf
    NotoSansJP-Subset.ttf NotoSansCJK-Regular.ttc
    NotoSansSymbols2-Regular.ttf Symbola_hint.ttf
    OpenMoji-black-glyf.ttf Symbola_hint.ttf)

set(KORVANE_LAUNCHER_FONTS "")
list(LENGTH _korvane_font_sources _n)
math(EXPR _last "${_n} - 1")
foreach(_i RANGE 0 ${_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET _korvane_font_sources ${_i} _name)
  list(GET _korvane_font_sources ${_j} _source)
  string(REPLACE "-" "_" _var "${_name}")
  string(REPLACE "." "_" _var "${_var}")
  find_file(KORVANE_FONT_${_var} NAMES ${_source}
            PATHS /usr/share/fonts/truetype /usr/share/fonts/opentype
            PATH_SUFFIXES lato noto ancient-scripts NO_DEFAULT_PATH)
  if(NOT KORVANE_FONT_${_var})
    message(FATAL_ERROR "the launcher's font ${_name} has no source font on this machine; "
                        "run ./korvane.sh install (it installs fonts-lato, fonts-noto-cjk and fonts-symbola)")
  endif()
  list(APPEND KORVANE_LAUNCHER_FONTS "${_name}=${KORVANE_FONT_${_var}}")
endforeach()

# korvane_ship_launcher_fonts(<target>): the fonts into <target's folder>/assets/fonts.
function(korvane_ship_launcher_fonts target)
  set(commands "")
  foreach(entry IN LISTS KORVANE_LAUNCHER_FONTS)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 source)
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different ${source}
         $<TARGET_FILE_DIR:${target}>/assets/fonts/${name})
  endforeach()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory $<TARGET_FILE_DIR:${target}>/assets/fonts
    ${commands} VERBATIM)
endfunction()
