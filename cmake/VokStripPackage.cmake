# Runs on the files staged for the Debian package, before they are packed: strips the
# executables the way Debian's own packages are stripped (symbols not needed for linking, and the
# .comment and .note sections that only record the compiler), so that lintian finds nothing to
# add. The build tree keeps its unstripped executables for debugging.
find_program(vok_strip NAMES strip REQUIRED)
file(GLOB_RECURSE vok_staged_programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program ${vok_staged_programs})
  execute_process(COMMAND ${vok_strip} --remove-section=.comment --remove-section=.note
                          --strip-unneeded ${program}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "strip failed on ${program}")
  endif()
endforeach()
