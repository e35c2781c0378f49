# Velmora as a desktop program: its icon compiled into the interface library, and a
# self-contained install folder (program, icon, desktop entry, Qt's Spanish texts) that CPack
# packs as a .tar.gz. The database is created beside the executable at first start, so the
# folder must stay writable by the people who run the program.

qt_add_resources(velmora_ui velmora_icon
    PREFIX /velmora
    BASE ${PROJECT_SOURCE_DIR}/resources
    FILES ${PROJECT_SOURCE_DIR}/resources/velmora.svg)

# Everything lands in the top of the prefix: the program finds its database beside itself.
install(TARGETS velmora RUNTIME DESTINATION .)
install(FILES
    ${PROJECT_SOURCE_DIR}/resources/velmora.svg
    ${PROJECT_SOURCE_DIR}/resources/velmora.desktop
    DESTINATION .)
# The project's README is for people working on the sources and links to files the folder does
# not hold; the folder gets a README of its own, written for the people who run it.
install(FILES ${PROJECT_SOURCE_DIR}/resources/README.install.md DESTINATION . RENAME README.md)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/resources/velmora-desktop-entry DESTINATION .)

# Qt's Spanish standard buttons, for machines without Qt's translation package; the program
# prefers the system's copy and falls back to this one.
get_target_property(_velmora_qmake Qt6::qmake LOCATION)
execute_process(COMMAND ${_velmora_qmake} -query QT_INSTALL_TRANSLATIONS
    OUTPUT_VARIABLE _velmora_qt_translations OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(EXISTS "${_velmora_qt_translations}/qtbase_es.qm")
    install(FILES "${_velmora_qt_translations}/qtbase_es.qm" DESTINATION translations)
else()
    message(STATUS "qtbase_es.qm not found: the install folder relies on the system's Qt translations")
endif()

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VENDOR Velmora)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rendición de gastos de trabajo contra órdenes de compra")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME velmora-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The demo database builder and the screenshot program (scripts/demo, scripts/screenshots).
option(VELMORA_BUILD_TOOLS "Build the demo database builder and the screenshot program" ON)
if(VELMORA_BUILD_TOOLS)
    add_subdirectory(tools)
endif()
