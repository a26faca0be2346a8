# What `cmake --install` lays out beside the programs, whose own rules sit in
# their folders: the documentation and the example job, in the platform's
# folders.

# A release build installs stripped programs, as a distribution ships them;
# other builds keep their symbols unless --strip is given. The fatal-signal
# stack trace reads the dynamic symbol table, which stripping keeps.
install(CODE [[
  if(CMAKE_INSTALL_CONFIG_NAME STREQUAL "Release" AND NOT DEFINED CMAKE_INSTALL_DO_STRIP)
    set(CMAKE_INSTALL_DO_STRIP 1)
  endif()
]] ALL_COMPONENTS)

# The documents lie side by side in one folder, the tools' READMEs named after
# their tools.
file(GLOB tessaron_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${tessaron_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/tools/slot-runner/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME slot-runner.md)
install(FILES ${PROJECT_SOURCE_DIR}/tools/vbox-sim/README.md
  DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME vbox-sim.md)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/hello-vm DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
