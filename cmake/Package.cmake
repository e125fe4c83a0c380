# The Debian package (scripts/package.sh runs CPack on the build tree): everything the install
# rules put under the prefix goes in, below /usr. The dependencies are worked out from the
# libraries the programs link (dpkg-shlibdeps), plus what they load at run time: Qt's Russian
# translations always, a graphics driver, Qt's further picture formats and its Wayland plugin
# (without which a Wayland session runs the viewer through XWayland) where the system has them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vrlpano)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "${VRLPANO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-translations-l10n)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgl1-mesa-dri, qt6-image-formats-plugins, qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "\
vrlpano shows a spherical panorama stored as the six faces of a cube map in
a container file (.vrlpano): drag to look around, turn the wheel to zoom,
double-click for full screen. Its texts are Russian.
.
vrlpano-tool makes containers from equirectangular photographs, cube maps or
six pictures, checks and takes them apart, bundles a viewer that carries a
panorama, and renders views and the file managers' thumbnails on the CPU.
vrlpano-render draws a view through the viewer's OpenGL renderer without a
display.")
include(CPack)
