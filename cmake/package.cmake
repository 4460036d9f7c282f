# Release packages (tools/release makes them all):
#   Linux    s3m2qrn-<version>-Linux.tar.gz and s3m2qrn_<version>_amd64.deb: the programs
#            (linked statically with -DS3M2QRN_STATIC=ON), man pages, library, header, CMake
#            package, README.md and LICENSE
#   Windows  s3m2qrn-<version>-win64.zip: the .exe programs, README.md and LICENSE
set(CPACK_PACKAGE_NAME s3m2qrn)
set(CPACK_PACKAGE_VENDOR "the s3m2qrn developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "ScreamTracker 3 (S3M) to Quarnel (QRN) module converter")
# Lines of at most 80 characters, as the Debian description wants them.
set(CPACK_PACKAGE_DESCRIPTION "s3m2qrn converts ScreamTracker 3 modules (.s3m) into the compact
Quarnel format (.qrn) that a small player reads; qrninfo shows and
checks Quarnel modules and lists what a conversion loses. The static
library libs3m2qrn with its C++20 header and CMake package converts
songs in-process or at build time.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)  # unpacks into s3m2qrn-<version>-<system>/
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(S3M2QRN_MAINTAINER "the s3m2qrn developers <s3m2qrn-developers@example.org>" CACHE STRING
  "Maintainer of the .deb package: name and mail address")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  set(CPACK_COMPONENTS_ALL programs documents)
else()
  set(CPACK_GENERATOR "TGZ;DEB")
  # Which components each generator packs: cmake/package-per-generator.cmake.in.
  configure_file(${PROJECT_SOURCE_DIR}/cmake/package-per-generator.cmake.in
    ${PROJECT_BINARY_DIR}/package-per-generator.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package-per-generator.cmake)
  set(CPACK_COMPONENTS_ALL programs manuals development documents)

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME s3m2qrn)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${S3M2QRN_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION sound)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # s3m2qrn and qrninfo are static; qrnplay links the system's SDL2 and C and C++ libraries,
  # which dpkg-shlibdeps (dpkg-dev) turns into the package's dependencies, and loads libopenmpt
  # only for --compare, so the package recommends it.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libopenmpt0")
  set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")

  # What Debian asks of every package besides the files above, only in the .deb (component
  # debian, not part of a plain install): the copyright file, the changelog, the man pages
  # compressed, and the lintian overrides of the static programs.
  set(s3m2qrn_debian_dir ${PROJECT_BINARY_DIR}/debian)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" copyright_line "${license_text}")
  set(copyright_holders ${CMAKE_MATCH_1})
  string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) [^\n]*\n\n" "" license_text "${license_text}")
  string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
  string(REGEX REPLACE "\n$" "" license_text "${license_text}")
  string(REPLACE "\n" "\n " license_text "${license_text}")
  file(WRITE ${s3m2qrn_debian_dir}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: s3m2qrn
Upstream-Contact: ${S3M2QRN_MAINTAINER}

Files: *
Copyright: ${copyright_holders}
License: Expat
 ${license_text}
")
  set(S3M2QRN_MAINTAINER ${S3M2QRN_MAINTAINER})
  string(TIMESTAMP S3M2QRN_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in
    ${s3m2qrn_debian_dir}/changelog @ONLY)
  install(FILES ${s3m2qrn_debian_dir}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME s3m2qrn
    COMPONENT debian EXCLUDE_FROM_ALL)
  # gzip -9n at install time: no timestamp or name in the header, as lintian wants.
  install(CODE "
    set(debian_docs \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
    file(MAKE_DIRECTORY \"\${debian_docs}\")
    execute_process(COMMAND gzip -9n -c \"${s3m2qrn_debian_dir}/changelog\"
      OUTPUT_FILE \"\${debian_docs}/changelog.gz\" COMMAND_ERROR_IS_FATAL ANY)
    set(man1 \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
    file(MAKE_DIRECTORY \"\${man1}\")
    file(GLOB pages \"${PROJECT_SOURCE_DIR}/man/*.1\")
    foreach(page IN LISTS pages)
      get_filename_component(name \"\${page}\" NAME)
      execute_process(COMMAND gzip -9n -c \"\${page}\" OUTPUT_FILE \"\${man1}/\${name}.gz\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  " COMPONENT debian EXCLUDE_FROM_ALL)
endif()

include(CPack)
