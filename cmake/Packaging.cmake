# The packages `cpack` builds from an installed tree: a Debian package and a
# tarball, both carrying the project's one version.

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME tessaron)
set(CPACK_PACKAGE_VENDOR "tessaron developers")
set(CPACK_PACKAGE_CONTACT "tessaron developers <dev@velto.example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://velto.example.org/tessaron")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "job wrapper that runs a VELTO volunteer-computing job in a VirtualBox VM")
# Debian shows the description as it stands, so it is wrapped here.
set(CPACK_PACKAGE_DESCRIPTION [[
tessaron is the job wrapper that the VELTO volunteer-computing client
starts in a slot directory to run one computing job inside a VirtualBox
virtual machine. It creates or re-registers the VM through VBoxManage,
starts it, watches it once a second, obeys the client (pause, resume,
quit, abort), checkpoints with VM snapshots, relays what the guest writes
into its shared folder, explains failures from VirtualBox's logs, and ends
with an exit status or a temporary exit.
.
The package also carries slot-runner, a test client that runs a job as the
client would, and vbox-sim, a stand-in for VirtualBox kept off PATH in
/usr/libexec/tessaron, with an example job to run on them.]])
set(CPACK_STRIP_FILES ON)

# The architecture is the build's, not the build machine's: the 32-bit build
# on an amd64 machine makes an i386 package.
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i.86)$")
  set(tessaron_deb_arch i386)
else()
  execute_process(COMMAND dpkg --print-architecture
    OUTPUT_VARIABLE tessaron_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT tessaron_deb_arch)
    set(tessaron_deb_arch ${CMAKE_SYSTEM_PROCESSOR})
  endif()
endif()
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-linux-${tessaron_deb_arch})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${tessaron_deb_arch})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The example runs sped up under faketime.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS faketime)
# dpkg-shlibdeps reads the libraries the programs link from the installed
# packages; it is asked only for the machine's own architecture, whose
# libraries dpkg knows. Otherwise the three the programs link.
find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
execute_process(COMMAND dpkg --print-architecture
  OUTPUT_VARIABLE tessaron_host_arch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(DPKG_SHLIBDEPS_PROGRAM AND tessaron_deb_arch STREQUAL tessaron_host_arch)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()

include(CPack)
