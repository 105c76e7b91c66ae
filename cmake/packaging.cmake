# What `cmake --install` puts where, and the Debian package CPack makes of it
# (`./dev package`). The binary looks for its plug-ins in
# ../lib/v5ua-decode/plugins beside itself, so that folder is fixed, not the
# multiarch libdir.
set(V5UA_PLUGIN_INSTALL_DIR lib/v5ua-decode/plugins)
set(V5UA_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/doc/v5ua-decode)

install(FILES ${PROJECT_SOURCE_DIR}/docs/v5ua-decode.1 ${PROJECT_SOURCE_DIR}/docs/v5ua-archive.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completion/v5ua-decode.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME v5ua-decode)
install(FILES ${PROJECT_SOURCE_DIR}/data/demo.pcapng ${PROJECT_SOURCE_DIR}/data/demo-payloads.hex
        DESTINATION ${V5UA_DOC_INSTALL_DIR})
# The README as installed reads as installed: its examples run the binary on
# the PATH (not build/v5ua-decode) on the demo files where they now lie (not
# data/), under the prefix given at install time (/usr in the package).
install(CODE "
  file(READ \"${PROJECT_SOURCE_DIR}/README.md\" readme)
  string(REPLACE \"build/v5ua-decode \" \"v5ua-decode \" readme \"\${readme}\")
  string(REPLACE \"data/demo\" \"\${CMAKE_INSTALL_PREFIX}/${V5UA_DOC_INSTALL_DIR}/demo\" readme \"\${readme}\")
  set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${V5UA_DOC_INSTALL_DIR}/README.md\")
  message(STATUS \"Installing: \${installed}\")
  file(WRITE \"\${installed}\" \"\${readme}\")
")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME v5ua-decode)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "V5UA (V5.2-User Adaptation Layer) decoder and command-line packet analyser")
set(CPACK_PACKAGE_CONTACT "v5ua-decode developers <v5ua-decode@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # v5ua-decode_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
# The run-time dependencies are read off the binary and the plug-in by
# dpkg-shlibdeps (libpcap, zlib, liblzma, libzstd, PCRE2, SQLite, the C++ runtime), so a
# library a later change links is declared without a list to keep.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
include(CPack)
