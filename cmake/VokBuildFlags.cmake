# The distribution's hardening flags and a build that does not depend on where it ran.
#
# Debian's dpkg-buildflags names the flags every package of the distribution is built with
# (stack protector, _FORTIFY_SOURCE, format checks, RELRO and immediate binding); with
# VOK_DISTRIBUTION_FLAGS they are added to every target. The optimisation and debug flags of
# the build type stay as they are: only the hardening part is taken.
#
# Whatever the flags, the source and build directories are mapped to "." in file names the
# compiler writes (__FILE__, debug information), so no binary holds the builder's paths.

set(vok_flags_default ON)
if(VOK_SANITIZE)
  # The sanitizers bring their own checks; _FORTIFY_SOURCE only gets in their way.
  set(vok_flags_default OFF)
endif()
option(VOK_DISTRIBUTION_FLAGS "Build with the hardening flags of dpkg-buildflags" ${vok_flags_default})

add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")

if(VOK_DISTRIBUTION_FLAGS)
  find_program(VOK_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT VOK_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "dpkg-buildflags (package dpkg-dev) is needed for the hardening flags; "
                        "scripts/install-deps installs it, or configure with "
                        "-DVOK_DISTRIBUTION_FLAGS=OFF")
  endif()
  set(vok_flags)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${VOK_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(value UNIX_COMMAND "${value}")
    # The build type's -O and -g stay in charge; the prefix map of the directory dpkg-buildflags
    # ran in is replaced by the two above.
    list(FILTER value EXCLUDE REGEX "^-O|^-g$|^-ffile-prefix-map=")
    set(vok_flags_${kind} ${value})
  endforeach()
  # _FORTIFY_SOURCE needs the optimiser; an unoptimised debug build leaves it out.
  if(CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(FILTER vok_flags_CPPFLAGS EXCLUDE REGEX "_FORTIFY_SOURCE")
  endif()
  add_compile_options(${vok_flags_CPPFLAGS} ${vok_flags_CXXFLAGS})
  add_link_options(${vok_flags_LDFLAGS})
  message(STATUS "Hardening flags: ${vok_flags_CPPFLAGS} ${vok_flags_CXXFLAGS} ${vok_flags_LDFLAGS}")
endif()
