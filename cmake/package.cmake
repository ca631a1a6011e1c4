# The Debian package: cpack -G DEB packs whatever the install() rules of the project install,
# so a new rule anywhere lands in the package by itself. scripts/package.sh builds it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VD_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vardeno)
set(CPACK_PACKAGE_CONTACT "Vardeno <adressverwaltung@vardeno.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "address manager for small offices")
# The synopsis is the summary above; CPack indents these lines and marks the empty one.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The address manager of the Vardeno office suite keeps companies and persons
with their contact persons, categories, additional fields, file links and
notes, checks for duplicates on every save, searches, prints address lists and
labels, and exports for mail merge. Several workstations share one data
directory of dBASE tables with record locking.

The package holds the program (vdadr32), the admin command vdadm, the help
viewer and its launcher, and the German help pages.")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vardeno.org/adressverwaltung")
# Library dependencies are read from the binaries (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Qt dialogs in German; the label sheets of the label designer.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, glabels-data")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_SET_DESTDIR OFF)
include(CPack)
