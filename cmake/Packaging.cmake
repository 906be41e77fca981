# The Debian package: `cpack` in a build folder makes tavio-emulator_<version>_<arch>.deb from
# the install rules (tavio-emulator, tavio, the desktop entry and the icons), installed under
# /usr. The library dependencies (Qt 6, the C++ runtime) are found by dpkg-shlibdeps from the
# programs themselves, so the package asks for exactly what the build linked.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tavio-emulator")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "TAVIO Emulator developers")
set(CPACK_PACKAGE_CONTACT "TAVIO Emulator developers <tavio-emulator@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "teaching emulator of the TAVIO 8-bit processor")
# The extended description, after the summary line; CPack indents it and marks the empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "TAVIO Emulator shows the TAVIO's 512-byte memory, its registers, flags and
instruction phases on one front panel, and runs machine code one phase, one
instruction, or on a clock with a breakpoint. Memory map files and
disassembly listings are read and written as plain text.

The package also holds tavio, the command-line companion that runs, lists
and rewrites memory map files without a window.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "education")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The panel's captions need a Japanese Gothic face (without one they are boxes), and its
# choosers and buttons Qt's own Japanese translation.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic | fonts-ipaexfont-gothic, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
# Packages are made in a folder of their own, not among the build's files.
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
include(CPack)
