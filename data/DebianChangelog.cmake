# Run by cpack before it builds a package: the .deb gets the Debian changelog
# (usr/share/doc/qovpcx/changelog.gz, as a native package has it), which only belongs in
# a Debian package.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/doc/qovpcx")
  file(MAKE_DIRECTORY "${doc}")
  file(COPY "${CPACK_QOVPCX_CHANGELOG}" DESTINATION "${doc}")
endif()
