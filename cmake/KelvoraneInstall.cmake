# Install rules: the shared library, the public headers under include/kelvorane/,
# a CMake package (find_package(Kelvorane)), a pkg-config file, and the simulated producer with
# its control header (include/norq-gentl/).
include(CMakePackageConfigHelpers)

install(TARGETS Kelvorane EXPORT KelvoraneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ ${PROJECT_BINARY_DIR}/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
install(EXPORT KelvoraneTargets NAMESPACE Kelvorane::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelvorane)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KelvoraneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KelvoraneConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelvorane)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KelvoraneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KelvoraneConfig.cmake ${PROJECT_BINARY_DIR}/KelvoraneConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelvorane)

# The pkg-config file finds its prefix from its own place, so an installed tree can be moved.
file(RELATIVE_PATH KELV_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KELV_PC_TO_PREFIX "${KELV_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kelvorane.pc.in ${PROJECT_BINARY_DIR}/kelvorane.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelvorane.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The simulated producer goes into norq-gentl/ beside the library, the last place the library
# looks for a producer: an installed application sees the simulated cameras when no other
# producer is found.
install(TARGETS NORQ_GenTL LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/norq-gentl)
# Its control API (faults, hot-plug, options), reached with dlsym on the loaded module; included as
# <norq-gentl/NorqSimControl.h> from the include folder the library's users already have.
install(FILES ${PROJECT_SOURCE_DIR}/producer/NorqSimControl.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/norq-gentl)
