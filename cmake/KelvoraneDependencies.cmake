# Debian packages the library builds against (scripts/setup.sh installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenMP REQUIRED)
find_package(ZLIB REQUIRED)
find_package(pugixml REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS locale)
pkg_check_modules(LOG4CPP REQUIRED IMPORTED_TARGET log4cpp)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBTIFF REQUIRED IMPORTED_TARGET libtiff-4)

find_path(FREEIMAGE_INCLUDE_DIR FreeImage.h REQUIRED)
find_library(FREEIMAGE_LIBRARY freeimage REQUIRED)
add_library(kelv::freeimage INTERFACE IMPORTED)
set_target_properties(kelv::freeimage PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${FREEIMAGE_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES ${FREEIMAGE_LIBRARY})

# The 12-bit build of the IJG JPEG library from libgdcm-dev (12-bit JPEG payloads). Its exported names
# carry the gdcmjpeg12_ prefix, so it lives beside libjpeg-turbo in one process.
find_path(GDCMJPEG12_INCLUDE_DIR gdcmjpeg/12/jpeglib.h PATH_SUFFIXES gdcm-3.0 REQUIRED)
find_library(GDCMJPEG12_LIBRARY gdcmjpeg12 REQUIRED)
add_library(kelv::jpeg12 INTERFACE IMPORTED)
set_target_properties(kelv::jpeg12 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${GDCMJPEG12_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES ${GDCMJPEG12_LIBRARY})
