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
# shared-mime-info and desktop-file-utils when the package is installed; the AppStream data by
# the software centres.
install(FILES ${VOK_DATA_DIR}/vok.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${VOK_DATA_DIR}/icons/hicolor/scalable/mimetypes/application-x-vok-project.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/mimetypes)
if(TARGET vok)
  install(FILES ${VOK_DATA_DIR}/vok.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${VOK_DATA_DIR}/example.tellvane.vok.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # One picture everywhere: the scalable icon, and the same picture rendered at the sizes that
  # menus and docks ask for (the PNGs are made from vok.svg; see data/icons/README).
  install(DIRECTORY ${VOK_DATA_DIR}/icons/hicolor/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
          FILES_MATCHING PATTERN "vok.svg" PATTERN "vok.png")
endif()

# Files the programs read at run time, in <prefix>/share/vok: the help page opened from the
# About box and the translations. The build tree gets the same layout (<build>/share/vok, one
# level above the executables' directory <build>/src), so the programs find them relative to
# their own executable wherever they run: build tree, installation, package.
set(VOK_SHARE_BUILD_DIR ${CMAKE_BINARY_DIR}/share/vok)
file(GLOB vok_help_files CONFIGURE_DEPENDS ${VOK_HELP_DIR}/*)
set(vok_help_copies)
foreach(file ${vok_help_files})
  get_filename_component(name ${file} NAME)
  add_custom_command(OUTPUT ${VOK_SHARE_BUILD_DIR}/help/${name}
                     COMMAND ${CMAKE_COMMAND} -E copy ${file} ${VOK_SHARE_BUILD_DIR}/help/${name}
                     DEPENDS ${file} VERBATIM)
  list(APPEND vok_help_copies ${VOK_SHARE_BUILD_DIR}/help/${name})
endforeach()
add_custom_target(vok_help ALL DEPENDS ${vok_help_copies})
install(FILES ${vok_help_files} DESTINATION ${CMAKE_INSTALL_DATADIR}/vok/help)
if(TARGET vok_translations)
  install(DIRECTORY ${VOK_SHARE_BUILD_DIR}/translations/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vok/translations
          FILES_MATCHING PATTERN "*.qm")
endif()

# Shell completion of vok-cli, where bash-completion and zsh look for it.
if(TARGET vok-cli)
  install(FILES ${VOK_DATA_DIR}/completion/vok-cli.bash
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vok-cli)
  install(FILES ${VOK_DATA_DIR}/completion/_vok-cli
          DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
endif()

# The licence and the history of the package, as Debian wants them in the documentation
# directory; the description of vok-cli's JSON output beside them.
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/json-output.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What lintian reports and we keep on purpose, each with its reason.
install(FILES ${PROJECT_SOURCE_DIR}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vok)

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

# The package's changelog: its first entry must name the version being built, or the package
# would describe another one.
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog vok_changelog_top LIMIT_COUNT 1)
set(vok_package_version
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}-${PROJECT_VERSION_TWEAK}")
if(NOT vok_changelog_top MATCHES "^vok \\(${vok_package_version}\\) ")
  message(FATAL_ERROR "debian/changelog begins with '${vok_changelog_top}'; the package is "
                      "version ${vok_package_version}: add an entry for it")
endif()
if(VOK_GZIP)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/doc
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/debian/changelog
            ${CMAKE_BINARY_DIR}/doc/changelog.Debian
    COMMAND ${VOK_GZIP} -9nf ${CMAKE_BINARY_DIR}/doc/changelog.Debian
    DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog
    VERBATIM)
  add_custom_target(vok_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz)
  install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.Debian.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
# Stripped as Debian strips (cmake/VokStripPackage.cmake runs on the staged files).
set(CPACK_STRIP_FILES OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/VokStripPackage.cmake)
# The shared libraries the executables link, found by dpkg-shlibdeps (package dpkg-dev).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET vok)
  # Loaded at run time, so dpkg-shlibdeps cannot see them: the window system plugins and the
  # SVG icon engine that draws the program's icon.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
  # The help link of the About box opens the browser through xdg-open where the desktop has no
  # other way; a desktop brings its own, so this is only suggested.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils")
endif()
if(TARGET vok)
  # Qt's own texts (file dialogs, the buttons of message boxes) in the user's language, beside
  # the program's translations.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "shared-mime-info, qt6-translations-l10n")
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
# A sanitized build is never packaged: its binaries depend on the sanitizer runtimes and name
# their build tree.
if(VOK_BUILD_TESTS AND TARGET vok-cli AND NOT VOK_SANITIZE)
  if(TARGET vok)
    set(vok_package_gui 1)
  else()
    set(vok_package_gui 0)
  endif()
  add_test(NAME package_deb
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/deb_package_test.sh ${CMAKE_CPACK_COMMAND}
                   ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR}
                   "vok-cli ${CPACK_PACKAGE_VERSION} build ${PROJECT_VERSION_TWEAK}"
                   ${vok_package_gui})
  set_tests_properties(package_deb PROPERTIES LABELS package TIMEOUT 600 SKIP_RETURN_CODE 77)
endif()
