# The Debian package: what `cmake --install` puts under /usr. Dependencies on shared libraries are
# computed by dpkg-shlibdeps from the installed binaries; only what is loaded at run time, which no
# binary links, is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvella)
set(CPACK_PACKAGE_VENDOR Orvella)
set(CPACK_PACKAGE_CONTACT "Orvella <support@orvella.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compose, send and organise HTTP API requests")
set(CPACK_PACKAGE_DESCRIPTION "A desktop client for HTTP APIs: collections, tabs, variables,\n\
authentication, history, cURL and code snippets, a foldable searchable response\n\
viewer, and accounts with end-to-end encrypted sync.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://orvella.app)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The workspace database is opened through Qt's SQLite driver plug-in; the PDF report draws what its
# bundled fonts lack (CJK, symbols, emoji) with these system fonts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libqt6sql6-sqlite, fonts-noto-cjk, fonts-noto-core, fonts-dejavu-core, fonts-symbola")
include(CPack)
