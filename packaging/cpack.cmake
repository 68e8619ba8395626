# `cpack -G DEB` in the build folder makes zarvex_<version>_<arch>.deb from the install rules.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zarvex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zarvex developers <dev@zarvex.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "firmware loader for embedded units over serial or TCP")
# The long description only: CPack puts the summary above it as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zarvex runs load scripts (.sld) against a unit that offers a line-oriented
 command prompt: it brings the unit into its loader mode, announces an image
 with a load header carrying its size and 16-bit checksum, and streams it in
 paced blocks. It has a window with a terminal pane, and a command line for
 pipelines and production lines: zarvex run, check, ports, station and
 results. The package also holds zarvex-unit, a virtual unit for trying
 scripts and testing.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE ZARVEX_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZARVEX_DEB_ARCH})
set(CPACK_DEBIAN_FILE_NAME "zarvex_${PROJECT_VERSION}_${ZARVEX_DEB_ARCH}.deb")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zarvex.example.org/")
# Dependencies come from the shared libraries the programs link (dpkg-shlibdeps: Qt, and
# libarchive13 and libssl3 for release bundles, which scripts/package.sh checks are there),
# and the Qt SQL drivers, which are loaded as plugins: SQLite for the results file every
# station writes, PostgreSQL for a shared database.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
