# Where the installed package puts its files (GNUInstallDirs):
#   lib/libZorbel.so.11.5.3 (+ .so.11, .so)   the public library, RUNPATH $ORIGIN/zorbel
#   lib/zorbel/                               the package's private libraries: the platform
#                                             layer and the host-library stand-ins, whose
#                                             Windows names must not sit where other programs
#                                             look for libraries
#   include/Zorbel.h, lib/cmake/Zorbel/, lib/pkgconfig/zorbel.pc
include(GNUInstallDirs)

set(ZORBEL_INSTALL_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zorbel)

# zorbel_install_private_library(target...): installs shared libraries into the package's
# private folder. libZorbel.so and the sample host find it through their RUNPATH; a private
# library needing another one finds it loaded already by them. No RUNPATH is given to these
# libraries: the platform layer's own dlopen searches would then take in the folder, and an
# install RUNPATH longer than the build one is padded with empty entries (the current folder)
# in the build tree.
function(zorbel_install_private_library)
  foreach(target IN LISTS ARGN)
    install(TARGETS ${target}
      LIBRARY DESTINATION ${ZORBEL_INSTALL_PRIVATE_LIBDIR}
      RUNTIME DESTINATION ${ZORBEL_INSTALL_PRIVATE_LIBDIR})
  endforeach()
endfunction()
