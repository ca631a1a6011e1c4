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
