# Installed the way a distribution lays a program out (`cmake --install build --prefix /usr`,
# with DESTDIR for a staging tree), and packaged from that with CPack (`make deb`).
#
#   bin/quorvane                                  the program, under its plain lower-case name
#   libexec/xscreensaver/quorvane                 the same program where XScreenSaver looks for
#                                                 hacks (a relative link to bin/quorvane)
#   share/xscreensaver/config/quorvane.xml        the hack's description for xscreensaver-settings
#   share/applications/screensavers/quorvane.desktop   the entry of the MATE and Xfce saver hosts
#   share/applications/quorvane.desktop           watch the world in a window
#   share/applications/quorvane-settings.desktop  the settings
#   share/applications/quorvane-biot.desktop      opens a biot file in a watching window (not
#                                                 in the menu: the file manager offers it)
#   share/mime/packages/quorvane.xml              the biot file's MIME type (*.biot, "QUORBIOT")
#   share/icons/hicolor/NxN/apps/quorvane.png     the world icon
#   share/quorvane/quor31.html                    the help page ("Need Help?" finds it from the
#                                                 program's own folder)
#   share/man/man6/quorvane.6.gz                  the manual page
#   share/doc/quorvane/                           the read-me and the copyright
#
# A headless-only build (-DQUOR_HEADLESS_ONLY=ON) is the server's package, quorvane-headless,
# which can be installed beside the full one: it has no file in common with it.
#
#   bin/quorvane-headless                         the program, headless mode alone
#   share/man/man6/quorvane-headless.6.gz         its manual page
#   share/doc/quorvane-headless/                  the copyright and the package's history
#
# Every path is relative to the prefix, so the tree may be installed under any prefix.

if(QUOR_HEADLESS_ONLY)
  set(quor_program quorvane-headless)
else()
  set(quor_program quorvane)
endif()
set(quor_packaging ${PROJECT_SOURCE_DIR}/packaging)
set(quor_hack_dir ${CMAKE_INSTALL_LIBEXECDIR}/xscreensaver)
set(quor_data_dir ${CMAKE_INSTALL_DATADIR}/quorvane)
set(quor_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${quor_program})

# The program finds its installed data from its own folder.
file(RELATIVE_PATH quor_data_from_program ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/quorvane)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/platform/system/System.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS QUOR_DATA_FROM_PROGRAM="${quor_data_from_program}")

install(PROGRAMS $<TARGET_FILE:Quor31> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${quor_program})
# install(PROGRAMS) is never stripped by `cmake --install --strip` or CPack; do it here.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment
        --remove-section=.note \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${quor_program}\"
        RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        message(FATAL_ERROR \"stripping ${quor_program} failed\")
      endif()
    endif()")
endif()

# The desktop's parts: the hack, its description, the menu entries, the icons and the help page.
if(NOT QUOR_HEADLESS_ONLY)
  file(RELATIVE_PATH quor_hack_target ${CMAKE_INSTALL_FULL_LIBEXECDIR}/xscreensaver
       ${CMAKE_INSTALL_FULL_BINDIR}/${quor_program})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
  file(CREATE_LINK ${quor_hack_target} ${PROJECT_BINARY_DIR}/packaging/${quor_program} SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/packaging/${quor_program} DESTINATION ${quor_hack_dir})

  install(FILES ${quor_packaging}/quorvane.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
  install(FILES ${quor_packaging}/screensavers/quorvane.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications/screensavers)
  install(FILES ${quor_packaging}/quorvane.desktop ${quor_packaging}/quorvane-settings.desktop
          ${quor_packaging}/quorvane-biot.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${quor_packaging}/mime/quorvane.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
  install(DIRECTORY ${quor_packaging}/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
  install(FILES ${help_page} DESTINATION ${quor_data_dir})
endif()

# Manual pages are installed compressed, as distributions ship them; -n keeps the bytes the
# same from build to build.
find_program(GZIP gzip REQUIRED)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/packaging)
set(quor_man_page ${PROJECT_BINARY_DIR}/packaging/${quor_program}.6.gz)
add_custom_command(OUTPUT ${quor_man_page}
  COMMAND ${GZIP} -9 -n -c ${quor_packaging}/${quor_program}.6 > ${quor_man_page}
  DEPENDS ${quor_packaging}/${quor_program}.6 VERBATIM)
add_custom_target(quor_man_page ALL DEPENDS ${quor_man_page})
install(FILES ${quor_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

# The package's own history, as Debian keeps it for a package made by its authors.
set(QUOR_PACKAGE_MAINTAINER "Quorvane developers <quorvane@example.org>" CACHE STRING
    "Maintainer of the Debian package, as \"Name <address>\"")
# Dated by the last commit (or SOURCE_DATE_EPOCH), so that the same sources make the same package.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE quor_commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE quor_git_status ERROR_QUIET)
  if(quor_git_status EQUAL 0 AND quor_commit_time)
    set(ENV{SOURCE_DATE_EPOCH} ${quor_commit_time})
  endif()
endif()
string(TIMESTAMP quor_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${quor_packaging}/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(quor_changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${quor_changelog}
  COMMAND ${GZIP} -9 -n -c ${PROJECT_BINARY_DIR}/packaging/changelog > ${quor_changelog}
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog VERBATIM)
add_custom_target(quor_changelog ALL DEPENDS ${quor_changelog})
install(FILES ${quor_packaging}/copyright ${quor_changelog} DESTINATION ${quor_doc_dir})
if(NOT QUOR_HEADLESS_ONLY)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/Readme.txt DESTINATION ${quor_doc_dir})
endif()

# The Debian packages: `make deb`, or `cpack -G DEB` in the build folder. Both come from one
# source, quorvane, whose history the changelog is.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${quor_program})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_CONTACT ${QUOR_PACKAGE_MAINTAINER})
if(QUOR_HEADLESS_ONLY)
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "artificial-life world for servers, without a display")
  set(CPACK_PACKAGE_DESCRIPTION "Small creatures made of coloured line segments feed on light, bite,
defend, swim, mate, age, regrow and die, following their genomes. This is the
world without a display, for scripts, evolution experiments and cluster nodes:
it needs no Qt, SDL or X libraries. It runs a seeded world for a number of
frames, writes its time series, population and picture, and links over TCP
to other worlds, so that many islands can evolve side by side with migration
between neighbours. Its worlds are those of the quorvane package, byte for
byte.")
  set(CPACK_DEBIAN_PACKAGE_SECTION science)
  set(CPACK_DEBIAN_PACKAGE_SOURCE quorvane)
else()
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "artificial-life world as a screen saver and in a window")
  set(CPACK_PACKAGE_DESCRIPTION "Small creatures made of coloured line segments feed on light, bite,
defend, swim, mate, age, regrow and die, following their genomes. The world
runs as an XScreenSaver hack, for the MATE and Xfce saver hosts, full screen,
or in a window to watch. Worlds on different computers can be linked over TCP,
so that creatures walk from one screen to another.")
  set(CPACK_DEBIAN_PACKAGE_SECTION x11)
  # xdg-open shows the help page and the read-me.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver | mate-screensaver | xfce4-screensaver")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
