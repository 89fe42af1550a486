# Installation and the Debian package.
#
# `cmake --install` puts the executables, the desktop entry, the MIME definition of project
# files, the icons, the help page and the man pages in the usual places under the prefix;
# `cpack` (generator DEB) builds the package "vok" from the same rules, for prefix /usr.
#
# The desktop entry and the program icon come with the windowed program only; the MIME
# definition, its icon and vok-cli come always.

# The documentation directory is named after the package ("vok"), not the CMake project, unless
# the builder chose one.
if("$CACHE{CMAKE_INSTALL_DOCDIR}" STREQUAL "")
  set(CMAKE_INSTALL_DOCDIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/vok")
  set(CMAKE_INSTALL_FULL_DOCDIR "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}")
endif()

set(VOK_DATA_DIR ${PROJECT_SOURCE_DIR}/data)
set(VOK_MAN_DIR ${PROJECT_SOURCE_DIR}/docs/man)
set(VOK_HELP_DIR ${PROJECT_SOURCE_DIR}/docs/help)

# Executables.
set(vok_programs)
set(vok_man_pages)
foreach(program vok vok-cli)
  if(TARGET ${program})
    list(APPEND vok_programs ${program})
    list(APPEND vok_man_pages ${program})
  endif()
endforeach()
if(vok_programs)
  install(TARGETS ${vok_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# Desktop integration. The MIME package and the desktop entry are picked up by the triggers of
# shared-mime-info and desktop-file-utils when the package is installed.
install(FILES ${VOK_DATA_DIR}/vok.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${VOK_DATA_DIR}/icons/hicolor/scalable/mimetypes/application-x-vok-project.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes)
if(TARGET vok)
  install(FILES ${VOK_DATA_DIR}/vok.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${VOK_DATA_DIR}/icons/hicolor/scalable/apps/vok.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()

# The help page opened from the About box.
if(IS_DIRECTORY ${VOK_HELP_DIR})
  install(DIRECTORY ${VOK_HELP_DIR}/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/help)
else()
  install(FILES ${VOK_HELP_DIR}/index.html DESTINATION ${CMAKE_INSTALL_DOCDIR}/help OPTIONAL)
endif()

# Man pages, compressed as Debian wants them (gzip -9n: no name or time stamp inside, so the
# same page always gives the same bytes).
find_program(VOK_GZIP gzip)
set(vok_man_outputs)
foreach(page ${vok_man_pages})
  set(source ${VOK_MAN_DIR}/${page}.1)
  if(NOT EXISTS ${source})
    continue()
  endif()
  if(VOK_GZIP)
    set(copy ${CMAKE_BINARY_DIR}/man/${page}.1)
    add_custom_command(
      OUTPUT ${copy}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
      COMMAND ${VOK_GZIP} -9nf ${copy}
      DEPENDS ${source}
      COMMENT "Compressing man page ${page}.1"
      VERBATIM)
    list(APPEND vok_man_outputs ${copy}.gz)
  else()
    list(APPEND vok_man_outputs ${source})
  endif()
endforeach()
if(vok_man_outputs)
  add_custom_target(vok_man_pages ALL DEPENDS ${vok_man_outputs})
  install(FILES ${vok_man_outputs} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The Debian package.
set(VOK_PACKAGE_MAINTAINER "Tellvane maintainers <maintainers@tellvane.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vok)
set(CPACK_PACKAGE_VENDOR "Tellvane")
set(CPACK_PACKAGE_VERSION
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "keeps the revisions of source files on an ordinary file system")
# The extended description, wrapped as Debian wants it; CPack puts it below the summary.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
       "Tellvane (VOK) keeps the revisions of source files for one user or a few\n"
       "users who share a network directory, without a server: an archive\n"
       "directory holds one read-only file per revision, and a project file\n"
       "records the locks, the labels and the descriptions.\n"
       ".\n"
       "Files are checked in, checked out under a lock, copied out, unlocked and\n"
       "labelled in a multiple-document window (vok), or from a terminal and in\n"
       "scripts (vok-cli).")
set(CPACK_PACKAGE_CONTACT "${VOK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VOK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE "${PROJECT_VERSION_TWEAK}")
set(CPACK_DEBIAN_PACKAGE_SECTION vcs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# The shared libraries the executables link, found by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET vok)
  # The help link of the About box opens the browser through xdg-open.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, shared-mime-info, desktop-file-utils")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info")
endif()
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
# `package_source`: the sources only, without version control data or build trees.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/build[^/]*/" "/\\.cache/")
include(CPack)

# The package test: builds the package into a temporary directory and runs the vok-cli it
# holds. Slower than the unit tests (a few seconds), so it carries its own label; the full
# test run runs it too.
if(VOK_BUILD_TESTS AND TARGET vok-cli)
  if(TARGET vok)
    set(vok_package_gui 1)
  else()
    set(vok_package_gui 0)
  endif()
  add_test(NAME package_deb
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/deb_package_test.sh ${CMAKE_CPACK_COMMAND}
                   ${CMAKE_BINARY_DIR}
                   "vok-cli ${CPACK_PACKAGE_VERSION} build ${PROJECT_VERSION_TWEAK}"
                   ${vok_package_gui})
  set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 600)
endif()
