# The Debian package (cpack -G DEB): one package with both programs, the
# door's service disabled until the sysop enables it.
set(CPACK_PACKAGE_NAME leafbind)
set(CPACK_PACKAGE_VENDOR "Leafbind developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Electronic magazines for BBS callers: compiler and door")
# CPack puts the summary first and indents each line by one blank.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "leafbind compiles a script and its articles, menus and screens into a
magazine archive and bundles magazines into publications; leafdoor is the
BBS door that shows them to one caller with ANSI colour and sends
articles by XMODEM, YMODEM, ZMODEM, Kermit or ASCII.
.
The package installs a systemd socket (leafdoor.socket, disabled) that
serves the door over telnet as the user bbs from /var/lib/leafdoor.")
set(CPACK_PACKAGE_CONTACT "Leafbind developers <leafbind@example.org>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "systemd | systemd-standalone-sysusers, systemd | systemd-standalone-tmpfiles")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/debian/postinst ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
include(CPack)
