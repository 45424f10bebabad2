# korvane_add_guest_program(<name> SOURCES <files...> [LOAD_ADDRESS <addr>])
# Builds a MIPS I guest program with the cross compiler into <name>.exe (a
# PS-X EXE) in the current binary folder, checks that its code is MIPS I
# only, and defines the target <name> and KORVANE_GUEST_<NAME>_EXE.
find_program(KORVANE_MIPS_CC mipsel-linux-gnu-gcc)
if(NOT KORVANE_MIPS_CC)
  message(FATAL_ERROR "mipsel-linux-gnu-gcc not found: run ./korvane.sh install (package gcc-mipsel-linux-gnu)")
endif()

set(KORVANE_GUEST_CFLAGS
    -march=r3000 -mfp32 -msoft-float -mno-abicalls -fno-pic -G0 -O2
    -ffreestanding -fno-builtin -nostdlib -fno-asynchronous-unwind-tables
    -fno-stack-protector -Wall -Werror)
set(KORVANE_GUEST_RT_DIR ${PROJECT_SOURCE_DIR}/tools/guest_rt)

function(korvane_add_guest_program name)
  cmake_parse_arguments(G "" "LOAD_ADDRESS" "SOURCES" ${ARGN})
  if(NOT G_LOAD_ADDRESS)
    set(G_LOAD_ADDRESS 0x80010000)
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${name}.guest)
  set(KORVANE_GUEST_LOAD_ADDRESS ${G_LOAD_ADDRESS})
  configure_file(${KORVANE_GUEST_RT_DIR}/guest.ld.in ${dir}/guest.ld @ONLY)

  set(objects "")
  foreach(src IN LISTS G_SOURCES ITEMS ${KORVANE_GUEST_RT_DIR}/start.S ${KORVANE_GUEST_RT_DIR}/guest_rt.c)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME)
    set(obj ${dir}/${base}.o)
    add_custom_command(OUTPUT ${obj}
      COMMAND ${KORVANE_MIPS_CC} ${KORVANE_GUEST_CFLAGS} -I${KORVANE_GUEST_RT_DIR} -c ${abs} -o ${obj}
      DEPENDS ${abs}
      COMMENT "guest cc ${base}" VERBATIM)
    list(APPEND objects ${obj})
  endforeach()

  set(elf ${dir}/${name}.elf)
  set(exe ${CMAKE_CURRENT_BINARY_DIR}/${name}.exe)
  add_custom_command(OUTPUT ${elf}
    COMMAND ${KORVANE_MIPS_CC} ${KORVANE_GUEST_CFLAGS} -static -no-pie -T ${dir}/guest.ld
            -Wl,--build-id=none ${objects} -o ${elf}
    DEPENDS ${objects} ${dir}/guest.ld
    COMMENT "guest link ${name}" VERBATIM)
  add_custom_command(OUTPUT ${exe}
    COMMAND psxexe_tool check-mips1 ${elf}
    COMMAND psxexe_tool wrap ${elf} ${exe}
    DEPENDS ${elf} psxexe_tool
    COMMENT "guest exe ${name}" VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${exe})
  string(TOUPPER ${name} upper)
  set(KORVANE_GUEST_${upper}_EXE ${exe} PARENT_SCOPE)
  set(KORVANE_GUEST_${upper}_ELF ${elf} PARENT_SCOPE)
endfunction()
