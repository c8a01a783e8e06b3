# The Debian package, made by CPack from the install rules above: `cpack -G DEB` in the build
# folder (or the `package` target) writes quillon_<version>_<arch>.deb there. Lintian's findings
# and why each kept warning stays are in docs/packaging.md.

# Debian wants its documentation compressed with `gzip -9n` (no name or time stamp, so the same
# input makes the same bytes): the manual page, the changelog.
set(doc_out ${CMAKE_CURRENT_BINARY_DIR})
execute_process(COMMAND date -u -R -d "${QUILLON_RELEASE_DATE}"
  OUTPUT_VARIABLE QUILLON_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(changelog.in ${doc_out}/changelog @ONLY)
set(gzipped)
foreach(file quillon.1 changelog)
  if(file STREQUAL "changelog")
    set(input ${doc_out}/changelog)
  else()
    set(input ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endif()
  add_custom_command(OUTPUT ${doc_out}/${file}.gz
    COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${input} ${doc_out}/${file}.gz
    DEPENDS ${input} VERBATIM)
  list(APPEND gzipped ${doc_out}/${file}.gz)
endforeach()
add_custom_target(quillon_package_docs ALL DEPENDS ${gzipped})

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quillon")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${QUILLON_AUTHORS})
set(CPACK_PACKAGE_CONTACT ${QUILLON_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dictation into any application with a hot key")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${QUILLON_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${QUILLON_HOMEPAGE})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The extended description, under the synopsis (the summary above); CPack indents its lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Hold a global hot key anywhere, speak, and let go: Quillon streams the voice
to a speech service while you talk and pastes the transcript into the
application that has the focus. A tray icon, a main window with the
history, vocabulary and settings, and a small overlay while recording.
.
It needs an X11 session (or XWayland with global grabs) and a microphone.")
# The control files (md5sums) with the permissions Debian asks for (0644).
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

install(FILES ${doc_out}/quillon.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${doc_out}/changelog.gz copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillon)

include(CPack)
