# Installation of the help pages, the desktop entry and the program icon. Included by the
# top-level CMakeLists.txt after the targets and tests are defined.
include(GNUInstallDirs)

install(DIRECTORY ${CMAKE_SOURCE_DIR}/help/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/vardeno/help
        FILES_MATCHING PATTERN "*.html" PATTERN "*.css" PATTERN "*.png")

install(FILES ${CMAKE_SOURCE_DIR}/platform/desktop/vardeno-adressverwaltung.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

foreach(_size 16 22 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/pictures/Icon_1_${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME vardeno-adressverwaltung.png)
endforeach()

# The help and launcher tests start both programs: build them with the window tests.
if(TARGET test_gui AND TARGET vdhelp AND TARGET zeph32)
  add_dependencies(test_gui vdhelp zeph32)
endif()

# Manual pages, bash completion, AppStream metainfo and the package documentation. Manual pages
# and the change log go in compressed, as Debian keeps them.
set(_vd_desktop ${CMAKE_SOURCE_DIR}/platform/desktop)
find_program(GZIP_PROGRAM gzip REQUIRED)
set(_vd_gz)
foreach(_f man/vdadr32.1 man/vdadm.1 man/vdhelp.1 man/zeph32.1 changelog)
  get_filename_component(_name ${_f} NAME)
  set(_out ${CMAKE_BINARY_DIR}/packaging/${_name}.gz)
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND ${GZIP_PROGRAM} -9nc ${_vd_desktop}/${_f} > ${_out}
    DEPENDS ${_vd_desktop}/${_f} VERBATIM)
  list(APPEND _vd_gz ${_out})
endforeach()
add_custom_target(packaging_files ALL DEPENDS ${_vd_gz})
install(FILES ${CMAKE_BINARY_DIR}/packaging/vdadr32.1.gz ${CMAKE_BINARY_DIR}/packaging/vdadm.1.gz
              ${CMAKE_BINARY_DIR}/packaging/vdhelp.1.gz ${CMAKE_BINARY_DIR}/packaging/zeph32.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_vd_desktop}/vdadm.bash-completion
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vdadm)
install(FILES ${_vd_desktop}/org.vardeno.adressverwaltung.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
set(VD_PACKAGE_NAME vardeno-adressverwaltung)
install(FILES ${_vd_desktop}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VD_PACKAGE_NAME})
install(FILES ${_vd_desktop}/Vdx.ini.example
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VD_PACKAGE_NAME}/examples RENAME Vdx.ini)

include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)

# The package made from this build holds what it should (runs cpack into a temporary folder).
if(VD_BUILD_TESTS)
  add_test(NAME Package.FileList
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/package/check_package.sh --cpack ${CMAKE_BINARY_DIR})
  set_tests_properties(Package.FileList PROPERTIES LABELS package TIMEOUT 300)
endif()
